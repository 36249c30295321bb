#pragma once

#include <QHostAddress>
#include <QObject>

class QTcpServer;

// The manager server the desk keeps one line connection to.
class ManagerServer : public QObject
{
    Q_OBJECT
public:
    explicit ManagerServer(QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    QString errorString() const;

private:
    QTcpServer *m_server = nullptr;
};
