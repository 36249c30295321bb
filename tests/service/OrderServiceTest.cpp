/*
 * Checks how a command name and its numbered parameters become a request on a TWebPost, and how
 * the reply is read back. Each test first sets the deployment configuration and the clock, since
 * the target, the timeout and the dated request key are worked out from them when the command is
 * set up. The table-driven cases inspect the prepared instance without sending it, and one test
 * sends a command to a loopback server and reads its answer. The fixture puts configuration and
 * clock back, because both are shared by the whole process.
 */
#include "support/LoopbackServers.h"
#include "support/TaskWait.h"

#include "common/DeployConfig.h"
#include "common/DeskError.h"
#include "platform/AppClock.h"
#include "service/OrderReply.h"
#include "service/OrderService.h"
#include "service/WebPost.h"

#include <gtest/gtest.h>

namespace {

class OrderServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { m_saved = DeployConfig::current(); }
    void TearDown() override
    {
        DeployConfig::setCurrent(m_saved);
        // Takes the fixed moment away again, so that it does not leak into later tests.
        AppClock::setSourceForTesting(nullptr);
    }
    static void setClock(const QDateTime &moment)
    {
        // The moment is captured by value because the clock keeps the function after this call has
        // returned.
        AppClock::setSourceForTesting([moment] { return moment; });
    }

private:
    DeployConfig m_saved;
};

// The key is the date written as a number plus the addend, not a count of days. With 7001234 the
// two moments give 27242465 and 27251335: two seconds apart, yet 8870 apart as keys.
TEST_F(OrderServiceTest, RequestKeyFollowsTheCalendarDateAcrossNewYear)
{
    DeployConfig config;
    config.requestKeyAddend = 7001234;
    DeployConfig::setCurrent(config);

    setClock(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));
    const qint64 lastDay = OrderService::requestKey();
    setClock(QDateTime(QDate(2025, 1, 1), QTime(0, 0, 1)));
    const qint64 firstDay = OrderService::requestKey();

    EXPECT_EQ(lastDay, 20241231 + config.requestKeyAddend);
    EXPECT_EQ(firstDay, 20250101 + config.requestKeyAddend);
    EXPECT_GT(firstDay - lastDay, 1);
}

// One row of the table: the first four fields go into the configuration and the call, the last
// three are what the instance must show afterwards.
struct CommandCase
{
    const char *command;
    OrderService::Params params;
    int orderPort;
    // Left empty, the command's own timeout applies: 10000 for completelist, 5000 for the others
    // that leave it empty.
    std::optional<int> timeOut;
    QString action;
    int port;
    int expectedTimeOut;
};

const QString kLoad = QStringLiteral("/app.delivery/app.vrn/app.vrn.manager.load.asp");
const QString kEdit = QStringLiteral("/app.delivery/app.vrn/app.vrn.manager.edit.asp");
constexpr int kTlsPort = 8443;

OrderService::Params editParams()
{
    OrderService::Params params;
    // Twenty parameters, 34 down to 15, and three more below make 23, so with the two keys the
    // request carries 25 items.
    for (int n = 34; n >= 15; --n) // handed over out of order; sent in ascending number
        params[n] = QStringLiteral("값 %1").arg(n);
    params[3] = QStringLiteral("center");
    params[1] = QStringLiteral("company");
    params[2] = QStringLiteral("20250101120000");
    return params;
}

class OrderServiceCommandTest : public OrderServiceTest, public ::testing::WithParamInterface<CommandCase>
{
};

TEST_P(OrderServiceCommandTest, SetsUpTargetAndFieldsInProtocolOrder)
{
    const CommandCase &c = GetParam();
    DeployConfig config;
    config.orderServer = QStringLiteral("order.example");
    config.orderPort = c.orderPort;
    config.orderTlsPort = kTlsPort;
    config.requestKeyAddend = 500;
    DeployConfig::setCurrent(config);
    setClock(QDateTime(QDate(2025, 3, 9), QTime(10, 0)));

    TWebPost post;
    // A window may use one instance for many commands, so setting up must drop earlier items; the
    // count below would be one too high if this stayed.
    post.Items().Add("stale", QStringLiteral("from the last request"));
    OrderService::setUpCommand(post, QString::fromLatin1(c.command), c.params, c.timeOut);

    EXPECT_EQ(post.Server(), config.orderServer);
    EXPECT_EQ(post.Action(), c.action);
    EXPECT_EQ(post.Port(), c.port);
    EXPECT_EQ(post.TimeOut(), c.expectedTimeOut);
    ASSERT_EQ(post.Items().count(), 2 + int(c.params.size()));
    EXPECT_EQ(post.Items().Items(0).Name, "key1");
    EXPECT_EQ(post.Items().Items(0).Value, QByteArray(c.command));
    EXPECT_EQ(post.Items().Items(1).Name, "key2");
    // With the clock at 9 March 2025 and an addend of 500 the key is 20250809.
    EXPECT_EQ(post.Items().Items(1).Value, QByteArray::number(20250309 + 500));
    int i = 2;
    // Starts below the smallest parameter number, 1, so the strict comparison holds for the first
    // one too.
    int lastNumber = 0;
    for (const auto &[number, value] : c.params) {
        const TWebPostItem &item = post.Items().Items(i++);
        EXPECT_EQ(item.Name, "param" + QByteArray::number(number));
        EXPECT_EQ(item.Value, value.toUtf8());
        EXPECT_GT(number, lastNumber);
        lastNumber = number;
    }
}

