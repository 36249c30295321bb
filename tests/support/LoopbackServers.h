#pragma once

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A cpp-httplib server on 127.0.0.1 in a thread of its own, with the handlers the test gave it. It stops
// and joins in its destructor.
class HttpServerThread
{
public:
    explicit HttpServerThread(std::unique_ptr<httplib::Server> server);
    ~HttpServerThread();
    HttpServerThread(const HttpServerThread &) = delete;
    HttpServerThread &operator=(const HttpServerThread &) = delete;

    int port() const { return m_port; }

private:
    std::unique_ptr<httplib::Server> m_server;
    int m_port = -1;
    std::thread m_thread;
};

// What the server thread saw of the last request, read by the test once Execute has ended.
struct SeenRequest
{
    std::mutex mutex;
    int count = 0;
    std::string method;
    std::string path;
    std::string body;
    std::string contentType;
    int contentTypeCount = 0;
    std::string userAgent;
    std::string referer;

    void record(const httplib::Request &request);
};

// Accepts connections on loopback and never answers.
class SilentServer : public QObject
{
public:
    SilentServer();
    quint16 port() const { return m_server.serverPort(); }
    int accepted() const { return int(m_sockets.size()); }

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
};

// Accepts a connection, reads what the client sends and closes it without a reply.
class HangUpServer : public QObject
{
public:
    HangUpServer();
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    int m_connections = 0;
};

// Takes one request at a time exactly as its bytes arrived (head and body apart) and answers each with
// the fixed reply bytes it was given. Used where a full HTTP server would reinterpret what was sent.
class CaptureServer : public QObject
{
public:
    explicit CaptureServer(QByteArray reply);
    quint16 port() const { return m_server.serverPort(); }
    int requests() const { return m_requests; }
    QByteArray lastHead() const { return m_lastHead; }
    QByteArray lastBody() const { return m_lastBody; }
    // The values of every header line of that name in the last head, compared without case.
    QList<QByteArray> headerValues(const QByteArray &name) const;

private:
    void take(QTcpSocket *socket, QByteArray &buffer);

    QTcpServer m_server;
    QByteArray m_reply;
    int m_requests = 0;
    QByteArray m_lastHead;
    QByteArray m_lastBody;
};

// The network path between a desk and a server on loopback: each connection made to it is passed on to
// the target port and every byte relayed both ways, until the test breaks the path. A cut resets the
// next connection part-way through the body of its first reply; a silence withholds everything the
// server sends on the connections open then and on those made until the path comes back, as a path that
// died without a word would. Runs on the test's thread.
class TcpRelay : public QObject
{
public:
    TcpRelay();
    quint16 port() const { return m_server.serverPort(); }
    void setTarget(quint16 port) { m_target = port; }

    // Connections made to the relay so far.
    int connections() const { return m_connections; }
    // The next connection passes the head of the server's first reply and this many bytes of its body,
    // then both of its sides are reset.
    void cutNextReplyAfter(qint64 bodyBytes) { m_cutAfter = bodyBytes; }
    int cuts() const { return m_cuts; }
    // From now on nothing from the server reaches a client; comeBack() lets connections made after it
    // pass again, while those that went silent stay so.
    void goSilent();
    void comeBack() { m_silent = false; }
    // Resets both sides of every connection open now, as a path ends that the system's keep-alive
    // probes found dead: the client sees its connection fail with an error.
    void breakConnections();
    qint64 withheldBytes() const { return m_withheld; }

private:
    struct Pair;
    void accept(QTcpSocket *client);

    QTcpServer m_server;
    quint16 m_target = 0;
    int m_connections = 0;
    qint64 m_cutAfter = -1;
    int m_cuts = 0;
    bool m_silent = false;
    qint64 m_withheld = 0;
    std::vector<std::weak_ptr<Pair>> m_pairs;
};

// Answers its first request with a reply that never ends well: the head and the first body bytes at
// once, then nothing more (Hold), one more piece at every interval (Drip), a hang-up (HangUp) or a reset
// (Reset). Every later request gets `nextReply` whole, so a test can show that the client serves the
// next exchange. Runs on the test's thread.
class ScriptedServer : public QObject
{
public:
    enum class Then { Hold, Drip, HangUp, Reset };
    struct Script
    {
        QByteArray head; // up to and with the blank line
        QByteArray body; // sent with the head
        Then then = Then::Hold;
        QByteArray drip; // the piece sent at every interval with Then::Drip
        int dripIntervalMs = 50;
    };

    ScriptedServer(Script script, QByteArray nextReply);
    quint16 port() const { return m_server.serverPort(); }
    // Whole requests received so far.
    int requests() const { return m_requests; }
    // Pieces dripped after the first bytes.
    int dripped() const { return m_dripped; }

private:
    void answer(QTcpSocket *socket);

    QTcpServer m_server;
    Script m_script;
    QByteArray m_nextReply;
    int m_requests = 0;
    int m_dripped = 0;
    QPointer<QTcpSocket> m_scripted;
    QTimer m_drip;
};

// The values of every header line of that name in a request head, compared without case.
QList<QByteArray> headerValuesOf(const QByteArray &head, const QByteArray &name);

// A loopback port on which nothing listens: bound once to learn a free number, then closed.
quint16 refusedPort();
