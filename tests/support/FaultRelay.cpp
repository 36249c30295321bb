#include "FaultRelay.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrlQuery>

#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

// Closes with a reset rather than an orderly end, as a broken path does: the peer sees the connection torn
// down, not a reply that ended.
void resetSocket(QTcpSocket *socket)
{
    const linger noLinger{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    socket->abort();
}

// The length of the first whole HTTP message in `bytes` (head and Content-Length body), or -1 while it
// is incomplete. A message without a length runs to the end of the connection.
qsizetype messageLength(const QByteArray &bytes)
{
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return -1;
    qsizetype length = 0;
    const QList<QByteArray> lines = bytes.left(headEnd).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0 && lines[i].left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
            length = lines[i].mid(colon + 1).trimmed().toLongLong();
    }
    const qsizetype total = headEnd + 4 + length;
    return bytes.size() >= total ? total : -1;
}

} // namespace

struct FaultRelay::Pipe
{
    QTcpSocket *client = nullptr;
    QTcpSocket *server = nullptr;
    QByteArray fromClient;   // request bytes not judged yet
    QByteArray toServer;     // bytes waiting for the server connection
    QByteArray heldRequest;  // the request a Hold keeps back
    bool holding = false;    // a Hold (or, raw, the whole connection) waits for release()
    bool dropReply = false;  // the server's answer from now on is dropped (LoseReply)
    QByteArray droppedReply; // the dropped answer so far, to see where it ends
    qint64 cutLeft = -1;     // bytes of the answer still let through before the end (CutReply)
    int number = 0;          // the desk's connections in the order they were made
    bool ended = false;
};

QString FaultRelay::Request::field(const QString &name) const
{
    // The desk writes a blank as "+" before escaping, so a "+" in the decoded value is the desk's own.
    const QUrlQuery form(QString::fromLatin1(body));
    return form.queryItemValue(name, QUrl::FullyDecoded);
}

FaultRelay::Match FaultRelay::command(const QString &command)
{
    return [command](const Request &r) {
        return r.field(QStringLiteral("key1")) == command;
    };
}

FaultRelay::Match FaultRelay::path(const QString &path)
{
    return [path](const Request &r) {
        return r.path == path;
    };
}

FaultRelay::Match FaultRelay::any()
{
    return [](const Request &) {
        return true;
    };
}

FaultRelay::FaultRelay(Framing framing) : m_framing(framing)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = m_server.nextPendingConnection())
            accept(client);
    });
    if (!m_server.listen(QHostAddress::LocalHost))
        throw std::runtime_error("the fault relay could not listen");
}

FaultRelay::~FaultRelay()
{
    for (const auto &pipe : m_pipes) {
        if (pipe->client)
            pipe->client->disconnect(this);
        if (pipe->server)
            pipe->server->disconnect(this);
    }
}

void FaultRelay::addRule(Match match, Fault fault, int times)
{
    m_rules.push_back({std::move(match), fault, times});
}

FaultRelay::Fault FaultRelay::judge(const Request &request)
{
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!it->match(request))
            continue;
        const Fault fault = it->fault;
        if (--it->left <= 0)
            m_rules.erase(it);
        return fault;
    }
    return Fault::Pass;
}

int FaultRelay::held() const
{
    int count = int(m_held.size());
    for (const auto &pipe : m_pipes)
        count += pipe->holding ? 1 : 0;
    return count;
}

void FaultRelay::release()
{
    for (HeldRequest &late : std::exchange(m_held, {}))
        deliverLate(late.bytes);
    for (const std::shared_ptr<Pipe> &pipe : std::vector<std::shared_ptr<Pipe>>(m_pipes)) {
        if (!pipe->holding || pipe->ended)
            continue;
        pipe->holding = false;
        if (m_framing == Framing::Http && pipe->server) {
            // The server may be closing the kept connection for idleness just now, and a request written
            // into that end would be lost on the way: a held request goes on a fresh connection.
            pipe->server->disconnect(this);
            pipe->server->disconnectFromHost();
            pipe->server->deleteLater();
            pipe->server = nullptr;
            pipe->toServer.clear();
        }
        forward(pipe, std::exchange(pipe->heldRequest, {}));
        if (m_framing == Framing::Http)
            clientBytes(pipe);
    }
}

void FaultRelay::accept(QTcpSocket *client)
{
    auto pipe = std::make_shared<Pipe>();
    pipe->client = client;
    pipe->number = m_connections++;
    client->setParent(this);
    m_pipes.push_back(pipe);
    const std::weak_ptr<Pipe> weak = pipe;

    // Both sides go together; nothing of theirs reaches the relay after this.
    const auto end = [this, weak] {
        const auto p = weak.lock();
        if (!p || p->ended)
            return;
        p->ended = true;
        p->client->disconnect(this);
        p->client->deleteLater();
        if (p->server) {
            p->server->disconnect(this);
            p->server->deleteLater();
            // A released request still waiting for its connection to the server reaches the server all
            // the same, as one already on its way does when the desk goes.
            if (!p->toServer.isEmpty())
                deliverLate(p->toServer, false);
        }
        std::erase(m_pipes, p);
    };
    connect(client, &QTcpSocket::disconnected, this, end);
    connect(client, &QTcpSocket::readyRead, this, [this, weak] {
        if (const auto p = weak.lock())
            clientBytes(p);
    });
    if (m_framing == Framing::Raw)
        pipe->holding = judge(Request{}) == Fault::Hold;
}

