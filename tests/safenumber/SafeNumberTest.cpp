// AssignSafeNumber against a scripted safe-number service and against the devserver's own: which
// telephone texts lead to a request, which answers become the safe number, and that the devserver keeps
// one number per customer across a restart.

#include "../board/BoardTestSupport.h"
#include "support/DevServer.h"

#include "common/DeployConfig.h"
#include "safenumber/SafeNumber.h"
#include "service/WebPost.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <optional>

using namespace boardtest;

namespace {

// Starts the routine and waits for its answer.
std::optional<QString> assign(const QString &telephone, const QString &prior)
{
    // The slot is shared so that the watching coroutine holds its own reference to it. Writing the
    // answer then never depends on this function's frame still being there.
    auto result = std::make_shared<std::optional<QString>>();
    // Task and slot come in as parameters and not as captures: a coroutine keeps its parameters in
    // its own frame, while captures end with the lambda object.
    auto watch = [](QCoro::Task<QString> task, std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<> {
        *out = co_await std::move(task);
    };
    auto outcome = launch(watch(AssignSafeNumber(telephone, prior), result));
    // An unfinished routine gives nullopt, which equals no expected QString, so a hang fails the
    // caller's comparison instead of passing for an empty answer.
    if (!finish(outcome))
        return std::nullopt;
    return *result;
}

// Replaces the whole current configuration, not just host and port: every other setting falls back
// to the DeployConfig default. Callers put a default DeployConfig back when they are done.
void pointAt(const QString &host, int port)
{
    DeployConfig config;
    config.safeNumberServer = host;
    config.safeNumberPort = port;
    DeployConfig::setCurrent(config);
}

class SafeNumberTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pointAt(QStringLiteral("127.0.0.1"), service.port());
        // The presenter belongs to the class and not to one instance, and this one captures the
        // fixture. The previous presenter is kept because TearDown must reinstall it before the
        // fixture goes away.
        m_previousBox =
            TWebPost::setErrorBoxPresenter([this](const QString &text, int) { errorBoxes << text; });
    }
    void TearDown() override
    {
        TWebPost::setErrorBoxPresenter(m_previousBox);
        DeployConfig::setCurrent(DeployConfig());
    }

    ScriptedOrderService service;
    QStringList errorBoxes;

private:
    TWebPost::ErrorBoxPresenter m_previousBox;
};

