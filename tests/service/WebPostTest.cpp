/*
 * Runs TWebPost against small loopback servers and checks what goes out, what is kept of the
 * answer and how failures are told. A test usually aims an instance at a port, runs Execute to its
 * end through the test's event loop, and then compares the result, PostResult and what OnError
 * recorded. Failures before a connection exists leave the earlier reply in place, while those
 * after it empty PostResult. The deployment configuration, the error box presenter and the log
 * folder are shared by the process, so tests that change them also restore them.
 */
#include "support/Eventually.h"
#include "support/LoopbackServers.h"
#include "support/TaskWait.h"
#include "support/TestPki.h"

#include "common/DeployConfig.h"
#include "common/DeskError.h"
#include "common/SupportLog.h"
#include "platform/AppPaths.h"
#include "service/ReplyBuffer.h"
#include "service/WebPost.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Sent as raw bytes, so Content-Length must match the body by hand: 2 for "ok". A longer text
// without a new length would be cut.
const QByteArray kOkReply = QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                              "Content-Length: 2\r\nConnection: close\r\n\r\nok");

// Counts calls as well as keeping the last one, so a test can tell silence from one report and one
// report from two.
struct Reported
{
    int calls = 0;
    int code = 0;
    QString text;
};

// Every test starts from the deployment settings a desk has by default and gets them back afterwards.
class WebPostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = DeployConfig::current();
        DeployConfig::setCurrent(DeployConfig());
    }
    void TearDown() override { DeployConfig::setCurrent(m_saved); }

    // An instance aimed at a loopback port whose OnError handler records what it is told.
    static void aim(TWebPost &post, int port, Reported &reported,
                    const QString &server = QStringLiteral("127.0.0.1"))
    {
        post.setServer(server);
        post.setPort(port);
        post.setAction(QStringLiteral("/app.delivery/app.vrn/app.vrn.manager.load.asp"));
        // The handler writes through a reference, so the Reported object must live as long as
        // errors can still arrive.
        post.OnError = [&reported](TWebPost *, const QString &text, int code) {
            ++reported.calls;
            reported.code = code;
            reported.text = text;
        };
    }

    // Leaves a known earlier reply in PostResult, as a window's instance has after its last request.
    static void fillWithEarlierReply(TWebPost &post, const QByteArray &reply)
    {
        // The reply is put there by a real exchange with a server that exists only inside this
        // function. Tests call this before aim, which then points the instance at the server under
        // test.
        auto server = std::make_unique<httplib::Server>();
        server->Post(".*", [reply](const httplib::Request &, httplib::Response &res) {
            res.set_content(reply.toStdString(), "text/plain");
        });
        HttpServerThread thread(std::move(server));
        Reported ignored;
        aim(post, thread.port(), ignored);
        ASSERT_EQ(awaitResult(post.Execute()), std::optional(true));
        // The handler refers to the local variable above, so it must not stay on the instance
        // after this function returns.
        post.OnError = nullptr;
        ASSERT_EQ(post.PostResult(), reply);
    }

private:
    DeployConfig m_saved;
};

struct BodyCase
{
    const char *label;
    // A vector of pairs and not a map, because the order of the fields in the body is part of what
    // is checked.
    std::vector<std::pair<QByteArray, QString>> items;
    TWebPostContentType type;
    QByteArray body;
};

class WebPostBodyTest : public WebPostTest, public ::testing::WithParamInterface<BodyCase>
{
};

