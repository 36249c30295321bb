#include "CallSource.h"

#include "common/SupportLog.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

struct CallSource::Connection : QObject
{
    explicit Connection(QObject *parent) : QObject(parent) {}
    QPointer<QTcpSocket> socket;
    // Room for the CR that many bridges send before the LF: the ring line's own limit leaves it out.
    LineFramer framer{RingLine::kMaxLineBytes + 1};
    QTimer idle;
    // Since the connection was taken or its last whole line came.
    QElapsedTimer silentFor;
    bool spoke = false;
    int logged = 0;
};

CallSource::CallSource(QObject *parent) : QObject(parent)
{
    m_deliver.setSingleShot(true);
    m_deliver.setInterval(0);
    connect(&m_deliver, &QTimer::timeout, this, &CallSource::deliver);
    for (QTcpServer *server : {&m_v4, &m_v6}) {
        // The listen queue is ours to empty: connections are taken as they come.
        connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
    }
}

CallSource::~CallSource()
{
    close();
}

bool CallSource::listen(quint16 port)
{
    close();
    const bool v4 = m_v4.listen(QHostAddress::LocalHost, port);
    // Both addresses share the port, also when the first one picked it.
    const quint16 chosen = v4 ? m_v4.serverPort() : port;
    // With port 0, IPv4 might get 50000 and IPv6 is then asked for 50000 too; if IPv4 failed,
    // chosen is still 0 and IPv6 picks for itself.
    const bool v6 = m_v6.listen(QHostAddress::LocalHostIPv6, chosen);
    if (!v4 && !v6)
        SupportLog::write("CallSource::listen",
                          QStringLiteral("the call port cannot be opened: %1").arg(m_v4.errorString()));
    return v4 || v6;
}

void CallSource::close()
{
    m_v4.close();
    m_v6.close();
    while (!m_connections.empty())
        drop(m_connections.back());
}

quint16 CallSource::port() const
{
    return m_v4.isListening() ? m_v4.serverPort() : m_v6.serverPort();
}

bool CallSource::isListening() const
{
    return m_v4.isListening() || m_v6.isListening();
}

qsizetype CallSource::heldBytes() const
{
    qsizetype held = 0;
    for (const Connection *c : m_connections)
        held += c->framer.bufferedBytes();
    return held;
}

void CallSource::accept(QTcpServer *server)
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        if (int(m_connections.size()) >= kMaxConnections)
            dropLongestSilent();
        auto *c = new Connection(this);
        c->socket = socket;
        socket->setParent(c);
        // A bridge that floods is read a little at a time rather than held whole in memory.
        socket->setReadBufferSize(64 * 1024);
        c->idle.setSingleShot(true);
        connect(&c->idle, &QTimer::timeout, this, [this, c] { drop(c); });
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { read(c); });
        connect(socket, &QTcpSocket::disconnected, this, [this, c] { drop(c); });
        c->silentFor.start();
        c->idle.start(silenceLimit(c));
        m_connections.push_back(c);
        // Bytes may have come with the connection itself.
        if (socket->bytesAvailable() > 0)
            read(c);
    }
}

void CallSource::read(Connection *c)
{
    if (!c->socket)
        return;
    const qsizetype droppedBefore = c->framer.droppedLines();
    const QList<QByteArray> lines = c->framer.feed(c->socket->readAll());
    // Only a whole line counts as a sign of life: bytes that never make a line must not hold a slot.
    if (!lines.isEmpty() || c->framer.droppedLines() != droppedBefore) {
        c->spoke = true;
        c->silentFor.start();
        c->idle.start(silenceLimit(c));
    }
    // The framer drops an overlong line without a word; the desk still says it ignored one.
    for (qsizetype i = droppedBefore; i < c->framer.droppedLines(); ++i)
        ignore(c, RingLine::Fault::NotRing);
    for (const QByteArray &line : lines) {
        if (line.isEmpty() || line == "\r")
            continue; // a bridge's keep-alive
        const RingLine::Parsed parsed = RingLine::parse(line);
        if (parsed.fault != RingLine::Fault::None) {
            ignore(c, parsed.fault);
            continue;
        }
        keep(parsed.ring);
    }
    if (!m_pending.isEmpty() && !m_deliver.isActive())
        m_deliver.start();
}

void CallSource::ignore(Connection *c, RingLine::Fault fault)
{
    ++m_ignored;
    if (c->logged > kLoggedPerConnection)
        return;
    ++c->logged;
    ++m_logged;
    // With a limit of 3, faults one to three are written in full, the fourth writes the closing
    // line and the fifth returns above, so m_logged grows by at most 4 per connection.
    if (c->logged > kLoggedPerConnection) {
        SupportLog::write("CallSource", QStringLiteral("more ignored lines of this bridge are not written"));
        return;
    }
    SupportLog::write("CallSource",
                      QStringLiteral("ignored %1").arg(QString::fromLatin1(RingLine::faultText(fault))));
}

void CallSource::drop(Connection *c)
{
    const auto it = std::find(m_connections.begin(), m_connections.end(), c);
    if (it == m_connections.end())
        return;
    // Taken out first: abort() says disconnected, which would come back here.
    m_connections.erase(it);
    c->idle.stop();
    c->idle.disconnect(this);
    if (QTcpSocket *socket = c->socket) {
        socket->disconnect(this);
        socket->abort();
    }
    c->deleteLater();
}

void CallSource::dropLongestSilent()
{
    if (m_connections.empty())
        return;
    // Ties go to the older connection, which comes first.
    const auto longest = std::max_element(
        m_connections.begin(), m_connections.end(), [](const Connection *a, const Connection *b) {
            return a->silentFor.nsecsElapsed() < b->silentFor.nsecsElapsed();
        });
    SupportLog::write("CallSource::accept", QStringLiteral("the connection limit was reached; the bridge "
                                                           "connection silent longest was closed"));
    drop(*longest);
}

std::chrono::milliseconds CallSource::silenceLimit(const Connection *c) const
{
    return c->spoke ? m_idleLimit : std::min(m_firstLineLimit, m_idleLimit);
}

std::chrono::milliseconds CallSource::closesIn(int index) const
{
    if (index < 0 || index >= int(m_connections.size()))
        return std::chrono::milliseconds(-1);
    return m_connections[size_t(index)]->idle.remainingTimeAsDuration();
}

void CallSource::keep(const RingLine::Ring &line)
{
    if (line.kind == RingLine::Kind::Ring)
        m_newest = line;
    // The same number's same line again says nothing new: the earlier one moves up to this place, so a
    // flood of rings of a few numbers stays a few lines.
    for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
        if (m_pending.at(i).digits != line.digits)
            continue;
        if (m_pending.at(i).kind == line.kind)
            m_pending.removeAt(i);
        break;
    }
    if (m_pending.size() >= kMaxPending)
        m_pending.removeFirst();
    m_pending.append(line);
}

void CallSource::deliver()
{
    const QList<RingLine::Ring> lines = std::exchange(m_pending, {});
    const std::optional<RingLine::Ring> ring = std::exchange(m_newest, std::nullopt);
    if (!lines.isEmpty())
        emit callLines(lines);
    if (ring)
        emit ringing(*ring);
}