// An order port of 80 is handed on as 0, while 8080 stays as it is. The sign-in, companyload,
// takes the TLS port whatever the order port says. The command names serve as test names, so they
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, OrderServiceCommandTest,
    ::testing::Values(
        CommandCase{"shoplist", {{11, u"123.5"_qs}, {12, u"456.25"_qs}}, 80, {}, kLoad, 0, 5000},
        CommandCase{"companyload", {{1, u"agent"_qs}, {2, u"비밀"_qs}}, 80, {}, kLoad, kTlsPort, 5000},
        CommandCase{"ordermasterlist", {{1, u"c1"_qs}, {3, u"center"_qs}}, 80, 10000, kLoad, 0, 10000},
        CommandCase{
            "ordermasterinfo", {{1, u"c1"_qs}, {2, u"n"_qs}, {3, u"center"_qs}}, 8080, {}, kLoad, 8080, 5000},
        CommandCase{"completelist",
                    {{11, u"2025-03-01"_qs}, {12, u"2025-03-09"_qs}, {13, u"서울"_qs}},
                    80,
                    {},
                    kLoad,
                    0,
                    10000},
        CommandCase{"ordermasteredit", editParams(), 8080, {}, kEdit, 8080, 5000},
        CommandCase{
            "ordermastercancel", {{1, u"c1"_qs}, {2, u"n"_qs}, {3, u"center"_qs}}, 80, {}, kEdit, 0, 5000}),
    [](const ::testing::TestParamInfo<CommandCase> &info) { return std::string(info.param.command); });

TEST_F(OrderServiceTest, UnknownCommandIsRefused)
{
    TWebPost post;
    // An unknown name throws during set-up, before anything could be sent.
    EXPECT_THROW(OrderService::setUpCommand(post, QStringLiteral("orderdelete"), {}), DeskError);
}

TEST_F(OrderServiceTest, CommandTravelsAsFormFieldsAndItsReplyReads)
{
    // Declared before the server thread, so they are destroyed after it; the handler refers to
    // both.
    SeenRequest seen;
    std::map<std::string, std::string> fields;
    auto server = std::make_unique<httplib::Server>();
    server->Post("/app.delivery/app.vrn/app.vrn.manager.edit.asp", [&](const httplib::Request &req,
                                                                       httplib::Response &res) {
        seen.record(req);
        // The handler runs on the server's thread, so fields is filled under the mutex that the
        // test also takes before reading.
        std::lock_guard lock(seen.mutex);
        for (const auto &[name, value] : req.params)
            fields.emplace(name, value);
        // The blanks around the message are deliberate: returnMsg must come back without them.
        res.set_content(R"({"results":"1","records":"1","returnmsg":" 수정되었습니다 ","rows":[]})",
                        "application/json; charset=utf-8");
    });
    HttpServerThread thread(std::move(server));
    DeployConfig config;
    config.orderServer = QStringLiteral("127.0.0.1");
    config.orderPort = thread.port();
    config.requestKeyAddend = 42;
    DeployConfig::setCurrent(config);
    setClock(QDateTime(QDate(2025, 1, 1), QTime(9, 30)));

    TWebPost post;
    OrderService::setUpCommand(
        post, QStringLiteral("ordermasteredit"),
        {{1, u"company"_qs}, {2, u"20250101093000"_qs}, {3, u"center"_qs}, {15, u"서울 강남구 & 1=1"_qs}});
    ASSERT_EQ(awaitResult(post.Execute()), std::optional(true));

    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.method, "POST");
    const std::map<std::string, std::string> expected{
        {"key1", "ordermasteredit"}, {"key2", std::to_string(20250101 + 42)},
        {"param1", "company"},       {"param2", "20250101093000"},
        {"param3", "center"},        {"param15", "서울+강남구+&+1=1"}};
    // The server has already undone the percent escapes. Blanks still show as plus signs because
    // they became a plus before escaping, while the ampersand and equals sign inside the value
    // arrive intact and split nothing.
    EXPECT_EQ(fields, expected);
    const OrderReply reply = OrderReply::read(post.PostResult());
    EXPECT_TRUE(reply.succeeded());
    EXPECT_EQ(reply.returnMsg(), QStringLiteral("수정되었습니다"));
}

} // namespace