TEST_P(WebPostBodyTest, ServerReceivesTheBodyAndOneContentTypeHeader)
{
    const BodyCase &c = GetParam();
    // This server keeps the request as it came, so the escaped text itself is compared and not
    // what a form decoder makes of it.
    CaptureServer server(kOkReply);
    TWebPost post;
    Reported reported;
    aim(post, server.port(), reported);
    post.setContentType(c.type);
    for (const auto &[name, value] : c.items)
        post.Items().Add(name, value);

    EXPECT_EQ(awaitResult(post.Execute()), std::optional(true));
    ASSERT_EQ(server.requests(), 1);
    EXPECT_EQ(server.lastBody(), c.body);
    // The multipart setting changes the header and the escaping only. The header carries no
    // boundary, and the body is still a row of name=value pairs.
    const QByteArray contentType = c.type == ctMultiPartForm
                                       ? QByteArrayLiteral("multipart/form-data")
                                       : QByteArrayLiteral("application/x-www-form-urlencoded");
    // Comparing with a list of one also fails when the header is sent twice, for instance once by
    // the network library and once by the instance.
    EXPECT_EQ(server.headerValues("Content-Type"), QList<QByteArray>{contentType});
    EXPECT_TRUE(
        server.lastHead().startsWith("POST /app.delivery/app.vrn/app.vrn.manager.load.asp HTTP/1.1\r\n"))
        << server.lastHead().constData();
    EXPECT_EQ(server.headerValues("User-Agent"), QList<QByteArray>{"WebPost"});
    EXPECT_EQ(post.PostResult(), "ok");
    EXPECT_EQ(reported.calls, 0);
}

// A blank turns into a plus first and is then escaped, so "x y" goes out as x%2By. Escaping leaves
// letters, digits and - . _ alone; a tilde becomes %7E. Characters that CP949 lacks become a
// question mark, %3F, although the rest travels as UTF-8: 서 is EC 84 9C. Names are copied
// unescaped, and the multipart form does the blank-to-plus step without the escaping.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebPostBodyTest,
    ::testing::Values(
        BodyCase{"SpaceArrivesAsEscapedPlus",
                 {{"a", u"x y"_qs}, {"b", QString()}},
                 ctFormURLEncoded,
                 "a=x%2By&b="},
        BodyCase{"EmptyListEmptyBody", {}, ctFormURLEncoded, ""},
        BodyCase{
            "AmpersandEqualsPercentEscaped", {{"v", u"a&b=c%d"_qs}}, ctFormURLEncoded, "v=a%26b%3Dc%25d"},
        BodyCase{"UnreservedUnchanged", {{"v", u"-._AZaz09"_qs}}, ctFormURLEncoded, "v=-._AZaz09"},
        BodyCase{"TildeAndPlusEscaped", {{"v", u"ab~1+2"_qs}}, ctFormURLEncoded, "v=ab%7E1%2B2"},
        BodyCase{"HangulAsEscapedUtf8", {{"v", u"서울"_qs}}, ctFormURLEncoded, "v=%EC%84%9C%EC%9A%B8"},
        BodyCase{"CharacterCp949LacksBecomesQuestionMark", {{"v", u"aกb"_qs}}, ctFormURLEncoded, "v=a%3Fb"},
        BodyCase{
            "NamesNeverEscaped", {{"p&q", u"1"_qs}, {"key1", u"x"_qs}}, ctFormURLEncoded, "p&q=1&key1=x"},
        BodyCase{"MultipartKeepsUtf8Unescaped",
                 {{"a", u"x y"_qs}, {"b", u"서&"_qs}},
                 ctMultiPartForm,
                 QByteArrayLiteral("a=x+y&b=\xEC\x84\x9C&")}),
    [](const ::testing::TestParamInfo<BodyCase> &info) { return std::string(info.param.label); });

TEST_F(WebPostTest, FormDecoderReadsASpaceAsALiteralPlus)
{
    SeenRequest seen;
    std::string a, b;
    auto server = std::make_unique<httplib::Server>();
    server->Post(".*", [&](const httplib::Request &req, httplib::Response &res) {
        seen.record(req);
        // The handler runs on the server's thread; the same lock covers both strings when the test
        // reads them below.
        std::lock_guard lock(seen.mutex);
        a = req.get_param_value("a");
        b = req.get_param_value("b");
        res.set_content("ok", "text/plain");
    });
    HttpServerThread thread(std::move(server));
    TWebPost post;
    Reported reported;
    aim(post, thread.port(), reported);
    post.setReferer(QStringLiteral("http://desk.example/board"));
    post.Items().Add("a", u"1 2"_qs);
    post.Items().Add("b", u"배달 입력"_qs);

    ASSERT_EQ(awaitResult(post.Execute()), std::optional(true));
    std::lock_guard lock(seen.mutex);
    // The decoder turns %2B back into a plus and stops there, so the service sees "1+2" and never
    // the blank that was typed.
    EXPECT_EQ(a, "1+2");
    EXPECT_EQ(QString::fromStdString(b), u"배달+입력"_qs);
    EXPECT_EQ(seen.referer, "http://desk.example/board");
}

