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
// does. A reading command then goes again on a fresh connection and gets its answer; a command that
// changes orders is never sent twice, and fails instead.
TEST_F(OrderServiceDevServerTest, AReadIsSentAgainWhenItsConnectionEndsBeforeTheAnswerAChangeIsNot)
{
    const struct
    {
        const char *command;
        OrderService::Params params;
        bool sentAgain;
    } cases[] = {
        {"ordermasterlist", {{1, QString()}}, true},
        {"ordermasterinfo", OrderService::keyParams({u"C0"_qs, u"K0"_qs, u"N0"_qs}), true},
        {"shoplist", {{11, u"0"_qs}, {12, u"0"_qs}}, true},
        {"completelist", {{11, u"2024-03-05"_qs}, {12, u"2024-03-05"_qs}, {13, QString()}}, true},
        {"ordermastercancel", OrderService::keyParams({u"C0"_qs, u"K0"_qs, u"N0"_qs}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const QString command = QString::fromLatin1(c.command);
        // A path of its own, so the first try goes out on a connection of its own.
        FaultRelay path;
        path.setTarget(quint16(httpPort()));
        DeployConfig config = DeployConfig::current();
        config.orderPort = path.port();
        DeployConfig::setCurrent(config);
        path.addRule(FaultRelay::command(command), FaultRelay::Fault::LoseRequest);

        TWebPost post;
        post.OnError = TWebPost::ignoreErrors;
        OrderService::setUpCommand(post, command, c.params);
        EXPECT_EQ(post.repeatable(), c.sentAgain);
        const std::optional<bool> done = awaitResult(post.Execute());
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(*done, c.sentAgain) << post.lastErrorText().toStdString();
        const QList<FaultRelay::Seen> &seen = path.seen();
        ASSERT_EQ(seen.size(), c.sentAgain ? 2 : 1);
        EXPECT_EQ(seen[0].fault, FaultRelay::Fault::LoseRequest);
        if (c.sentAgain) {
            EXPECT_EQ(seen[1].fault, FaultRelay::Fault::Pass);
            EXPECT_EQ(seen[1].request.body, seen[0].request.body) << "the same request, whole";
            EXPECT_FALSE(post.PostResult().isEmpty()) << "the answer to the second try";
        } else {
            EXPECT_EQ(post.lastErrorCode(), TWebPost::ErrConnectionReset);
            EXPECT_TRUE(post.PostResult().isEmpty());
        }
    }
}

} // namespace