void FaultRelay::clientBytes(const std::shared_ptr<Pipe> &pipe)
{
    if (pipe->ended)
        return;
    pipe->fromClient += pipe->client->readAll();
    if (m_framing == Framing::Raw) {
        QByteArray bytes = std::exchange(pipe->fromClient, {});
        if (pipe->holding)
            pipe->heldRequest += bytes;
        else
            forward(pipe, bytes);
        return;
    }
    while (!pipe->holding && !pipe->ended) {
        const qsizetype length = messageLength(pipe->fromClient);
        if (length < 0)
            return;
        const QByteArray bytes = pipe->fromClient.left(length);
        pipe->fromClient.remove(0, length);
        Request request;
        const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
        request.head = bytes.left(headEnd);
        request.body = bytes.mid(headEnd + 4);
        const QList<QByteArray> requestLine = request.head.left(request.head.indexOf("\r\n")).split(' ');
        request.path = QString::fromLatin1(requestLine.value(1));
        const Fault fault = judge(request);
        m_seen.append({request, fault, pipe->number});
        switch (fault) {
        case Fault::Pass:
            forward(pipe, bytes);
            break;
        case Fault::Hold:
            pipe->holding = true;
            pipe->heldRequest = bytes;
            break;
        case Fault::LoseRequest:
            resetSocket(pipe->client);
            break;
        case Fault::LoseReply:
            pipe->dropReply = true;
            forward(pipe, bytes);
            break;
        case Fault::LateRequest:
            m_held.push_back({{}, bytes});
            resetSocket(pipe->client);
            break;
        case Fault::CutReply:
            pipe->cutLeft = m_replyCut;
            forward(pipe, bytes);
            break;
        }
    }
}

void FaultRelay::forward(const std::shared_ptr<Pipe> &pipe, const QByteArray &bytes)
{
    if (pipe->server) {
        if (pipe->server->state() == QAbstractSocket::ConnectedState)
            pipe->server->write(bytes);
        else
            pipe->toServer += bytes;
        return;
    }
    pipe->toServer += bytes;
    pipe->server = new QTcpSocket(this);
    QTcpSocket *server = pipe->server;
    const std::weak_ptr<Pipe> weak = pipe;
    connect(server, &QTcpSocket::connected, this, [weak] {
        if (const auto p = weak.lock())
            p->server->write(std::exchange(p->toServer, {}));
    });
    connect(server, &QTcpSocket::readyRead, this, [this, weak] {
        if (const auto p = weak.lock())
            serverBytes(p);
    });
    // The server's end ends the desk's once what the server sent has been passed on.
    connect(server, &QTcpSocket::disconnected, this, [this, weak] {
        const auto p = weak.lock();
        if (!p || p->ended)
            return;
        if (p->holding) {
            // The server closed the kept connection (its idle limit) while a request it never saw waits
            // here: the hold stands, and the request goes on a fresh connection at release().
            p->server->disconnect(this);
            p->server->deleteLater();
            p->server = nullptr;
            p->toServer.clear();
            return;
        }
        if (p->dropReply) {
            ++m_lostReplies;
            resetSocket(p->client);
        } else {
            p->client->disconnectFromHost();
        }
    });
    server->connectToHost(QHostAddress::LocalHost, m_target);
}

void FaultRelay::serverBytes(const std::shared_ptr<Pipe> &pipe)
{
    const QByteArray bytes = pipe->server->readAll();
    if (pipe->ended)
        return;
    if (pipe->cutLeft >= 0) {
        // An orderly end after the bytes let through, so that they surely reach the desk first.
        pipe->client->write(bytes.left(pipe->cutLeft));
        pipe->cutLeft -= std::min<qint64>(pipe->cutLeft, bytes.size());
        if (pipe->cutLeft == 0)
            pipe->client->disconnectFromHost();
        return;
    }
    if (!pipe->dropReply) {
        pipe->client->write(bytes);
        return;
    }
    pipe->droppedReply += bytes;
    if (messageLength(pipe->droppedReply) < 0)
        return;
    // The whole answer is in: the server has acted. The desk never sees it.
    ++m_lostReplies;
    pipe->dropReply = false;
    resetSocket(pipe->client);
}

void FaultRelay::deliverLate(const QByteArray &bytes, bool counts)
{
    auto *server = new QTcpSocket(this);
    auto answer = std::make_shared<QByteArray>();
    auto counted = std::make_shared<bool>(!counts);
    const auto done = [this, server, counted] {
        if (!*counted) {
            *counted = true;
            ++m_lateAnswered;
        }
        server->disconnect(this);
        server->deleteLater();
    };
    connect(server, &QTcpSocket::connected, this, [server, bytes] { server->write(bytes); });
    connect(server, &QTcpSocket::readyRead, this, [server, answer, done] {
        *answer += server->readAll();
        if (messageLength(*answer) >= 0)
            done();
    });
    connect(server, &QTcpSocket::disconnected, this, done);
    server->connectToHost(QHostAddress::LocalHost, m_target);
}