// The first two fields are the instance's port and the configured TLS port; the other two are the
// scheme and port the address must then have.
struct PortCase
{
    int port;
    int orderTlsPort;
    const char *scheme;
    int urlPort;
};

class WebPostPortTest : public WebPostTest, public ::testing::WithParamInterface<PortCase>
{
};

TEST_P(WebPostPortTest, PortChoosesSchemeAndNumber)
{
    const PortCase &c = GetParam();
    DeployConfig config;
    config.orderTlsPort = c.orderTlsPort;
    DeployConfig::setCurrent(config);
    TWebPost post;
    post.setServer(QStringLiteral("order.example"));
    post.setPort(c.port);
    // Given without a leading slash on purpose; the address must still have one.
    post.setAction(QStringLiteral("ansim1/index_assign.jsp"));
    const QUrl url = post.requestUrl();
    EXPECT_EQ(url.scheme(), QLatin1String(c.scheme));
    EXPECT_EQ(url.port(), c.urlPort);
    EXPECT_EQ(url.path(), QStringLiteral("/ansim1/index_assign.jsp"));
}

// Ports 443, 446 and 45626 mean https even when the configured TLS port is another one. Beyond
// these the configured TLS port decides: 8443 is http while the setting is 443 and https once it
// is 8443. Port 0 stays http on 80 whatever the setting.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebPostPortTest,
    ::testing::Values(PortCase{0, 443, "http", 80}, PortCase{80, 443, "http", 80},
                      PortCase{443, 443, "https", 443}, PortCase{443, 8443, "https", 443},
                      PortCase{446, 443, "https", 446}, PortCase{45626, 443, "https", 45626},
                      PortCase{8088, 443, "http", 8088}, PortCase{8443, 443, "http", 8443},
                      PortCase{8443, 8443, "https", 8443}, PortCase{0, 8443, "http", 80}));

TEST_F(WebPostTest, TimeOutZeroOrLessIsTheClientsOwn)
{
    // Zero and negative values fall back to the default, but 1 is a real timeout of one
    // millisecond and is not rounded up.
    const std::vector<std::pair<int, int>> cases{
        {0, TWebPost::kDefaultTimeOutMs}, {-1, TWebPost::kDefaultTimeOutMs}, {1, 1}, {5000, 5000}};
    TWebPost post;
    for (const auto &[timeOut, effective] : cases) {
        post.setTimeOut(timeOut);
        EXPECT_EQ(post.effectiveTimeOut(), effective) << timeOut;
    }
}

TEST_F(WebPostTest, SilentServerEndsWithFalseAtTheTimeOutAndEmptiesPostResult)
{
    TWebPost post;
    // Without an earlier reply the last check would pass trivially, because a new instance has an
    // empty PostResult anyway.
    fillWithEarlierReply(post, "earlier");
    SilentServer server;
    Reported reported;
    aim(post, server.port(), reported);
    post.setTimeOut(700);

    // The test waits far longer than the 700 ms timeout. A result of false therefore comes from
    // the instance itself; if the test's own limit ran out, the value would be empty and not equal
    // false.
    EXPECT_EQ(awaitResult(post.Execute(), 10s), std::optional(false));
    EXPECT_GE(server.accepted(), 1);
    EXPECT_EQ(reported.calls, 1);
    EXPECT_EQ(reported.code, TWebPost::ErrTimeout);
    EXPECT_FALSE(reported.text.isEmpty());
    // The connection was made, so the earlier reply is gone. A refused connection, by contrast,
    // leaves it.
    EXPECT_TRUE(post.PostResult().isEmpty());
}

