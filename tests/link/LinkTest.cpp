// The manager link against a scripted loopback line server: greeting, reconnection, the close request,
// dispatch of incoming lines, the centre-load gauge, the pause between failed attempts and floods.

#include "GaugeOnLink.h"
#include "link/ManagerLink.h"
#include "platform/ConnectTrigger.h"
#include "support/LoopbackServers.h"
#include "support/QStringPrinter.h"
#include "widgets/CircularGauge.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A manager server that accepts every connection, keeps what each one sent and sends what the test says.
class ScriptedLineServer : public QObject
{
public:
    ScriptedLineServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                const auto index = m_connections.size();
                m_connections.push_back({socket, {}});
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, index] {
                    m_connections[index].received += m_connections[index].socket->readAll();
                });
            }
        });
    }

    bool listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return m_server.serverPort(); }
    void stopListening() { m_server.close(); }
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    QByteArray received(int connection) const { return m_connections.at(connection).received; }
    QTcpSocket *socket(int connection) const { return m_connections.at(connection).socket; }
    void send(int connection, const QByteArray &bytes) { m_connections.at(connection).socket->write(bytes); }
    void close(int connection) { m_connections.at(connection).socket->close(); }

private:
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QByteArray received;
    };
    QTcpServer m_server;
    std::vector<Connection> m_connections;
};

// A listening port that never completes a handshake: its accept queue (backlog 0) is filled by one
// connection nobody accepts, so the kernel drops every further SYN and a connect stays pending.
class SilentPort
{
public:
    SilentPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_fd, 0) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_filler.connectToHost(QHostAddress::LocalHost, m_port);
        (void)QTest::qWaitFor([&] { return m_filler.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    ~SilentPort() { ::close(m_fd); }
    bool ready() const { return m_port != 0 && m_filler.state() == QAbstractSocket::ConnectedState; }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    QTcpSocket m_filler;
};

class ManagerLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        session.ManagerHost = QStringLiteral("127.0.0.1");
        session.ManagerPort = QString::number(server.port());
        session.CompanyGroup = QStringLiteral("G100");
        session.AgentId = QStringLiteral("agent7");
        session.ManagerType = QStringLiteral("2");
        gauge.setRange(0, 60);
        gauge.setAnimationFactor(0);
        gauge.setDigitFormat(QStringLiteral("\"원활\""));
        link = std::make_unique<ManagerLink>([this] { return session; });
        showLoadOn(link.get(), &gauge);
        link->setRetryDelays(20ms, 160ms);
        // The pauses are compared exactly; the spread of desks has a test of its own.
        link->setRetryJitter(0);
    }

    // Connects and waits until the server holds the connection and has read its greeting.
    void connectLink()
    {
        link->start();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return server.connectionCount() == 1 && link->isConnected(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.received(0).endsWith('\n'); }, 5000));
    }

    QByteArray greeting() const { return "CONN|G100|agent7|2\n"; }

    ScriptedLineServer server;
    ManagerSession session;
    CircularGauge gauge;
    std::unique_ptr<ManagerLink> link;
};

// What the link reported, in order: "notice C|K|N" or "load v".
class EventLog : public QObject
{
public:
    explicit EventLog(ManagerLink *link)
    {
        QObject::connect(link, &ManagerLink::orderNotice, this, [this](const OrderKey &key) {
            events << QStringLiteral("notice %1|%2|%3").arg(key.C, key.K, key.N);
        });
        QObject::connect(link, &ManagerLink::centreLoad, this,
                         [this](qint32 load) { events << QStringLiteral("load %1").arg(load); });
    }
    QStringList events;
};

TEST_F(ManagerLinkTest, GreetsOncePerConnectionWithKeepAlive)
{
    connectLink();
    // A notice sent after the greeting marks the end of what the connection's start produced.
    link->sendOrderNotice(QStringLiteral("MR0002"),
                          {QStringLiteral("C1"), QStringLiteral("K1"), QStringLiteral("N1")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.received(0).count('\n') == 2; }, 5000));
    EXPECT_EQ(server.received(0), greeting() + "MR0002|C1|K1|N1\n");
    EXPECT_EQ(link->IPPort_Manager()->socketOption(QAbstractSocket::KeepAliveOption).toInt(), 1);
}

