#include "support/DevServer.h"
#include "support/FaultRelay.h"
#include "support/TaskWait.h"

#include "common/DeployConfig.h"
#include "service/OrderReply.h"
#include "service/OrderService.h"
#include "service/WebPost.h"

#include <gtest/gtest.h>

// Commands against the real development server, as the desk sends them: the envelope, the transport
// (plain HTTP, and TLS trusted through the deployment's authority file) and the reading of the reply.
namespace {

class OrderServiceDevServerTest : public ::testing::Test
{
protected:
    // One server for the suite: it takes seconds to start, and these commands change nothing in it.
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<DevServer>();
        if (!s_server->start())
            s_startError = s_server->errorText();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        m_saved = DeployConfig::current();
        ASSERT_TRUE(s_startError.isEmpty()) << s_startError.toStdString();
        DeployConfig config = s_server->deployConfig();
        config.orderServer = QStringLiteral("localhost");
        DeployConfig::setCurrent(config);
    }
    void TearDown() override { DeployConfig::setCurrent(m_saved); }

    // Runs one command and reads its reply; a transport failure fails the test.
    static OrderReply run(const QString &command, const OrderService::Params &params)
    {
        TWebPost post;
        QString transportError;
        post.OnError = [&](TWebPost *, const QString &text, int code) {
            transportError = QStringLiteral("%1 (%2)").arg(text).arg(code);
        };
        OrderService::setUpCommand(post, command, params);
        const std::optional<bool> done = awaitResult(post.Execute());
        EXPECT_EQ(done, std::optional(true)) << transportError.toStdString();
        return OrderReply::read(post.PostResult());
    }
    static int httpPort() { return s_server->httpPort(); }

private:
    static inline std::unique_ptr<DevServer> s_server;
    static inline QString s_startError;
    DeployConfig m_saved;
};

TEST_F(OrderServiceDevServerTest, SignInGoesOverTlsAndReadsRowZero)
{
    const OrderReply reply = run(QStringLiteral("companyload"), {{1, u"demo"_qs}, {2, u"demo1234"_qs}});
    ASSERT_TRUE(reply.succeeded()) << reply.returnMsg().toStdString();
    EXPECT_FALSE(reply.row(0).text("tcp_server_port").isEmpty());
    EXPECT_FALSE(reply.row(0).text("company_group").isEmpty());
}

TEST_F(OrderServiceDevServerTest, WrongPasswordIsAFailedReplyWithTheServiceMessage)
{
    const OrderReply reply = run(QStringLiteral("companyload"), {{1, u"demo"_qs}, {2, u"wrong password"_qs}});
    EXPECT_FALSE(reply.succeeded());
    EXPECT_EQ(reply.rowCount(), 0);
    EXPECT_FALSE(reply.returnMsg().isEmpty());
}

TEST_F(OrderServiceDevServerTest, ShopListRowsReadForTheirMembers)
{
    const OrderReply reply = run(QStringLiteral("shoplist"), {{11, u"0"_qs}, {12, u"0"_qs}});
    ASSERT_TRUE(reply.succeeded()) << reply.returnMsg().toStdString();
    const auto rows = reply.rowTexts({"company_name", "center_id", "company_id"});
    ASSERT_FALSE(rows.empty());
    for (const auto &row : rows) {
        EXPECT_FALSE(row[0].isEmpty());
        EXPECT_FALSE(row[2].isEmpty());
    }
}

TEST_F(OrderServiceDevServerTest, RequestKeyWithAnotherAddendIsRefused)
{
    DeployConfig config = DeployConfig::current();
    // Two days off: within two minutes of midnight the service also takes the neighbouring day's key.
    config.requestKeyAddend += 2;
    DeployConfig::setCurrent(config);
    const OrderReply reply = run(QStringLiteral("shoplist"), {{11, u"0"_qs}, {12, u"0"_qs}});
    EXPECT_FALSE(reply.succeeded());
    EXPECT_LE(reply.results(), 0);
}