TEST_F(WebPostTest, ProgressComesPerFullBlockThenOnceAtTheEnd)
{
    const std::string content(10000, 'x');
    auto server = std::make_unique<httplib::Server>();
    server->Post(".*", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(content, "text/plain");
    });
    HttpServerThread thread(std::move(server));
    TWebPost post;
    Reported reported;
    aim(post, thread.port(), reported);
    std::vector<std::pair<quint32, quint32>> progress;
    post.OnProgress = [&](TWebPost *sender, quint32 position, quint32 total) {
        EXPECT_EQ(sender, &post);
        progress.emplace_back(position, total);
    };

    ASSERT_EQ(awaitResult(post.Execute()), std::optional(true));
    // 10000 bytes are two full blocks of 4096 and a rest of 1808, giving 4096, 8192 and 10000, and
    // the closing report repeats 10000. The total is 0 in each report, so a handler can't work out
    // a percentage from it.
    const std::vector<std::pair<quint32, quint32>> expected{{4096, 0}, {8192, 0}, {10000, 0}, {10000, 0}};
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(post.PostResult(), QByteArray::fromStdString(content));
}

// The order replies' quick reader reads a reply where it lies only when the room it reads past the end
// is there; without it, it copies a whole board first.
TEST_F(WebPostTest, ReplyOfADeclaredLengthKeepsTheJsonReadersRoomAfterIt)
{
    TWebPost post;
    fillWithEarlierReply(post, QByteArray(10000, 'x'));
    // The room is the capacity beyond the size, so trimming the buffer to its contents after
    // reading would break this.
    EXPECT_GE(post.PostResult().capacity() - post.PostResult().size(), ReplyBuffer::kReadingRoom);
}

TEST_F(WebPostTest, HttpErrorPageIsReadAsAReply)
{
    const std::string page = "<html><body>500 Internal Server Error</body></html>";
    auto server = std::make_unique<httplib::Server>();
    server->Post(".*", [&](const httplib::Request &, httplib::Response &res) {
        res.status = 500;
        res.set_content(page, "text/html");
    });
    HttpServerThread thread(std::move(server));
    TWebPost post;
    Reported reported;
    aim(post, thread.port(), reported);

    // The status code plays no part in the result: a 500 with a body is a completed exchange.
    // Callers have to find out from the text that it is not a usable reply.
    EXPECT_EQ(awaitResult(post.Execute()), std::optional(true));
    EXPECT_EQ(post.PostResult(), QByteArray::fromStdString(page));
    EXPECT_EQ(reported.calls, 0);
}

TEST_F(WebPostTest, RefusedConnectionKeepsTheEarlierReply)
{
    TWebPost post;
    fillWithEarlierReply(post, "earlier");
    Reported reported;
    aim(post, refusedPort(), reported);

    EXPECT_EQ(awaitResult(post.Execute()), std::optional(false));
    // Nothing was exchanged, so the earlier reply is still there even though Execute gave false. A
    // caller must look at the result before it reads PostResult.
    EXPECT_EQ(post.PostResult(), "earlier");
    EXPECT_EQ(reported.calls, 1);
    EXPECT_EQ(reported.code, TWebPost::ErrCannotConnect);
    EXPECT_EQ(post.lastErrorCode(), TWebPost::ErrCannotConnect);
}