TEST_F(ManagerLinkTest, ReconnectsAfterServerClosesAndGreetsAgain)
{
    connectLink();
    for (int round = 1; round <= 3; ++round) {
        server.close(round - 1);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server.connectionCount() == round + 1 && link->isConnected(); }, 5000));
        link->sendShopChosen(QStringLiteral("C9"), QStringLiteral("K9"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.received(round).count('\n') == 2; }, 5000));
        EXPECT_EQ(server.received(round), greeting() + "MR0041|C9|K9\n") << "connection " << round;
    }
}

TEST_F(ManagerLinkTest, WindowsConnectWorkerDrivesTheAttempts)
{
    ConnectTrigger vrThread1;
    ManagerLink windowLink([this] { return session; }, &vrThread1);
    EXPECT_EQ(windowLink.VrThread1(), &vrThread1);
    // The sign-in enables the window's worker; that alone connects and greets.
    vrThread1.setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.connectionCount() == 1 && server.received(0) == greeting(); }, 5000));
    EXPECT_FALSE(vrThread1.enabled());
}

TEST_F(ManagerLinkTest, NoAttemptAfterAppClosing)
{
    connectLink();
    session.AppClosing = true;
    server.close(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !link->isConnected(); }, 5000));
    // An attempt comes only from the worker or from a waiting pause; neither is left.
    EXPECT_FALSE(link->VrThread1()->enabled());
    EXPECT_LT(link->retryRemaining(), 0ms);
    EXPECT_EQ(link->IPPort_Manager()->state(), QAbstractSocket::UnconnectedState);

    // Even an explicit run of the worker's event does nothing now.
    link->VrThread1Execute();
    EXPECT_EQ(link->IPPort_Manager()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_LT(link->connectRemaining(), 0ms);
    EXPECT_LT(link->retryRemaining(), 0ms);
    EXPECT_FALSE(link->VrThread1()->enabled());
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(ManagerLinkTest, NoAttemptAfterStop)
{
    session.ManagerPort = QString::number(refusedPort());
    link->start();
    // Stopped while a pause after a refused attempt waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->retryRemaining() > 0ms; }, 5000));
    link->stop();
    EXPECT_LT(link->retryRemaining(), 0ms);
    EXPECT_FALSE(link->VrThread1()->enabled());
    // A failure reported after the stop schedules nothing either.
    link->IPPort_ManagerError(QAbstractSocket::ConnectionRefusedError);
    link->IPPort_ManagerDisconnected();
    EXPECT_LT(link->retryRemaining(), 0ms);
    EXPECT_FALSE(link->VrThread1()->enabled());
}

TEST_F(ManagerLinkTest, SendWhileDownIsIgnored)
{
    session.ManagerPort = QString::number(refusedPort());
    link->sendOrderNotice(QStringLiteral("MR0001"),
                          {QStringLiteral("C"), QStringLiteral("K"), QStringLiteral("N")});
    link->send(QStringLiteral("MR0041|C|K\n"));
    EXPECT_EQ(link->IPPort_Manager()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(link->IPPort_Manager()->bytesToWrite(), 0);
}

struct DispatchCase
{
    const char *name;
    QByteArray line; // without its LF
    QStringList events;
};

TEST_F(ManagerLinkTest, DispatchesLinesAsTheTableSays)
{
    const std::vector<DispatchCase> cases = {
        {"new order", "MR0001|C1|K1|N1", {"notice C1|K1|N1"}},
        {"changed order", "MR0002|C1|K1|N1", {"notice C1|K1|N1"}},
        {"cancelled order", "MR0003|C1|K1|N1", {"notice C1|K1|N1"}},
        {"MR0004", "MR0004|C2|K2|N2", {"notice C2|K2|N2"}},
        {"MR0011", "MR0011|C3|K3|N3", {"notice C3|K3|N3"}},
        {"MR0012", "MR0012|C4|K4|N4", {"notice C4|K4|N4"}},
        {"MR0013", "MR0013|C5|K5|N5", {"notice C5|K5|N5"}},
        {"MR0021", "MR0021|C6|K6|N6", {"notice C6|K6|N6"}},
        {"empty centre shifts left", "MR0002||K1|N1", {"notice K1|N1|"}},
        {"code alone: whole board", "MR0002", {"notice ||"}},
        {"fields trimmed", "MR0002| C1 | K1 |N1 ", {"notice C1|K1|N1"}},
        {"CR LF", "MR0002|C1|K1|N1\r", {"notice C1|K1|N1"}},
        {"seven-character code", "MR00011|C7|K7|N7", {"notice C7|K7|N7"}},
        {"code with suffix", "MR0002X|C8|K8|N8", {"notice C8|K8|N8"}},
        {"Hangul fields", "MR0002|센터|업소|N9", {"notice 센터|업소|N9"}},
        {"unknown code", "MR0099|C1|K1|N1", {}},
        {"MR0005 not a notice", "MR0005|C1|K1|N1", {}},
        {"lower case", "mr0002|C1|K1|N1", {}},
        {"leading blank", " MR0002|C1|K1|N1", {}},
        {"short line", "MR00", {}},
        {"empty line", "", {}},
        {"sent-only code", "CONN|G|A|T", {}},
    };

    connectLink();
    EventLog log(link.get());
    // Each case is followed by a marker, so every event can be told apart by the case that caused it.
    QByteArray burst;
    for (size_t i = 0; i < cases.size(); ++i)
        burst += cases[i].line + "\nMR0041|M|M|" + QByteArray::number(1000 + int(i)) + "\n";
    server.send(0, burst);
    const QString lastMarker = QStringLiteral("load %1").arg(1000 + int(cases.size()) - 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains(lastMarker); }, 5000));

    qsizetype at = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString marker = QStringLiteral("load %1").arg(1000 + int(i));
        const qsizetype end = log.events.indexOf(marker, at);
        ASSERT_GE(end, 0) << cases[i].name;
        EXPECT_EQ(log.events.mid(at, end - at), cases[i].events) << cases[i].name;
        at = end + 1;
    }
}

