#pragma once

#include <QString>
#include <QTemporaryDir>

// A throwaway certificate authority and a "localhost" server certificate it signed, made at test start
// and written as PEM files into a temporary folder.
class TestPki
{
public:
    TestPki();
    bool valid() const { return m_valid; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QString certFile() const { return m_dir.filePath(QStringLiteral("localhost.pem")); }
    QString keyFile() const { return m_dir.filePath(QStringLiteral("localhost.key")); }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};
