/*
 * Loopback endpoints for network tests: one real HTTP server on its own thread, and several Qt TCP
 * servers that stall, hang up, capture, relay or follow a script. Each constructor returns already
 * listening on a port the system chose, or throws std::runtime_error. The Qt ones have no thread
 * of their own: they accept and answer from signal handlers, so they make progress only while the
 * event loop of their thread runs. Their handlers collect bytes per connection, because a message
 * may arrive in several reads, and act once the head and its Content-Length body are complete.
 */
#include "LoopbackServers.h"

#include "service/NetworkAccess.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

HttpServerThread::HttpServerThread(std::unique_ptr<httplib::Server> server) : m_server(std::move(server))
{
    // Binding happens here rather than on the new thread, so the port is known, and a failure can
    // be thrown, before any thread exists.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the loopback HTTP server could not bind");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only works on a running server, so the destructor could not end the thread before this.
    while (!m_server->is_running())
        std::this_thread::yield();
}

HttpServerThread::~HttpServerThread()
{
    // The client keeps its connections open for the next request; closing them first spares the server's
    // workers their keep-alive wait.
    Network::manager().clearConnectionCache();
    // stop() has to come before join(): listen_after_bind() returns only once the server is
    // stopped, and join() would otherwise wait forever.
    m_server->stop();
    m_thread.join();
}

// httplib runs handlers on its worker threads, so the lock keeps the fields of one request
// together; a reader on another thread needs the same mutex. Only count accumulates, the other
// fields describe the latest request.
void SeenRequest::record(const httplib::Request &request)
{
    std::lock_guard lock(mutex);
    ++count;
    method = request.method;
    path = request.path;
    body = request.body;
    contentType = request.get_header_value("Content-Type");
    // get_header_value gives an empty string for a missing header and one value for a repeated
    // one; the count tells these cases apart.
    contentTypeCount = static_cast<int>(request.get_header_value_count("Content-Type"));
    userAgent = request.get_header_value("User-Agent");
    referer = request.get_header_value("Referer");
}

// Accepted sockets are kept open but never read or written, so a client connects successfully and
// then waits for a reply that does not come.
SilentServer::SilentServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            m_sockets.append(socket);
    });
    if (!m_server.listen(QHostAddress::LocalHost))
        throw std::runtime_error("the silent server could not listen");
}

// A connection is counted when it is accepted, but closed only when its first bytes arrive; a
// client that sends nothing keeps its connection.
HangUpServer::HangUpServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->close();
                socket->deleteLater();
            });
        }
    });
    if (!m_server.listen(QHostAddress::LocalHost))
        throw std::runtime_error("the hang-up server could not listen");
}

CaptureServer::CaptureServer(QByteArray reply) : m_reply(std::move(reply))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // One buffer per connection, kept alive by the handler that captures it, so parts of
            // requests from different connections never mix.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] { take(socket, *buffer); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    if (!m_server.listen(QHostAddress::LocalHost))
        throw std::runtime_error("the capture server could not listen");
}

void CaptureServer::take(QTcpSocket *socket, QByteArray &buffer)
{
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QByteArray head = buffer.left(headEnd);
    const QList<QByteArray> lengths = headerValuesOf(head, QByteArrayLiteral("Content-Length"));
    const qsizetype length = lengths.isEmpty() ? 0 : lengths.first().trimmed().toLongLong();
    // The 4 is the blank line's CR LF CR LF. With headEnd at 100 and a Content-Length of 20, the
    // request is whole at 124 bytes and its body starts at 104. Without the header the length is
    // 0.
    if (buffer.size() < headEnd + 4 + length)
        return;
    m_lastHead = head;
    m_lastBody = buffer.mid(headEnd + 4, length);
    buffer.remove(0, headEnd + 4 + length);
    ++m_requests;
    socket->write(m_reply);
}

// The socket handlers made in accept() own the Pair through their captures, while m_pairs holds
// weak pointers only. Disconnecting those handlers is therefore what frees it.
struct TcpRelay::Pair
{
    QTcpSocket *client = nullptr;
    QTcpSocket *server = nullptr;
    QByteArray toServer; // what the client sent before the server side was connected
    bool silent = false;
    qint64 cutAfter = -1; // body bytes of the first reply still to pass before the cut; -1: no cut
    QByteArray replyHead; // the first reply's head while it is incomplete
    bool inBody = false;
};