// The agent is told in Korean alone; what the network code saw goes to the support log, without the host.
TEST_F(WebPostTest, FailuresAreToldInKoreanAndDetailedInTheSupportLog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Sends the support log into the temporary folder, so the test reads only what its own cases
    // wrote.
    AppPaths::setProgramDirForTesting(dir.path());
    const auto readLog = [] {
        QFile file(SupportLog::fileName());
        // A log that can't be opened reads as empty text, which then fails the check for the
        // expected entry.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    SilentServer silent;
    // The three rows fail at different stages: while connecting, while waiting for an answer, and
    // before any connection because there is no address. Their log texts differ, so an entry left
    // by an earlier row can't satisfy a later one.
    const struct
    {
        const char *label;
        QString server;
        int port;
        int code;
        QString told;
        QString logged;
    } cases[] = {
        {"refused", u"127.0.0.1"_qs, refusedPort(), TWebPost::ErrCannotConnect,
         u"서버가 연결을 거부했습니다."_qs, u"connection refused"_qs},
        {"silent", u"127.0.0.1"_qs, silent.port(), TWebPost::ErrTimeout,
         u"서버의 응답 시간이 초과되었습니다."_qs, u"timed out: nothing came for 300 ms"_qs},
        {"no address", QString(), 80, TWebPost::ErrInvalidUrl, u"서버 주소가 올바르지 않습니다."_qs,
         u"invalid address"_qs},
    };
    for (const auto &c : cases) {
        TWebPost post;
        Reported reported;
        aim(post, c.port, reported, c.server);
        // The log entry for the silent server names this number, so the two must be changed
        // together.
        post.setTimeOut(300);
        EXPECT_EQ(awaitResult(post.Execute()), std::optional(false)) << c.label;
        EXPECT_EQ(post.lastErrorCode(), c.code) << c.label;
        EXPECT_EQ(post.lastErrorText(), reported.text) << c.label;
        EXPECT_TRUE(post.lastErrorText().contains(c.told))
            << c.label << ": " << post.lastErrorText().toStdString();
        // A single Latin letter is enough to fail, which catches an error text of the network
        // library being passed on to the agent.
        EXPECT_FALSE(post.lastErrorText().contains(latin))
            << c.label << ": " << post.lastErrorText().toStdString();
        const QString log = readLog();
        EXPECT_TRUE(log.contains(c.logged)) << c.label << ": " << log.toStdString();
        // The whole log is searched each time, not just the newest entry.
        EXPECT_FALSE(log.contains(u"127.0.0.1"_qs)) << c.label << ": " << log.toStdString();
    }
    AppPaths::setProgramDirForTesting(QString());
}

TEST_F(WebPostTest, ServerThatHangsUpEmptiesPostResult)
{
    TWebPost post;
    fillWithEarlierReply(post, "earlier");
    HangUpServer server;
    Reported reported;
    aim(post, server.port(), reported);
    post.Items().Add("key1", u"ordermasteradd"_qs);

    EXPECT_EQ(awaitResult(post.Execute()), std::optional(false));
    // One connection means the command was not sent again after the hang-up. The server may have
    // acted on it before closing, and a second try could create the order twice.
    EXPECT_EQ(server.connections(), 1);
    // Unlike after a refused connection, the earlier reply is dropped, so it can't be mistaken for
    // the answer to this command.
    EXPECT_TRUE(post.PostResult().isEmpty());
    EXPECT_EQ(reported.calls, 1);
    EXPECT_EQ(reported.code, TWebPost::ErrConnectionReset);
}

TEST_F(WebPostTest, WithoutHandlerTheErrorGoesToTheErrorBox)
{
    std::vector<std::pair<QString, int>> shown;
    // The presenter is shared by all instances, so the previous one is kept for putting back.
    const auto previous = TWebPost::setErrorBoxPresenter(
        [&](const QString &text, int code) { shown.emplace_back(text, code); });
    TWebPost post;
    post.setServer(QStringLiteral("127.0.0.1"));
    post.setPort(refusedPort());

    EXPECT_EQ(awaitResult(post.Execute()), std::optional(false));
    // Restored before the ASSERT below, which would leave the function on failure and keep a
    // presenter that refers to the destroyed vector.
    TWebPost::setErrorBoxPresenter(previous);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, TWebPost::ErrCannotConnect);
    EXPECT_FALSE(shown[0].first.isEmpty());
}

TEST_F(WebPostTest, InvalidServerFailsWithoutSendingAndKeepsTheEarlierReply)
{
    TWebPost post;
    fillWithEarlierReply(post, "earlier");
    Reported reported;
    aim(post, 80, reported, QString());

    EXPECT_EQ(awaitResult(post.Execute()), std::optional(false));
    // The address is checked before anything is sent, so this counts as a failure without an
    // exchange and the earlier reply survives, as with a refused connection.
    EXPECT_EQ(reported.code, TWebPost::ErrInvalidUrl);
    EXPECT_EQ(post.PostResult(), "earlier");
}