struct GaugeCase
{
    const char *field3; // nullptr: the line ends after field 2
    qint32 load;
    int position;
    const char *word;
};

TEST_F(ManagerLinkTest, CentreLoadSetsGaugeWord)
{
    const std::vector<GaugeCase> cases = {
        {"41", 41, 41, "나쁨"},
        {"60", 60, 60, "나쁨"},
        {"40", 40, 40, "지연"},
        {"11", 11, 11, "지연"},
        {"10", 10, 10, "원활"},
        {"0", 0, 0, "원활"},
        {"-5", -5, 0, "원활"},
        {"abc", 0, 0, "원활"},
        {nullptr, 0, 0, "원활"},
        {" 25 ", 25, 25, "지연"},
        {"4294967337", 41, 41, "나쁨"}, // low 32 bits of 2^32 + 41
        {"2147483648", -2147483647 - 1, 0, "원활"},
    };
    for (const GaugeCase &c : cases) {
        // Start from the opposite word so that a line that changes nothing would show.
        gauge.setPosition(30);
        gauge.setDigitFormat(QStringLiteral("\"?\""));
        QSignalSpy loads(link.get(), &ManagerLink::centreLoad);
        const QString line = c.field3 ? QStringLiteral("MR0041|C|K|%1").arg(QLatin1String(c.field3))
                                      : QStringLiteral("MR0041|C|K");
        link->HandleManagerMessage(line);
        ASSERT_EQ(loads.size(), 1) << line.toStdString();
        EXPECT_EQ(loads.at(0).at(0).value<qint32>(), c.load) << line.toStdString();
        EXPECT_EQ(gauge.position(), c.position) << line.toStdString();
        EXPECT_EQ(gauge.digitFormat(), u'"' + QString::fromUtf8(c.word) + u'"') << line.toStdString();
        EXPECT_EQ(gauge.displayText(), QString::fromUtf8(c.word)) << line.toStdString();
    }
}