TcpRelay::TcpRelay()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = m_server.nextPendingConnection())
            accept(client);
    });
    if (!m_server.listen(QHostAddress::LocalHost))
        throw std::runtime_error("the relay could not listen");
}

namespace {

// Closes with a reset rather than an orderly end: no linger, so the peer sees the connection torn down.
void resetSocket(QTcpSocket *socket)
{
    const linger noLinger{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    socket->abort();
}

} // namespace

// Affects open connections through their pairs and later ones through m_silent, which accept()
// copies. Only replies are withheld; what the client sends still reaches the server.
void TcpRelay::goSilent()
{
    m_silent = true;
    for (const std::weak_ptr<Pair> &p : m_pairs)
        if (const auto pair = p.lock())
            pair->silent = true;
}

void TcpRelay::breakConnections()
{
    for (const std::weak_ptr<Pair> &p : std::vector<std::weak_ptr<Pair>>(m_pairs)) {
        // The lock keeps the pair alive across both resets: the first can emit disconnected at
        // once and run the handlers that drop its other owners. The sockets remain valid too,
        // since they are deleted with deleteLater().
        if (const auto pair = p.lock()) {
            if (pair->server->state() == QAbstractSocket::ConnectedState)
                resetSocket(pair->server);
            if (pair->client->state() == QAbstractSocket::ConnectedState)
                resetSocket(pair->client);
        }
    }
}

void TcpRelay::accept(QTcpSocket *client)
{
    ++m_connections;
    auto pair = std::make_shared<Pair>();
    pair->client = client;
    pair->server = new QTcpSocket(this);
    pair->silent = m_silent;
    // Taking the value disarms the cut, so it applies to this connection alone and the next one
    // gets -1.
    pair->cutAfter = std::exchange(m_cutAfter, -1);
    std::erase_if(m_pairs, [](const std::weak_ptr<Pair> &p) { return p.expired(); });
    m_pairs.push_back(pair);
    QTcpSocket *server = pair->server;

    // Both sides go together; nothing of theirs reaches the relay after this.
    const auto finish = [this, client, server] {
        client->disconnect(this);
        server->disconnect(this);
        client->deleteLater();
        server->deleteLater();
    };
    // The server's end ends the client's once what the server sent has been passed on.
    const auto serverEnded = [client, finish] {
        // With bytes still to write, disconnectFromHost() sends them first, and the client's own
        // disconnected signal then runs finish.
        if (client->state() == QAbstractSocket::ConnectedState && client->bytesToWrite() > 0)
            client->disconnectFromHost();
        else
            finish();
    };
    connect(client, &QTcpSocket::disconnected, this, finish);
    connect(server, &QTcpSocket::disconnected, this, serverEnded);
    // A failed connection attempt emits errorOccurred but not disconnected, so without this the
    // client would stay open. An error while still connected is left to the disconnected handler.
    connect(server, &QTcpSocket::errorOccurred, this, [server, serverEnded] {
        if (server->state() != QAbstractSocket::ConnectedState)
            serverEnded();
    });
    connect(client, &QTcpSocket::readyRead, this, [pair] {
        const QByteArray bytes = pair->client->readAll();
        if (pair->server->state() == QAbstractSocket::ConnectedState)
            pair->server->write(bytes);
        else
            pair->toServer += bytes;
    });
    connect(server, &QTcpSocket::connected, this,
            [pair] { pair->server->write(std::exchange(pair->toServer, {})); });
    connect(server, &QTcpSocket::readyRead, this, [this, pair] {
        const QByteArray bytes = pair->server->readAll();
        if (pair->silent) {
            m_withheld += bytes.size();
            return;
        }
        if (pair->cutAfter < 0) {
            pair->client->write(bytes);
            return;
        }
        qsizetype bodyStart = 0;
        if (!pair->inBody) {
            pair->replyHead += bytes;
            const qsizetype end = pair->replyHead.indexOf("\r\n\r\n");
            if (end < 0) {
                pair->client->write(bytes);
                return;
            }
            pair->inBody = true;
            // The part of this chunk that still belongs to the head. If a 50-byte head arrives in
            // chunks of 30 and 40 bytes, replyHead holds 70, so 20 bytes are body and bodyStart is
            // 40 - 20 = 20.
            bodyStart = bytes.size() - (pair->replyHead.size() - (end + 4));
        }
        // Head bytes are not charged to the cut. Continuing that example with cutAfter 5, pass is
        // 5 and 25 bytes of the chunk go out. A cut of 0 ends the connection right after the head.
        const qint64 pass = std::min<qint64>(pair->cutAfter, bytes.size() - bodyStart);
        pair->cutAfter -= pass;
        pair->client->write(bytes.left(bodyStart + pass));
        if (pair->cutAfter > 0)
            return;
        ++m_cuts;
        // A reset discards unsent data, so the bytes let through are handed to the system first.
        pair->client->flush();
        resetSocket(pair->server);
        resetSocket(pair->client);
    });
    server->connectToHost(QHostAddress::LocalHost, m_target);
}

namespace {

// Takes one whole request (its head and the body its Content-Length gives) off the front of `buffer`;
// false while the request is not complete.
bool takeRequest(QByteArray &buffer)
{
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lengths =
        headerValuesOf(buffer.left(headEnd), QByteArrayLiteral("Content-Length"));
    const qsizetype length = lengths.isEmpty() ? 0 : lengths.first().trimmed().toLongLong();
    if (buffer.size() < headEnd + 4 + length)
        return false;
    buffer.remove(0, headEnd + 4 + length);
    return true;
}

} // namespace

ScriptedServer::ScriptedServer(Script script, QByteArray nextReply)
    : m_script(std::move(script)), m_nextReply(std::move(nextReply))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                // One read can bring several requests, and each gets its own answer; an incomplete
                // rest stays in the buffer for the next read.
                while (takeRequest(*buffer))
                    answer(socket);
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    m_drip.setInterval(m_script.dripIntervalMs);
    connect(&m_drip, &QTimer::timeout, this, [this] {
        if (m_scripted && m_scripted->state() == QAbstractSocket::ConnectedState) {
            m_scripted->write(m_script.drip);
            ++m_dripped;
        }
    });
    if (!m_server.listen(QHostAddress::LocalHost))
        throw std::runtime_error("the scripted server could not listen");
}