TEST_F(SafeNumberTest, TheTelephoneAndTheAnswerDecideTheSafeNumber)
{
    // Dashes and blanks are dropped before sending. A 050 number comes back as written, dashes
    // included, but 0501234 is too short and leaves the prior value. In the answer the length
    // decides: the JSON number 50712345678 has 11 digits and is taken even without a leading zero,
    // while 5071234567 has 10 and is not.
    const struct
    {
        const char *name;
        QString telephone;
        std::string body;       // the service's answer
        const char *calledSent; // nullptr: no request
        QString expected;
    } cases[] = {
        {"dashes", QStringLiteral("010-1234-5678"), R"({"RESULT":"05071234567"})", "01012345678",
         QStringLiteral("05071234567")},
        {"blanks", QStringLiteral("010 1234 5678"), R"({"RESULT":"05071234567"})", "01012345678",
         QStringLiteral("05071234567")},
        {"already a 050 number", QStringLiteral("050-1234-5678"), "", nullptr,
         QStringLiteral("050-1234-5678")},
        {"7 digits", QStringLiteral("123-4567"), "", nullptr, QStringLiteral("prior")},
        {"050 with 7 digits", QStringLiteral("0501234"), "", nullptr, QStringLiteral("prior")},
        {"RESULT of 10", QStringLiteral("01012345678"), R"({"RESULT":"0507123456"})", "01012345678",
         QStringLiteral("prior")},
        {"RESULT of 12", QStringLiteral("01012345678"), R"({"RESULT":"050712345678"})", "01012345678",
         QStringLiteral("prior")},
        {"RESULT as a number of 11 digits", QStringLiteral("01012345678"), R"({"RESULT":50712345678})",
         "01012345678", QStringLiteral("50712345678")},
        {"RESULT as a number of 10 digits", QStringLiteral("01012345678"), R"({"RESULT":5071234567})",
         "01012345678", QStringLiteral("prior")},
        {"error text", QStringLiteral("01012345678"), R"({"RESULT":"등록되지 않은 업체코드입니다."})",
         "01012345678", QStringLiteral("prior")},
        {"no RESULT", QStringLiteral("01012345678"), R"({"result":"05071234567"})", "01012345678",
         QStringLiteral("prior")},
        {"not JSON", QStringLiteral("01012345678"), "<html>05071234567</html>", "01012345678",
         QStringLiteral("prior")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Requests pile up in the shared service, so they are cleared for each row; otherwise
        // requests[0] could be an earlier row's.
        service.clearRequests();
        // The handler keeps a copy of the body, so it stays usable apart from the row it came
        // from.
        service.setHandler([body = c.body](const ScriptedOrderService::Request &) { return body; });
        EXPECT_EQ(assign(c.telephone, QStringLiteral("prior")), c.expected);
        const auto requests = service.requests();
        if (!c.calledSent) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, "/ansim1/index_assign.jsp");
        // Comparing the whole map also catches an extra field, which looking up three names would
        // miss.
        EXPECT_EQ(requests[0].fields, (std::map<std::string, std::string>{
                                          {"called", c.calledSent}, {"term", "1"}, {"subcode", "norik"}}));
    }
    // Checked after all rows: an unusable answer or a telephone that is not sent falls back
    // silently. The box is for a service that can't be reached.
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(SafeNumberTest, AServiceThatIsDownShowsTheErrorBoxOnceAndKeepsThePriorValue)
{
    pointAt(QStringLiteral("127.0.0.1"), refusedPort());
    EXPECT_EQ(assign(QStringLiteral("010-1234-5678"), QStringLiteral("05070000001")),
              QStringLiteral("05070000001"));
    EXPECT_EQ(errorBoxes.size(), 1);
}

class SafeNumberDevServerTest : public DevServerSuite
{
protected:
    void SetUp() override
    {
        DevServerSuite::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before the server is used.
        if (!HasFatalFailure())
            pointAt(server().host(), server().httpPort());
    }
    void TearDown() override { DeployConfig::setCurrent(DeployConfig()); }

    // Posts the form directly, past AssignSafeNumber, so that values it would clean or hold back,
    // such as a dashed or seven-digit one, reach the service. An answer that isn't JSON or has no
    // text in RESULT comes out as an empty string, which the caller rejects.
    static std::string result(const std::string &called, const std::string &subcode)
    {
        const std::string body =
            DevServer::encodeForm({{"called", called}, {"term", "1"}, {"subcode", subcode}});
        const DevServer::Reply reply = server().post("/ansim1/index_assign.jsp", body);
        EXPECT_EQ(reply.status, 200);
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object();
        return object.value(QStringLiteral("RESULT")).toString().toStdString();
    }
};

TEST_F(SafeNumberDevServerTest, OneNumberPerCustomerWhileAssigned)
{
    const std::optional<QString> first = assign(QStringLiteral("010-2222-3333"), QString());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 11);
    EXPECT_TRUE(first->startsWith(QStringLiteral("050")));
    // Written without dashes this time; both spellings are sent as 01022223333, so the service
    // sees one customer.
    EXPECT_EQ(assign(QStringLiteral("01022223333"), QString()), first)
        << "the same customer, the same number";
    const std::optional<QString> other = assign(QStringLiteral("010-4444-5555"), QString());
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->size(), 11);
    EXPECT_NE(other, first);
}

TEST_F(SafeNumberDevServerTest, RequestsItCannotServeGetAnErrorTextNotANumber)
{
    const struct
    {
        const char *called;
        const char *subcode;
    } cases[] = {{"01012345678", "other"}, {"1234567", "norik"}, {"010-1234-5678", "norik"}, {"", "norik"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.called) + " " + c.subcode);
        const QString text = QString::fromStdString(result(c.called, c.subcode));
        EXPECT_FALSE(text.isEmpty());
        // Eleven characters and a leading 050 are what mark an assigned number in the test above,
        // so an error text may show neither.
        EXPECT_NE(text.size(), 11);
        EXPECT_FALSE(text.startsWith(QStringLiteral("050")));
    }
}

// Has a server of its own, because it stops and restarts it, which a suite sharing one server
// could not bear.
TEST(SafeNumberDevServerRestart, AssignmentsAreKeptInTheDatabase)
{
    DevServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    pointAt(server.host(), server.httpPort());
    const std::optional<QString> before = assign(QStringLiteral("010-7777-8888"), QString());
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->size(), 11);
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    // The port is read again, so the test does not rely on the restarted server getting the same
    // one.
    pointAt(server.host(), server.httpPort());
    EXPECT_EQ(assign(QStringLiteral("01077778888"), QString()), before);
    // There is no fixture here to reset the configuration, so the test does it itself.
    DeployConfig::setCurrent(DeployConfig());
}

} // namespace
