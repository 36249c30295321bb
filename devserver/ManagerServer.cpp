#include "ManagerServer.h"

#include "OrderStore.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

namespace devserver {

namespace {

// A desk's lines are a few dozen bytes; anything longer without a line end is dropped, so one peer
// cannot make the server hold an unbounded buffer.
constexpr qsizetype kMaxLine = 64 * 1024;
// A desk that stops reading is dropped once this much waits for it.
constexpr qint64 kMaxUnsent = 1024 * 1024;
constexpr int kMaxClients = 256;

bool isOrderNotice(const QByteArray &code)
{
    return code == "MR0001" || code == "MR0002" || code == "MR0003";
}

} // namespace

ManagerServer::ManagerServer(OrderStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ManagerServer::accept);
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

void ManagerServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_clients.size() >= kMaxClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Qt reads no more than this ahead of us; the kernel holds back the rest.
        socket->setReadBufferSize(kMaxLine);
        // Each line is a whole notice: it goes out at once instead of waiting for the desk to acknowledge
        // the line before it, which a desk delays by up to 40 ms (200 ms on Windows).
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_clients.emplace(socket, Client{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_clients.erase(socket);
            socket->deleteLater();
        });
    }
}

void ManagerServer::read(QTcpSocket *socket)
{
    // One buffer for every read: a peer that streams without line ends costs no allocation per chunk.
    m_readBuffer.resize(kMaxLine);
    for (;;) {
        const auto it = m_clients.find(socket);
        if (it == m_clients.end())
            return;
        Client &client = it->second;
        const qint64 size = socket->read(m_readBuffer.data(), kMaxLine);
        if (size <= 0)
            return;
        const char *data = m_readBuffer.constData();
        qint64 start = 0;
        for (;;) {
            const void *found = std::memchr(data + start, '\n', size_t(size - start));
            if (!found)
                break;
            const qint64 lf = static_cast<const char *>(found) - data;
            if (client.discarding) {
                client.discarding = false;
            } else {
                client.pending.append(data + start, lf - start);
                const QByteArray line = std::exchange(client.pending, QByteArray());
                handleLine(socket, client, line);
                if (!m_clients.count(socket))
                    return;
            }
            start = lf + 1;
        }
        if (!client.discarding)
            client.pending.append(data + start, size - start);
        if (client.pending.size() > kMaxLine) {
            client.pending = QByteArray();
            client.discarding = true;
        }
    }
}

void ManagerServer::handleLine(QTcpSocket *socket, Client &client, QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    const QList<QByteArray> fields = line.split('|');
    const QByteArray code = fields.value(0).trimmed();

    if (code == "CONN") {
        const QByteArray group = fields.value(1).trimmed();
        if (group.isEmpty())
            return;
        client.group = group;
        client.agent = fields.value(2).trimmed();
        return;
    }
    if (isOrderNotice(code)) {
        // Only an announced desk speaks for a group; the others get the line as it came.
        if (!client.group.isEmpty())
            notifyGroup(client.group, line, socket);
        return;
    }
    if (code == "MR0041") {
        const QByteArray center = fields.value(1).trimmed();
        const QByteArray company = fields.value(2).trimmed();
        int load = 0;
        try {
            load = center.isEmpty() ? 0 : m_store.centerLoad(center.toStdString());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "desk_devserver: centre load: %s\n", e.what());
        }
        send(socket, "MR0041|" + center + '|' + company + '|' + QByteArray::number(load));
    }
    // Anything else is not for this server; the desks ignore unknown lines too.
}

void ManagerServer::notifyGroup(const QByteArray &group, const QByteArray &line, const QTcpSocket *except)
{
    std::vector<QTcpSocket *> receivers;
    for (const auto &[socket, client] : m_clients) {
        if (socket != except && client.group == group)
            receivers.push_back(socket);
    }
    // A desk that has stopped reading may be dropped on the way; the others still get the line.
    for (QTcpSocket *socket : receivers) {
        if (m_clients.count(socket))
            send(socket, line);
    }
}

void ManagerServer::send(QTcpSocket *socket, const QByteArray &line)
{
    if (socket->bytesToWrite() > kMaxUnsent) {
        m_clients.erase(socket);
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->write(line + '\n');
}

} // namespace devserver