void ScriptedServer::answer(QTcpSocket *socket)
{
    // The count spans all connections: the script plays for the very first request, and later ones
    // get m_nextReply on whichever connection they arrive.
    if (m_requests++ > 0) {
        socket->write(m_nextReply);
        return;
    }
    m_scripted = socket;
    socket->write(m_script.head + m_script.body);
    switch (m_script.then) {
    case Then::Hold:
        break;
    case Then::Drip:
        // The timer repeats, adding one drip per interval for as long as the scripted connection
        // is up.
        m_drip.start();
        break;
    case Then::HangUp:
        socket->disconnectFromHost();
        break;
    case Then::Reset:
        // What was written goes out first, so the client has the first bytes before the reset.
        socket->flush();
        socket->waitForBytesWritten(1000);
        resetSocket(socket);
        break;
    }
}

QList<QByteArray> CaptureServer::headerValues(const QByteArray &name) const
{
    return headerValuesOf(m_lastHead, name);
}

QList<QByteArray> headerValuesOf(const QByteArray &head, const QByteArray &name)
{
    QList<QByteArray> values;
    const QList<QByteArray> lines = head.split('\n');
    // Starts at 1 to skip the request or status line, which may itself contain a colon. Splitting
    // at the line feed leaves a carriage return that trimmed() removes, and repeated headers are
    // returned in order.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0 && lines[i].left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            values.append(lines[i].mid(colon + 1).trimmed());
    }
    return values;
}

quint16 refusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        throw std::runtime_error("no free loopback port");
    // Read before close(), after which serverPort() is 0. Connections to the port are refused for
    // as long as nothing else starts listening on it.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