TEST_F(ManagerLinkTest, FailureWhileHandlingOneLineIsSwallowed)
{
    connectLink();
    EventLog log(link.get());
    gauge.setPosition(30);
    gauge.setDigitFormat(QStringLiteral("\"지연\""));
    // A load beyond 64 bits cannot be converted; the gauge keeps its word and the next line still counts.
    server.send(0, "MR0041|C|K|99999999999999999999999\nMR0002|C1|K1|N1\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.events.isEmpty(); }, 5000));
    EXPECT_EQ(log.events, QStringList{"notice C1|K1|N1"});
    EXPECT_EQ(gauge.digitFormat(), QStringLiteral("\"지연\""));
}

TEST_F(ManagerLinkTest, LinesSplitAcrossReadsAreJoined)
{
    connectLink();
    EventLog log(link.get());
    server.send(0, "MR0002|C1|");
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->bufferedBytes() == 10; }, 5000));
    EXPECT_TRUE(log.events.isEmpty());
    server.send(0, "K1|N1\nMR0003|C2|K2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.size() == 1; }, 5000));
    server.send(0, "|N2\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.size() == 2; }, 5000));
    EXPECT_EQ(log.events, (QStringList{"notice C1|K1|N1", "notice C2|K2|N2"}));
    EXPECT_EQ(link->bufferedBytes(), 0);
}

TEST_F(ManagerLinkTest, OverlongLineIsDroppedAndBufferStaysBounded)
{
    connectLink();
    EventLog log(link.get());
    qsizetype peak = 0;
    // Connected after the link's own handler, so it sees what the link kept after each read.
    QObject::connect(link->IPPort_Manager(), &QTcpSocket::readyRead, link.get(),
                     [&] { peak = std::max(peak, link->bufferedBytes()); });

    // A notice-looking start, then 1 MiB without a line end: none of it may reach the board.
    QByteArray flood = "MR0002|X|Y|Z";
    flood += QByteArray(1024 * 1024, 'x');
    server.send(0, flood);
    server.send(0, "\nMR0002|C1|K1|N1\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.events.isEmpty(); }, 10000));
    EXPECT_EQ(log.events, QStringList{"notice C1|K1|N1"});
    EXPECT_LE(peak, ManagerLink::kMaxLineLength);
    EXPECT_EQ(link->bufferedBytes(), 0);
}

TEST_F(ManagerLinkTest, LineOfExactlyTheLimitIsHandled)
{
    connectLink();
    EventLog log(link.get());
    QByteArray line = "MR0002|C1|K1|";
    line += QByteArray(ManagerLink::kMaxLineLength - line.size(), 'n');
    server.send(0, line + "\nMR0003|C2|K2|N2\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.size() == 2; }, 10000));
    EXPECT_EQ(log.events.at(0), QStringLiteral("notice ") + QString::fromLatin1(line.mid(7)));
    EXPECT_EQ(log.events.at(1), QStringLiteral("notice C2|K2|N2"));
}

TEST_F(ManagerLinkTest, HandlesEveryLineOfALargeBurst)
{
    constexpr int kLines = 100000;
    connectLink();
    int handled = 0;
    int outOfOrder = 0;
    QObject::connect(link.get(), &ManagerLink::orderNotice, link.get(), [&](const OrderKey &key) {
        if (key.N != QString::number(handled))
            ++outOfOrder;
        ++handled;
    });
    QByteArray burst;
    burst.reserve(kLines * 24);
    for (int i = 0; i < kLines; ++i)
        burst += "MR0002|C1|K1|" + QByteArray::number(i) + '\n';
    server.send(0, burst);
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled == kLines; }, 60000)) << handled;
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(link->bufferedBytes(), 0);
}

