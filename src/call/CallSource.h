#pragma once

#include "RingLine.h"
#include "link/LineFramer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

// Where calls come from: the telephone system's computer-telephony bridges connect on loopback only and
// send a line per ring, answer and end of a call (see RingLine). Other lines are ignored with a support-log
// line that never holds the number.
//
// A bridge cannot freeze the window: lines are capped by the framer and said once per pass of the event
// loop (the newest ring as `ringing`, the rest folded per number as `callLines`). Nor can connections lock
// the port: a silent one is closed (kFirstLineLimit, kIdleLimit), and past kMaxConnections a new one takes
// the place of the one silent longest, so the bridge that connects to say a ring is always heard.
class CallSource : public QObject
{
    Q_OBJECT
public:
    // A bridge that keeps its connection between calls is cut after this long without a line; bridges
    // connect again for the next call, and a dead peer no longer holds a slot.
    static constexpr std::chrono::minutes kIdleLimit{10};
    // A bridge sends its line as soon as it has connected; a connection that has said nothing by then
    // is no bridge at work. Never longer than the idle limit.
    static constexpr std::chrono::seconds kFirstLineLimit{10};
    static constexpr int kMaxConnections = 16;
    // Per connection, the support log takes this many ignored lines and then one line saying the rest
    // were not written, so a babbling bridge cannot fill the log.
    static constexpr int kLoggedPerConnection = 3;
    // Lines of one pass handed on together; a flood beyond them keeps the newest.
    static constexpr int kMaxPending = 256;

    explicit CallSource(QObject *parent = nullptr);
    ~CallSource() override;

    // Listens on both loopback addresses; true when at least one of them listens. A port of 0 picks a
    // free one (port() then says which, the same on both).
    bool listen(quint16 port);
    void close();
    quint16 port() const;
    bool isListening() const;

    int connectionCount() const { return int(m_connections.size()); }
    // Bytes of unfinished lines held for all connections.
    qsizetype heldBytes() const;
    // Lines ignored since the start, and lines written to the support log for them.
    int ignoredLines() const { return m_ignored; }
    int loggedLines() const { return m_logged; }
    void setIdleLimit(std::chrono::milliseconds limit) { m_idleLimit = limit; }
    void setFirstLineLimit(std::chrono::milliseconds limit) { m_firstLineLimit = limit; }
    // What is left before the connection at `index` (in the order they were taken) is closed for its
    // silence; negative for an index past the open connections.
    std::chrono::milliseconds closesIn(int index) const;

signals:
    // The newest ring of one pass of the event loop.
    void ringing(const RingLine::Ring &ring);
    // Every line of one pass, oldest first; a line repeating the one before it for the same number
    // folds into it.
    void callLines(const QList<RingLine::Ring> &lines);

private:
    struct Connection;
    void accept(QTcpServer *server);
    void read(Connection *connection);
    void ignore(Connection *connection, RingLine::Fault fault);
    void drop(Connection *connection);
    // Makes room for one more connection: the one silent longest goes.
    void dropLongestSilent();
    std::chrono::milliseconds silenceLimit(const Connection *connection) const;
    void deliver();
    void keep(const RingLine::Ring &line);

    QTcpServer m_v4;
    QTcpServer m_v6;
    // Each is a child of this object, taken down with deleteLater: a connection often ends inside one
    // of its own signals.
    std::vector<Connection *> m_connections;
    std::optional<RingLine::Ring> m_newest;
    QList<RingLine::Ring> m_pending;
    QTimer m_deliver;
    std::chrono::milliseconds m_idleLimit = kIdleLimit;
    std::chrono::milliseconds m_firstLineLimit = kFirstLineLimit;
    int m_ignored = 0;
    int m_logged = 0;
};