TEST_F(WebPostTest, BusyInstanceRefusesASecondExecuteAtOnce)
{
    SilentServer server;
    TWebPost post;
    Reported reported;
    aim(post, server.port(), reported);
    post.setTimeOut(500);
    post.Items().Add("key1", u"ordermasterlist"_qs);

    // The task runs up to its first wait as soon as it is called, so the instance is busy before
    // the event loop has turned once.
    TaskResult<bool> first(post.Execute());
    EXPECT_TRUE(post.isBusy());
    const QByteArray resultBefore = post.PostResult();

    TaskResult<bool> second(post.Execute());
    // Checked before the event loop turns again: the refusal has to be immediate and not queued
    // behind the running exchange.
    ASSERT_TRUE(second.ready());
    EXPECT_EQ(second.wait(0ms), std::optional(false));
    EXPECT_TRUE(post.isBusy());
    ASSERT_EQ(post.Items().count(), 1);
    EXPECT_EQ(post.Items().Items(0).Name, "key1");
    EXPECT_EQ(post.PostResult(), resultBefore);
    // A refused second call is told by its result alone; OnError stays silent, so the caller has
    // to look at the returned false.
    EXPECT_EQ(reported.calls, 0);

    // The first exchange goes on undisturbed and ends with its own timeout after 500 ms, which
    // also frees the instance.
    EXPECT_EQ(first.wait(10s), std::optional(false));
    EXPECT_FALSE(post.isBusy());
    EXPECT_EQ(reported.code, TWebPost::ErrTimeout);
}

TEST_F(WebPostTest, InstanceDeletedMidExchangeEndsExecuteWithFalse)
{
    SilentServer server;
    auto post = std::make_unique<TWebPost>();
    Reported reported;
    aim(*post, server.port(), reported);

    TaskResult<bool> result(post->Execute());
    // Waits until the server has accepted the connection, so the deletion falls in the middle of
    // an exchange and not before it starts.
    ASSERT_EVENTUALLY(server.accepted() >= 1, 20000);
    post.reset();
    EXPECT_EQ(result.wait(5s), std::optional(false));
    // Execute still ends, so a waiting caller does not hang, but the handler is not called for an
    // instance that is gone.
    EXPECT_EQ(reported.calls, 0);
}

TEST_F(WebPostTest, InstanceDeletedFromItsProgressHandlerEndsExecuteWithFalse)
{
    auto server = std::make_unique<httplib::Server>();
    server->Post(".*", [](const httplib::Request &, httplib::Response &res) {
        // More than one block of 4096 bytes, so progress is reported while the reply is still
        // coming in.
        res.set_content(std::string(20000, 'y'), "text/plain");
    });
    HttpServerThread thread(std::move(server));
    // A plain pointer, because the progress handler deletes the instance; a smart pointer here
    // would delete it a second time.
    auto *post = new TWebPost;
    Reported reported;
    aim(*post, thread.port(), reported);
    post->OnProgress = [](TWebPost *sender, quint32, quint32) {
        // After this call Execute may not touch any member of the instance; it has to notice the
        // deletion and end with false.
        delete sender;
    };

    EXPECT_EQ(awaitResult(post->Execute()), std::optional(false));
}

TEST_F(WebPostTest, WaitResponseOffSendsAndYieldsFalse)
{
    CaptureServer server(kOkReply);
    TWebPost post;
    Reported reported;
    aim(post, server.port(), reported);
    post.setWaitResponse(false);
    post.Items().Add("a", u"1"_qs);

    // False does not mean failure here: the request did arrive, as the next lines show, but with
    // waiting switched off there is no reply to report. OnError tells the two apart, since it
    // stays silent.
    EXPECT_EQ(awaitResult(post.Execute()), std::optional(false));
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(server.lastBody(), "a=1");
    EXPECT_TRUE(post.PostResult().isEmpty());
    EXPECT_EQ(reported.calls, 0);
}