TEST_F(ManagerLinkTest, PauseBetweenFailedAttemptsGrows)
{
    server.stopListening();
    session.ManagerPort = QString::number(refusedPort());
    // Connected after the link's own handler, so each entry is the pause the link chose for that failure.
    std::vector<std::chrono::milliseconds> pauses;
    QObject::connect(link->IPPort_Manager(), &QAbstractSocket::errorOccurred, link.get(),
                     [&] { pauses.push_back(link->retryPause()); });
    link->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pauses.size() >= 6; }, 10000)) << pauses.size();
    link->stop();

    // 20, 40, 80, 160 and then the 160 ms ceiling.
    const std::vector<std::chrono::milliseconds> expected = {20ms, 40ms, 80ms, 160ms, 160ms, 160ms};
    EXPECT_EQ(std::vector(pauses.begin(), pauses.begin() + 6), expected);
    EXPECT_EQ(link->nextRetryDelay(), 160ms);
}

TEST_F(ManagerLinkTest, PauseStartsOverOnlyOnceAConnectionProvesGood)
{
    const quint16 port = server.port();
    server.stopListening();
    session.ManagerPort = QString::number(port);
    link->setRetryDelays(20ms, 640ms);
    link->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->nextRetryDelay() == 640ms; }, 10000));
    ASSERT_TRUE(server.listen(port));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 1 && link->isConnected(); }, 5000));
    // Accepted is not yet good: a server that accepts and drops keeps the long pause.
    EXPECT_EQ(link->nextRetryDelay(), 640ms);
    server.send(0, "MR0041|C1|K1|5\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->nextRetryDelay() == 20ms; }, 5000));

    std::vector<std::chrono::milliseconds> pauses;
    QObject::connect(link->IPPort_Manager(), &QAbstractSocket::disconnected, link.get(),
                     [&] { pauses.push_back(link->retryPause()); });
    server.close(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 2 && link->isConnected(); }, 5000));
    // Back at the first pause, not at the ceiling reached before.
    EXPECT_EQ(pauses, std::vector{20ms});
}

TEST_F(ManagerLinkTest, ServerThatAcceptsAndDropsKeepsThePauseGrowing)
{
    link->setRetryDelays(20ms, 160ms);
    link->start();
    std::vector<std::chrono::milliseconds> pauses;
    QObject::connect(link->IPPort_Manager(), &QAbstractSocket::disconnected, link.get(),
                     [&] { pauses.push_back(link->retryPause()); });
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return server.connectionCount() == i + 1 && link->isConnected(); }, 5000));
        server.close(i);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pauses.size() == size_t(i + 1); }, 5000));
    }
    EXPECT_EQ(pauses, (std::vector{20ms, 40ms, 80ms, 160ms}));
}

TEST_F(ManagerLinkTest, ConnectionThatTurnedGoodResetsThePauseAfterItsTime)
{
    link->setRetryDelays(20ms, 640ms);
    link->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 1 && link->isConnected(); }, 5000));
    server.close(0);
    // The next connection proves good by staying up, with no line on it: the pause starts over.
    link->setStableAfter(50ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 2 && link->isConnected(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->nextRetryDelay() == 20ms; }, 5000));
}

TEST_F(ManagerLinkTest, PausesSpreadAroundTheirLength)
{
    server.stopListening();
    session.ManagerPort = QString::number(refusedPort());
    link->setRetryDelays(1000ms, 1000ms);
    link->setRetryJitter(0.2);
    // Each refused attempt draws a pause of its own; ending it as though its time had passed starts the
    // next attempt, which draws again.
    std::vector<std::chrono::milliseconds> pauses;
    QObject::connect(link->IPPort_Manager(), &QAbstractSocket::errorOccurred, link.get(), [&] {
        pauses.push_back(link->retryPause());
        link->elapsePause();
    });
    link->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pauses.size() >= 8; }, 10000));
    link->stop();
    for (const auto pause : pauses) {
        EXPECT_GE(pause, 800ms);
        EXPECT_LE(pause, 1200ms);
    }
    // Eight independent draws from the 401 whole milliseconds are all the same once in 401^7.
    const std::set<std::chrono::milliseconds> distinct(pauses.begin(), pauses.end());
    EXPECT_GE(distinct.size(), 2u) << "every attempt waited the same pause: one draw, not one per attempt";
}

