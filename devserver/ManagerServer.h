#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <unordered_map>

class QTcpServer;
class QTcpSocket;

namespace devserver {

class OrderStore;

// The manager server the desks keep one line connection to. A desk announces itself with
// "CONN|group|agent|type"; its order notices ("MR0001" to "MR0003") go on to the other desks of its
// company group, and "MR0041|centre|company" is answered with the centre's load. Runs on the Qt thread
// with a store of its own.
class ManagerServer : public QObject
{
    Q_OBJECT
public:
    explicit ManagerServer(OrderStore &store, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    QString errorString() const;

    // Sends one line (without its LF) to every announced desk of the group, but the one given.
    void notifyGroup(const QByteArray &group, const QByteArray &line, const QTcpSocket *except = nullptr);

private:
    struct Client
    {
        QByteArray pending;      // input after the last LF
        bool discarding = false; // inside a line that grew beyond the cap; dropped up to its LF
        QByteArray group;        // empty until the desk announced itself
        QByteArray agent;
    };

    void accept();
    void read(QTcpSocket *socket);
    void handleLine(QTcpSocket *socket, Client &client, QByteArray line);
    void send(QTcpSocket *socket, const QByteArray &line);

    OrderStore &m_store;
    QTcpServer *m_server = nullptr;
    QByteArray m_readBuffer;
    // Node-based, so a desk's entry stays in place while others come and go during its line.
    std::unordered_map<QTcpSocket *, Client> m_clients;
};

} // namespace devserver