TEST_F(WebPostTest, ReplyBeyondTheCapIsCutOff)
{
    constexpr size_t chunk = 1 << 20;
    // Eight chunks of 1 MiB beyond the cap, so the limit is passed well before the server has
    // finished.
    const size_t total = static_cast<size_t>(TWebPost::kMaxReplyBytes) + 8 * chunk;
    auto server = std::make_unique<httplib::Server>();
    server->Post("/chunked", [&](const httplib::Request &, httplib::Response &res) {
        // No length is announced, so the client can notice the excess only while it is reading.
        // The counter lives in the lambda, which has to be mutable to carry it from one call to
        // the next.
        res.set_chunked_content_provider("text/plain",
                                         [&, sent = size_t(0)](size_t, httplib::DataSink &sink) mutable {
                                             if (sent >= total) {
                                                 sink.done();
                                                 return true;
                                             }
                                             const std::string data(chunk, 'z');
                                             sent += chunk;
                                             return sink.write(data.data(), data.size());
                                         });
    });
    server->Post("/declared", [&](const httplib::Request &, httplib::Response &res) {
        // Here the full length stands in the header, so the client can tell that the reply is too
        // large before it reads the body.
        res.set_content_provider(total, "text/plain",
                                 [&](size_t offset, size_t length, httplib::DataSink &sink) {
                                     const std::string data(std::min(length, chunk), 'z');
                                     return sink.write(data.data(), data.size());
                                 });
    });
    HttpServerThread thread(std::move(server));

    TWebPost streamed;
    Reported reported;
    aim(streamed, thread.port(), reported);
    streamed.setAction(QStringLiteral("/chunked"));
    // A reply that reaches the cap ends with false but without a call to OnError, and what was
    // read up to there stays in PostResult.
    EXPECT_EQ(awaitResult(streamed.Execute(), 60s), std::optional(false));
    // How much is kept below the cap depends on how many bytes wait in the socket when the cap is
    // reached, which a busy machine decides; that no byte beyond it is kept does not.
    EXPECT_LE(streamed.PostResult().size(), TWebPost::kMaxReplyBytes);
    EXPECT_FALSE(streamed.PostResult().isEmpty());

    TWebPost declared;
    aim(declared, thread.port(), reported);
    declared.setAction(QStringLiteral("/declared"));
    EXPECT_EQ(awaitResult(declared.Execute(), 60s), std::optional(false));
    // With a declared length over the cap nothing is kept at all, unlike the streamed reply with
    // its partial text.
    EXPECT_TRUE(declared.PostResult().isEmpty());
    EXPECT_EQ(reported.calls, 0);
}

class WebPostTlsTest : public WebPostTest
{
protected:
    std::unique_ptr<HttpServerThread> startTlsServer()
    {
        auto server = std::make_unique<httplib::SSLServer>(m_pki.certFile().toLocal8Bit().constData(),
                                                           m_pki.keyFile().toLocal8Bit().constData());
        // Gives null when the certificate or key could not be used, so a test stops at its ASSERT
        // instead of failing later with a misleading connection error.
        if (!server->is_valid())
            return nullptr;
        server->Post(".*", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("secure reply", "text/plain");
        });
        return std::make_unique<HttpServerThread>(std::move(server));
    }

    // Holds the temporary folder with the PEM files, so it has to live as long as the test still
    // hands out their paths.
    TestPki m_pki;
};

TEST_F(WebPostTlsTest, CertificateFromTheDeploymentAuthorityIsTrusted)
{
    ASSERT_TRUE(m_pki.valid());
    auto server = startTlsServer();
    ASSERT_TRUE(server);
    DeployConfig config;
    // The server's port is not one of the fixed https ports, so it is made the configured TLS
    // port; otherwise the instance would speak plain HTTP to it.
    config.orderTlsPort = server->port();
    config.tlsCaFile = m_pki.caFile();
    DeployConfig::setCurrent(config);
    TWebPost post;
    Reported reported;
    // The name has to be localhost, which the certificate is made out to; with the numeric address
    // the host name check would fail.
    aim(post, server->port(), reported, QStringLiteral("localhost"));
    ASSERT_EQ(post.requestUrl().scheme(), QStringLiteral("https"));

    EXPECT_EQ(awaitResult(post.Execute()), std::optional(true)) << reported.text.toStdString();
    EXPECT_EQ(post.PostResult(), "secure reply");
    EXPECT_EQ(reported.calls, 0);
}