// A server that says nothing leaves the connection as it is; only a real loss makes a new one, which
// asks for the whole board and greets again.
TEST_F(ManagerLinkTest, AQuietConnectionStaysAndOnlyALossConnectsAgain)
{
    link->setStableAfter(50ms);
    QSignalSpy reconnected(link.get(), &ManagerLink::reconnected);
    QSignalSpy states(link.get(), &ManagerLink::stateChanged);
    connectLink();
    EXPECT_EQ(reconnected.count(), 0) << "the first connection is no reconnection";
    // Proved good by its time alone, without a line: nothing of the link waits any more.
    const QList<QTimer *> timers = link->findChildren<QTimer *>();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::none_of(timers.begin(), timers.end(), [](QTimer *t) { return t->isActive(); }); },
        5000));
    EXPECT_EQ(link->nextRetryDelay(), 20ms);
    EXPECT_LT(link->retryRemaining(), 0ms);
    EXPECT_FALSE(link->VrThread1()->enabled());
    EXPECT_EQ(states.size(), 1);
    EXPECT_EQ(server.connectionCount(), 1);

    server.close(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 2 && link->isConnected(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reconnected.count() == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.received(1) == greeting(); }, 5000)) << "greets again";
}

TEST_F(ManagerLinkTest, UnansweredConnectIsAbandonedAfterTheTimeOutWithoutBlocking)
{
    SilentPort silent;
    ASSERT_TRUE(silent.ready());
    session.ManagerPort = QString::number(silent.port());
    link->setConnectTimeout(300ms);
    int attempts = 0;
    int errors = 0;
    QObject::connect(link->IPPort_Manager(), &QAbstractSocket::stateChanged, link.get(),
                     [&](QAbstractSocket::SocketState s) {
                         if (s == QAbstractSocket::ConnectingState)
                             ++attempts;
                     });
    QObject::connect(link->IPPort_Manager(), &QAbstractSocket::errorOccurred, link.get(), [&] { ++errors; });

    // The attempt returns at once, still connecting, with its time-out running.
    link->VrThread1Execute();
    EXPECT_EQ(link->IPPort_Manager()->state(), QAbstractSocket::ConnectingState);
    EXPECT_GE(link->connectRemaining(), 0ms);
    // The window's own events keep running while the attempt waits.
    bool windowEventRan = false;
    QTimer::singleShot(0, link.get(), [&] { windowEventRan = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowEventRan; }, 5000));
    EXPECT_EQ(link->IPPort_Manager()->state(), QAbstractSocket::ConnectingState);

    // Nobody answers and nothing refuses, so only the time-out ends the attempt; the pause follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return attempts >= 2; }, 10000));
    link->stop();
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(link->isConnected());
}

TEST_F(ManagerLinkTest, InvalidPortIsRetriedAfterAPause)
{
    const std::vector<QString> ports = {QString(), QStringLiteral("abc"), QStringLiteral("70000"),
                                        QStringLiteral("-1"), QStringLiteral("99999999999999999999999")};
    for (const QString &p : ports) {
        session.ManagerPort = p;
        ManagerLink fresh([this] { return session; });
        fresh.setRetryDelays(20ms, 160ms);
        int attempts = 0;
        QObject::connect(fresh.IPPort_Manager(), &QAbstractSocket::stateChanged, &fresh,
                         [&](QAbstractSocket::SocketState s) {
                             if (s == QAbstractSocket::ConnectingState ||
                                 s == QAbstractSocket::HostLookupState)
                                 ++attempts;
                         });
        fresh.VrThread1Execute();
        EXPECT_EQ(attempts, 0) << p.toStdString();
        // The failed attempt waits for its pause like any other.
        EXPECT_FALSE(fresh.VrThread1()->enabled()) << p.toStdString();
        EXPECT_EQ(fresh.nextRetryDelay(), 40ms) << p.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.nextRetryDelay() == 80ms; }, 5000)) << p.toStdString();
        fresh.stop();
    }
}

} // namespace