// A service closes a kept connection once it has idled past its limit, and a request may leave just as it
// does. The rule HTTP clients follow: a command that reads goes again, once, when the kept connection it
// went on ended before any byte of the answer came. Never a try on a connection of its own, which the
// server may have read and acted on before it closed; never after a byte of the answer; never a command
// that creates or changes orders, nor the sign-in, which carries the password and which a service may
// count as a failed sign-in. An instance that read before does not lend its next command that right.
TEST_F(OrderServiceDevServerTest, ACommandGoesAgainOnlyWhereTheRuleOfHttpClientsAllowsIt)
{
    enum class Connection { Fresh, Kept, KeptAfterARead };
    const OrderService::Params board{{1, QString()}, {3, QString()}};
    const OrderService::Params order = OrderService::keyParams({u"C0"_qs, u"K0"_qs, u"N0"_qs});
    const struct
    {
        const char *name;
        const char *command;
        OrderService::Params params;
        Connection connection;
        FaultRelay::Fault fault; // LoseRequest: no byte of the answer came; CutReply: its first bytes did
        qint64 cut;              // bytes of the answer let through by CutReply
        bool sentAgain;
    } cases[] = {
        {"reading, kept, no byte", "ordermasterlist", board, Connection::Kept, FaultRelay::Fault::LoseRequest,
         0, true},
        {"info, kept, no byte", "ordermasterinfo", order, Connection::Kept, FaultRelay::Fault::LoseRequest, 0,
         true},
        {"shops, kept, no byte",
         "shoplist",
         {{11, u"0"_qs}, {12, u"0"_qs}},
         Connection::Kept,
         FaultRelay::Fault::LoseRequest,
         0,
         true},
        {"completed, kept, no byte",
         "completelist",
         {{11, u"2024-03-05"_qs}, {12, u"2024-03-05"_qs}, {13, QString()}},
         Connection::Kept,
         FaultRelay::Fault::LoseRequest,
         0,
         true},
        {"reading, fresh, no byte", "ordermasterlist", board, Connection::Fresh,
         FaultRelay::Fault::LoseRequest, 0, false},
        {"reading, kept, the head", "ordermasterlist", board, Connection::Kept, FaultRelay::Fault::CutReply,
         200, false},
        {"reading, fresh, one byte", "ordermasterlist", board, Connection::Fresh, FaultRelay::Fault::CutReply,
         1, false},
        {"changing, kept, no byte", "ordermastercancel", order, Connection::Kept,
         FaultRelay::Fault::LoseRequest, 0, false},
        {"changing, fresh, no byte", "ordermastercancel", order, Connection::Fresh,
         FaultRelay::Fault::LoseRequest, 0, false},
        {"changing after a read", "ordermastercancel", order, Connection::KeptAfterARead,
         FaultRelay::Fault::LoseRequest, 0, false},
        {"sign-in, kept, no byte",
         "companyload",
         {{1, u"demo"_qs}, {2, u"demo1234"_qs}},
         Connection::Kept,
         FaultRelay::Fault::LoseRequest,
         0,
         false},
    };
    // Each case in a function of its own, so that one that fails does not stop the others.
    const auto check = [&](const auto &c) {
        SCOPED_TRACE(c.name);
        const QString command = QString::fromLatin1(c.command);
        // A path of its own, so that only this case's exchanges use its connections.
        FaultRelay path;
        path.setTarget(quint16(httpPort()));
        DeployConfig config = DeployConfig::current();
        config.orderPort = path.port();
        DeployConfig::setCurrent(config);

        TWebPost post;
        post.OnError = TWebPost::ignoreErrors;
        if (c.connection != Connection::Fresh) {
            // A read that passes leaves its connection kept for the next exchange.
            OrderService::setUpCommand(post, QStringLiteral("shoplist"), {{11, u"0"_qs}, {12, u"0"_qs}});
            ASSERT_EQ(awaitResult(post.Execute()), std::optional(true)) << post.lastErrorText().toStdString();
        }
        const qsizetype before = path.seen().size();
        path.addRule(FaultRelay::command(command), c.fault);
        path.setReplyCut(c.cut);
        if (c.connection == Connection::KeptAfterARead) {
            // The same instance, its fields filled by hand for the next command.
            post.Items().Clear();
            post.Items().Add(QByteArrayLiteral("key1"), command);
            post.Items().Add(QByteArrayLiteral("key2"), QString::number(OrderService::requestKey()));
            for (const auto &[number, value] : c.params)
                post.Items().Add("param" + QByteArray::number(number), value);
            post.setAction(OrderService::pathText(OrderService::Path::Edit));
        } else {
            OrderService::setUpCommand(post, command, c.params);
        }
        // The sign-in goes over TLS, which the relay cannot read; here it takes the plain path.
        post.setPort(path.port());
        if (c.connection == Connection::KeptAfterARead) {
            EXPECT_FALSE(post.repeatable()) << "nothing stays from the read before";
        }

        const std::optional<bool> done = awaitResult(post.Execute());
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(*done, c.sentAgain) << post.lastErrorText().toStdString();
        const QList<FaultRelay::Seen> seen = path.seen().mid(before);
        ASSERT_EQ(seen.size(), c.sentAgain ? 2 : 1);
        EXPECT_EQ(seen[0].fault, c.fault);
        if (c.connection == Connection::Fresh) {
            EXPECT_TRUE(before == 0 && seen[0].connection == 0) << "a connection of its own";
        } else {
            EXPECT_EQ(seen[0].connection, path.seen().at(before - 1).connection) << "the kept connection";
        }
        if (c.sentAgain) {
            EXPECT_EQ(seen[1].fault, FaultRelay::Fault::Pass);
            EXPECT_EQ(seen[1].request.body, seen[0].request.body) << "the same request, whole";
            EXPECT_FALSE(post.PostResult().isEmpty()) << "the answer to the second try";
        } else {
            EXPECT_NE(post.lastErrorCode(), 0);
        }
        if (c.fault == FaultRelay::Fault::CutReply && c.cut > 1) {
            EXPECT_TRUE(post.lastErrorText().contains(u"끝까지"_qs)) << "the head came; the body was cut";
        }
    };
    for (const auto &c : cases)
        check(c);
}

} // namespace
