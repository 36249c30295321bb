#include "ManagerServer.h"

#include <QTcpServer>
#include <QTcpSocket>

ManagerServer::ManagerServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool ManagerServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server->listen(address, port);
}

quint16 ManagerServer::port() const
{
    return m_server->serverPort();
}

QString ManagerServer::errorString() const
{
    return m_server->errorString();
}