TEST_F(WebPostTlsTest, CertificateFromAnUnknownAuthorityIsATransportFailure)
{
    ASSERT_TRUE(m_pki.valid());
    auto server = startTlsServer();
    ASSERT_TRUE(server);
    DeployConfig config;
    // The authority file is left unset, the one difference in set-up from the test above, so the
    // failure comes from trust and not from the port or the name.
    config.orderTlsPort = server->port();
    DeployConfig::setCurrent(config);
    TWebPost post;
    Reported reported;
    aim(post, server->port(), reported, QStringLiteral("localhost"));

    EXPECT_EQ(awaitResult(post.Execute()), std::optional(false));
    EXPECT_EQ(reported.calls, 1);
    // A certificate that can't be verified has its own code, apart from refused and timed-out
    // connections, so the agent gets a message that names the certificate.
    EXPECT_EQ(reported.code, TWebPost::ErrInvalidCa);
    EXPECT_TRUE(reported.text.contains(u"인증서를 확인할 수 없습니다."_qs)) << reported.text.toStdString();
    EXPECT_FALSE(reported.text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
        << reported.text.toStdString();
    EXPECT_TRUE(post.PostResult().isEmpty());
}

TEST_F(WebPostTest, VersionReadsTheSameWhateverIsWritten)
{
    TWebPost post;
    EXPECT_EQ(post.Version(), QStringLiteral("1.3.0.0"));
    // The setter accepts the value and ignores it; the version stays a constant of the class.
    post.setVersion(QStringLiteral("9.9.9.9"));
    EXPECT_EQ(post.Version(), QStringLiteral("1.3.0.0"));
}

TEST_F(WebPostTest, CreatedWithTheDefaults)
{
    // Declared before the instance, so it is destroyed after it. The other way round the parent
    // would try to delete a child that lives on the stack.
    QObject window;
    TWebPost post(&window);
    EXPECT_EQ(post.parent(), &window);
    EXPECT_EQ(post.Agent(), "WebPost");
    EXPECT_TRUE(post.WaitResponse());
    EXPECT_EQ(post.ContentType(), ctFormURLEncoded);
    EXPECT_EQ(post.Port(), 0);
    // Zero stands for "not set" in both: port 0 leads to http on 80, and timeout 0 to the default
    // limit.
    EXPECT_EQ(post.TimeOut(), 0);
    EXPECT_EQ(post.Items().owner(), &post);
    EXPECT_EQ(post.Items().count(), 0);
    EXPECT_FALSE(post.isBusy());
}

TEST_F(WebPostTest, ItemsKeepTheirOrderThroughAddInsertReplaceAndCopy)
{
    TWebPost post;
    TWebPostItems &items = post.Items();
    items.Add("b", u"2"_qs);
    TWebPostItem &first = items.Insert(0);
    first.Name = "a";
    // setText stores the text as UTF-8, so 일 shows up in the body as %EC%9D%BC.
    first.setText(u"일"_qs);
    items.Add("c", u"3"_qs);
    // Replaces the third item, c, in place, so the count stays 3 and d takes its position.
    items.setItems(2, TWebPostItem{"d", "4"});
    // The list has 3 items, so index 3 is the first one out of range; reading there throws and
    // does not return an empty item.
    EXPECT_THROW(items.Items(3), std::out_of_range);
    EXPECT_THROW(items.Insert(5), std::out_of_range);
    EXPECT_EQ(post.body(), "a=%EC%9D%BC&b=2&d=4");

    TWebPost other;
    // Copies the items into a list that belongs to the other instance. Clearing the source below
    // must therefore leave the copy's body unchanged.
    other.setItems(items);
    EXPECT_EQ(other.Items().owner(), &other);
    items.Clear();
    EXPECT_EQ(items.count(), 0);
    EXPECT_EQ(other.body(), "a=%EC%9D%BC&b=2&d=4");
}

TEST_F(WebPostTest, SaveToFileWritesTheReplyOrFailsToCreate)
{
    TWebPost post;
    fillWithEarlierReply(post, "{\"results\":\"1\"}");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("reply.txt"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Its 27 bytes are longer than the 15 of the reply, so leftovers would show if saving
        // overwrote the file without emptying it first.
        old.write("an older and longer content");
    }
    post.SaveToFile(path);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), post.PostResult());

    try {
        post.SaveToFile(dir.filePath(QStringLiteral("missing/reply.txt")));
        // Reached only when nothing was thrown. Without it, saving silently to nowhere would pass
        // the test.
        ADD_FAILURE() << "no error for a file in a missing folder";
    } catch (const DeskError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("Cannot create file"));
    }
}

} // namespace
