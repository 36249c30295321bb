#pragma once

#include <QString>
#include <QTemporaryDir>

// A throwaway certificate authority and a server certificate it signed for localhost and 127.0.0.1,
// made at test start in a temporary folder by the same code that makes the devserver's own.
class TestPki
{
public:
    TestPki();
    bool valid() const { return m_valid; }
    QString caFile() const { return m_caFile; }
    QString certFile() const { return m_certFile; }
    QString keyFile() const { return m_keyFile; }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
    QString m_caFile;
    QString m_certFile;
    QString m_keyFile;
};
