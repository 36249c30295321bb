// The order board against an order service that answers badly: every case ends in a reading error or a
// sound board, never a crash, a grid sized by the hostile reply, or a flood of requests.

#include "board/BoardTestSupport.h"
#include "support/LoopbackServers.h"
#include "support/TaskWait.h"

#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/DeployConfig.h"
#include "platform/AppClock.h"
#include "service/WebPost.h"
#include "widgets/StringGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <httplib.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <functional>

using namespace boardtest;

namespace {

const std::string kLoadPath = "/app.delivery/app.vrn/app.vrn.manager.load.asp";

class BoardFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppClock::setSourceForTesting([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 30, 0)); });
        queue.setWholeBoardInterval(std::chrono::milliseconds::zero());
        // The loads that fail here are not tried again within a case.
        board.setWholeLoadRetryDelays(std::chrono::hours(1), std::chrono::hours(1));
    }
    void TearDown() override
    {
        AppClock::setSourceForTesting({});
        DeployConfig::setCurrent(DeployConfig());
    }

    // An order service whose load path answers as the case says; other paths count as followed
    // redirects.
    void serve(std::function<void(const httplib::Request &, httplib::Response &)> answer)
    {
        auto server = std::make_unique<httplib::Server>();
        server->Post(kLoadPath, [this, answer](const httplib::Request &req, httplib::Response &res) {
            ++loads;
            answer(req, res);
        });
        server->Get("/elsewhere", [this](const httplib::Request &, httplib::Response &res) {
            ++followed;
            res.set_content(rowsReply({order("K9", "N9")}), "application/json");
        });
        server->Post("/elsewhere", [this](const httplib::Request &, httplib::Response &res) {
            ++followed;
            res.set_content(rowsReply({order("K9", "N9")}), "application/json");
        });
        http = std::make_unique<HttpServerThread>(std::move(server));
        useOrderPort(http->port());
    }

    // The order service is whatever listens on this loopback port.
    static void useOrderPort(quint16 port)
    {
        DeployConfig config;
        config.orderServer = QStringLiteral("127.0.0.1");
        config.orderPort = port;
        DeployConfig::setCurrent(config);
    }

    std::atomic<int> loads{0};
    std::atomic<int> followed{0};
    std::unique_ptr<HttpServerThread> http;
    TWebPost post;
    PostQueue queue{&post};
    StringGrid grid;
    OrderBoard board{&grid, &queue};
};

std::string emptyRows(size_t bytes)
{
    std::string body = R"({"results":"1","records":"1","returnmsg":"","rows":[)";
    body.reserve(bytes + 8);
    while (body.size() < bytes)
        body += "{},";
    body += "{}]}";
    return body;
}

TEST_F(BoardFaults, WholeBoardLoadAgainstBrokenReplies)
{
    const struct
    {
        const char *name;
        std::function<void(const httplib::Request &, httplib::Response &)> answer;
        bool error;           // the load ends in a reading error for the general report
        QString errorPart;    // part of that error's text
        int rowCount;         // the grid's rows afterwards, header included
        QString firstCompany; // column 11 of row 1
    } cases[] = {
        {"60 MB of empty rows",
         [](const httplib::Request &, httplib::Response &res) {
             res.set_content(emptyRows(60u << 20), "application/json");
         },
         true, QStringLiteral("500000"), 2, QString()},
        {"an HTML 502 page",
         [](const httplib::Request &, httplib::Response &res) {
             res.status = 502;
             res.set_content("<html><body>502 Bad Gateway</body></html>", "text/html");
         },
         true, QStringLiteral("JSON"), 2, QString()},
        {"a redirect, never followed",
         [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/elsewhere"); }, true,
         QStringLiteral("JSON"), 2, QString()},
        {"a byte-order mark and a duplicate \"results\"",
         [](const httplib::Request &, httplib::Response &res) {
             std::string body = rowsReply({order("K1", "N1"), order("K2", "N2")});
             body.insert(1, R"("results":"1",)");
             res.set_content("\xEF\xBB\xBF" + body, "application/json");
         },
         false, QString(), 3, QStringLiteral("K1")},
        {"an address saved in another code page",
         [](const httplib::Request &, httplib::Response &res) {
             Order o = order("K1", "N1");
             o.endAddr3 = QStringLiteral("@@");
             std::string body = rowsReply({o});
             body.replace(body.find("@@"), 2, "\xBC\xAD\xBF\xEF"); // CP949 bytes, not UTF-8
             res.set_content(body, "application/json");
         },
         false, QString(), 2, QStringLiteral("K1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        followed = 0;
        serve(c.answer);
        const auto outcome = launch(board.RefreshOrderBoard(QString(), QString(), QString()));
        ASSERT_TRUE(finish(outcome, 120000));
        EXPECT_EQ(outcome->failed, c.error) << outcome->error.toStdString();
        EXPECT_TRUE(outcome->error.contains(c.errorPart)) << outcome->error.toStdString();
        EXPECT_EQ(grid.rowCount(), c.rowCount);
        EXPECT_EQ(grid.cell(OrderBoard::ColCompanyId, 1), c.firstCompany);
        EXPECT_EQ(followed, 0) << "the desk followed a redirect away from the order service";
    }
    // The memo case's bytes arrive as replacement characters, the rest of the row as sent.
    EXPECT_TRUE(grid.cell(OrderBoard::ColAddress, 1).contains(QChar(0xFFFD)));
}

TEST_F(BoardFaults, HundredThousandNoticesCostAFewRequests)
{
    serve([](const httplib::Request &req, httplib::Response &res) {
        const std::string k = req.has_param("param2") ? req.get_param_value("param1") : std::string();
        if (k.empty())
            res.set_content(rowsReply({order("K1", "N1"), order("K2", "N2")}), "application/json");
        else
            res.set_content(rowsReply({order(QString::fromStdString(k), QStringLiteral("N"))}),
                            "application/json");
    });
    std::vector<std::shared_ptr<Outcome>> notices;
    notices.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        notices.push_back(launch(
            board.RefreshOrderBoard(QStringLiteral("C"), QStringLiteral("K%1").arg(i), QStringLiteral("N"))));
    // One refresh runs; the rest folded into one whole-board load that waits behind it.
    EXPECT_LE(queue.waitingCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue.isRunning() && queue.waitingCount() == 0; }, 60000));
    // The callers of a load that covered many end a few dozen per turn of the event loop.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(notices.begin(), notices.end(), [](const auto &n) { return n->done; }); },
        60000));
    for (const auto &n : notices)
        ASSERT_TRUE(n->done && !n->failed) << n->error.toStdString();
    EXPECT_LE(loads.load(), 3) << "requests that reached the service";
    EXPECT_EQ(grid.rowCount(), 3) << "the whole board, as the service holds it";
}

