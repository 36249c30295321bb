#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

// A path on loopback between a desk and a server that breaks chosen requests the way a real network
// does: a request that never arrives, an answer that is lost after the server acted on it, a request
// that arrives after the desk gave up, or one that waits until the test lets it go. Requests are told
// apart by their HTTP head and form body, so one relay serves every command of a service; connections
// the desk keeps open carry several requests, and each is judged on its own. Runs on the test's thread.
//
// With `Framing::Raw` (TLS, where nothing can be read) a rule is judged once per connection, when it is
// made, with an empty request, and only Pass and Hold apply.
class FaultRelay : public QObject
{
public:
    enum class Framing { Http, Raw };

    enum class Fault {
        Pass,
        // The request waits in the relay until release(); then it goes on, always on a fresh connection to
        // the server, and its answer comes back on the desk's connection it came on.
        Hold,
        // The request never reaches the server; the desk's connection is reset.
        LoseRequest,
        // The server gets the request and answers in full; the answer is dropped and the desk's
        // connection reset, so the server has acted by the time the desk learns of the failure.
        LoseReply,
        // The desk's connection is reset at once; the request waits in the relay and reaches the server
        // only at release(), its answer dropped: a request that arrives after the desk stopped waiting.
        LateRequest,
        // The server gets the request and answers; the desk gets the first bytes of the answer (see
        // setReplyCut) and then the end of its connection.
        CutReply,
    };

    struct Request
    {
        QByteArray head;
        QByteArray body;
        QString path;
        // A field of the form body, decoded; empty when absent.
        QString field(const QString &name) const;
    };
    using Match = std::function<bool(const Request &)>;

    // Matches the order-service command whose "key1" is `command`.
    static Match command(const QString &command);
    // Matches requests to this path.
    static Match path(const QString &path);
    static Match any();

    explicit FaultRelay(Framing framing = Framing::Http);
    ~FaultRelay() override;

    quint16 port() const { return m_server.serverPort(); }
    void setTarget(quint16 port) { m_target = port; }

    // The next `times` requests that match get the fault; rules are tried in the order they were added and
    // a rule used up is dropped. Requests no rule takes pass.
    void addRule(Match match, Fault fault, int times = 1);
    // How many bytes of its answer a CutReply lets through: 1 unless told.
    void setReplyCut(qint64 bytes) { m_replyCut = bytes; }
    void clearRules() { m_rules.clear(); }

    // Requests the relay holds now (Hold and LateRequest).
    int held() const;
    // Lets every held request go on.
    void release();
    // Late requests whose answer the server has given since they were released: the server has acted.
    int lateAnswered() const { return m_lateAnswered; }
    // Replies dropped by LoseReply so far (each one complete: the server had acted).
    int lostReplies() const { return m_lostReplies; }
    // Every request seen, in arrival order, with the fault it got.
    struct Seen
    {
        Request request;
        Fault fault;
        int connection; // the desk's connection it came on, counted from 0 in the order they were made
    };
    const QList<Seen> &seen() const { return m_seen; }

private:
    struct Pipe;
    struct HeldRequest
    {
        std::weak_ptr<Pipe> pipe; // the desk's side, for Hold; empty for a late request
        QByteArray bytes;
    };
    struct Rule
    {
        Match match;
        Fault fault;
        int left;
    };

    void accept(QTcpSocket *client);
    void clientBytes(const std::shared_ptr<Pipe> &pipe);
    void serverBytes(const std::shared_ptr<Pipe> &pipe);
    Fault judge(const Request &request);
    void forward(const std::shared_ptr<Pipe> &pipe, const QByteArray &bytes);
    // With `counts`, its answer counts in lateAnswered.
    void deliverLate(const QByteArray &bytes, bool counts = true);

    Framing m_framing;
    QTcpServer m_server;
    quint16 m_target = 0;
    std::vector<Rule> m_rules;
    std::vector<HeldRequest> m_held;
    std::vector<std::shared_ptr<Pipe>> m_pipes;
    QList<Seen> m_seen;
    int m_lateAnswered = 0;
    int m_lostReplies = 0;
    qint64 m_replyCut = 1;
    int m_connections = 0;
};