// A server that sends one byte of its reply every half second, for ever: the idle time-out never runs
// out, but the exchange still ends, and the client serves the next request.
class DrippingServer : public QObject
{
public:
    DrippingServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                m_sockets << socket;
        });
        m_drip.setInterval(500);
        QObject::connect(&m_drip, &QTimer::timeout, this, [this] {
            for (const QPointer<QTcpSocket> &socket : m_sockets) {
                if (socket && socket->state() == QAbstractSocket::ConnectedState) {
                    if (!m_headSent.contains(socket.data())) {
                        socket->readAll();
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{");
                        m_headSent << socket.data();
                    } else {
                        socket->write(" ");
                    }
                }
            }
        });
        m_drip.start();
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    QTimer m_drip;
    QList<QPointer<QTcpSocket>> m_sockets;
    QList<QTcpSocket *> m_headSent;
};

TEST_F(BoardFaults, DrippingServerEndsAtTheWholeDeadlineAndTheNextRequestRuns)
{
    DrippingServer drip;
    useOrderPort(drip.port());
    post.setServer(QStringLiteral("127.0.0.1"));
    post.setPort(drip.port());
    post.setAction(QStringLiteral("/app.delivery/app.vrn/app.vrn.manager.load.asp"));
    post.setTimeOut(1500);
    post.setWholeLimit(4000);
    TaskResult<bool> dripped(post.Execute());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dripped.ready(); }, 60000)) << "the exchange never ended";
    EXPECT_FALSE(*dripped.wait(std::chrono::milliseconds(0)));

    // The same client, free again, serves the board from a service that answers.
    post.setWholeLimit(0);
    serve([](const httplib::Request &, httplib::Response &res) {
        res.set_content(rowsReply({order("K1", "N1")}), "application/json");
    });
    const auto outcome = launch(board.RefreshOrderBoard(QString(), QString(), QString()));
    ASSERT_TRUE(finish(outcome, 30000));
    EXPECT_FALSE(outcome->failed) << outcome->error.toStdString();
    EXPECT_EQ(grid.cell(OrderBoard::ColCompanyId, 1), QStringLiteral("K1"));
}

// A server that declares a reply of 50 MB, sends a few bytes of it and hangs up.
class ShortReplyServer : public QObject
{
public:
    ShortReplyServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                  "Content-Length: 52428800\r\n\r\n{\"results\":\"1\"");
                    socket->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

TEST_F(BoardFaults, ReplyFarShorterThanDeclaredEndsQuietlyWithTheBoardCleared)
{
    ShortReplyServer shortReply;
    useOrderPort(shortReply.port());
    int failures = 0;
    QObject::connect(&board, &OrderBoard::exchangeFailed, &board, [&failures] { ++failures; });

    const auto outcome = launch(board.RefreshOrderBoard(QString(), QString(), QString()));
    ASSERT_TRUE(finish(outcome, 60000));
    // No answer to read: the board stays cleared, the failure is the exchange's, not a reading error.
    EXPECT_FALSE(outcome->failed) << outcome->error.toStdString();
    EXPECT_FALSE(board.lastExchangeAnswered());
    EXPECT_EQ(failures, 1) << "the status line hears of it once";
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_TRUE(grid.cell(OrderBoard::ColCompanyId, 1).isEmpty());
    EXPECT_LE(post.PostResult().capacity(), qsizetype(64) << 20) << "memory stays within the reply cap";
}

} // namespace
