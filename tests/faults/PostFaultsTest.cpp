// The form-post client against replies that start and never end well: whatever the server does after
// the head, Execute ends within its limits, says why in Korean, and the same client serves the next
// exchange. The board queue and the finished-order search share one client, so one exchange that never
// ends stalls them all.

#include "support/LoopbackServers.h"
#include "support/TaskWait.h"

#include "common/SupportLog.h"
#include "platform/AppPaths.h"
#include "service/WebPost.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

const QByteArray kNextReply = QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                "Content-Length: 2\r\nConnection: close\r\n\r\nok");
// Far beyond what any case waits for: only a client that never ends its exchange meets it, and the test's
// own time-out stands behind it.
constexpr auto kBackstop = 120s;

enum class Framing { ContentLength, Chunked, None };
enum class Limit { Idle, Whole };

const char *framingName(Framing framing)
{
    switch (framing) {
    case Framing::ContentLength:
        return "ContentLength";
    case Framing::Chunked:
        return "Chunked";
    case Framing::None:
        return "None";
    }
    return "";
}

QByteArray headFor(Framing framing)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    switch (framing) {
    case Framing::ContentLength:
        head += "Content-Length: 100000\r\n";
        break;
    case Framing::Chunked:
        head += "Transfer-Encoding: chunked\r\n";
        break;
    case Framing::None:
        head += "Connection: close\r\n";
        break;
    }
    return head + "\r\n";
}

// `count` body bytes of the letter x in the reply's framing.
QByteArray bodyFor(Framing framing, int count)
{
    const QByteArray bytes(count, 'x');
    if (framing != Framing::Chunked || count == 0)
        return bytes;
    return QByteArray::number(count, 16) + "\r\n" + bytes + "\r\n";
}

bool onlyLetterX(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 'x'; });
}

bool hasLatinLetters(const QString &text)
{
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    return text.contains(latin);
}

struct Reported
{
    int calls = 0;
};

// Every case writes its support log into a folder of its own.
class PostFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppPaths::setProgramDirForTesting(m_dir.path());
    }
    void TearDown() override { AppPaths::setProgramDirForTesting(QString()); }

    static void aim(TWebPost &post, quint16 port, Reported &reported)
    {
        post.setServer(QStringLiteral("127.0.0.1"));
        post.setPort(port);
        post.setAction(QStringLiteral("/app.delivery/app.vrn/app.vrn.manager.load.asp"));
        post.Items().Add("key1", u"ordermasterlist"_qs);
        post.OnError = [&reported](TWebPost *, const QString &, int) {
            ++reported.calls;
        };
    }

    static QString supportLog()
    {
        QFile file(SupportLog::fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The same client, free again, reads the server's next reply whole.
    static void expectTheNextExchangeServed(TWebPost &post, const ScriptedServer &server)
    {
        EXPECT_FALSE(post.isBusy());
        EXPECT_EQ(awaitResult(post.Execute(), kBackstop), std::optional(true));
        EXPECT_EQ(post.PostResult(), "ok");
        EXPECT_EQ(post.lastErrorCode(), 0);
        EXPECT_TRUE(post.lastErrorText().isEmpty());
        EXPECT_EQ(server.requests(), 2);
    }

private:
    QTemporaryDir m_dir;
};

struct stallCase
{
    int bodyBytes; // -1: the head only
    Framing framing;
    Limit limit;
};

class PostStallTest : public PostFaults, public ::testing::WithParamInterface<stallCase>
{
};

// A reply that stops part-way (idle time-out) or trickles on for ever (whole-exchange limit), after the
// head alone or after some of its body, in each framing a reply can have.
TEST_P(PostStallTest, EndsWithFalseSaysWhyAndServesTheNextExchange)
{
    const stallCase &c = GetParam();
    ScriptedServer::Script script;
    script.head = headFor(c.framing);
    script.body = bodyFor(c.framing, std::max(c.bodyBytes, 0));
    if (c.limit == Limit::Whole) {
        script.then = ScriptedServer::Then::Drip;
        script.drip =
            c.framing == Framing::Chunked ? QByteArrayLiteral("1\r\nx\r\n") : QByteArrayLiteral("x");
        script.dripIntervalMs = 50;
    }
    ScriptedServer server(script, kNextReply);
    TWebPost post;
    Reported reported;
    aim(post, server.port(), reported);
    if (c.limit == Limit::Idle) {
        post.setTimeOut(300);
    } else {
        // Each drip comes long before the idle time-out; only the whole-exchange limit can end it.
        post.setTimeOut(10000);
        post.setWholeLimit(600);
    }

    EXPECT_EQ(awaitResult(post.Execute(), kBackstop), std::optional(false));
    EXPECT_EQ(post.lastErrorCode(), TWebPost::ErrTimeout);
    const QString why = post.lastErrorText();
    EXPECT_TRUE(why.startsWith(u"서버의 응답을 끝까지 받지 못했습니다."_qs)) << why.toStdString();
    if (c.limit == Limit::Idle) {
        EXPECT_TRUE(why.contains(u"응답 시간이 초과되었습니다"_qs)) << why.toStdString();
    } else {
        EXPECT_TRUE(why.contains(u"제한 시간 안에 끝나지 않았습니다"_qs)) << why.toStdString();
        EXPECT_GT(server.dripped(), 0);
    }
    EXPECT_FALSE(hasLatinLetters(why)) << why.toStdString();
    // A read that fails is not handed to the error handler; the caller shows the text itself.
    EXPECT_EQ(reported.calls, 0);
    // What arrived is kept, never more than the body sent, and none of the chunk framing.
    EXPECT_TRUE(onlyLetterX(post.PostResult())) << post.PostResult().left(64).toStdString();
    EXPECT_TRUE(supportLog().contains(c.limit == Limit::Idle ? u"nothing came for 300 ms"_qs
                                                             : u"passed its limit of 600 ms"_qs))
        << supportLog().toStdString();

    post.setWholeLimit(0);
    expectTheNextExchangeServed(post, server);
}

std::vector<stallCase> stallCases()
{
    std::vector<stallCase> cases;
    for (const Limit limit : {Limit::Idle, Limit::Whole})
        for (const Framing framing : {Framing::ContentLength, Framing::Chunked, Framing::None})
            for (const int bytes : {-1, 1, 10, 5000})
                cases.push_back({bytes, framing, limit});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, PostStallTest, ::testing::ValuesIn(stallCases()),
                         [](const ::testing::TestParamInfo<stallCase> &info) {
                             const stallCase &c = info.param;
                             return std::string(c.limit == Limit::Idle ? "IdleTimeOut_" : "WholeLimit_") +
                                    framingName(c.framing) + "_" +
                                    (c.bodyBytes < 0 ? std::string("HeadOnly")
                                                     : std::to_string(c.bodyBytes) + "BodyBytes");
                         });

struct CutCase
{
    const char *label;
    QByteArray head;
    QByteArray body;
    ScriptedServer::Then then;
    bool whole; // the reply is complete as it stands: its end is the server's hang-up
};

class PostCutTest : public PostFaults, public ::testing::WithParamInterface<CutCase>
{
};

// A server that hangs up or resets part-way through the body: a read failure, told as a lost connection.
TEST_P(PostCutTest, ReadFailureEndsWithFalseAndSaysTheConnectionWasLost)
{
    const CutCase &c = GetParam();
    ScriptedServer server({c.head, c.body, c.then, {}, 50}, kNextReply);
    TWebPost post;
    Reported reported;
    aim(post, server.port(), reported);
    post.setTimeOut(10000);

    const std::optional<bool> result = awaitResult(post.Execute(), kBackstop);
    ASSERT_TRUE(result.has_value());
    if (c.whole) {
        EXPECT_TRUE(*result);
        EXPECT_EQ(post.PostResult(), c.body);
        EXPECT_EQ(post.lastErrorCode(), 0);
    } else {
        EXPECT_FALSE(*result);
        EXPECT_EQ(post.lastErrorCode(), TWebPost::ErrConnectionReset);
        EXPECT_TRUE(post.lastErrorText().contains(u"서버와의 연결이 끊어졌습니다."_qs))
            << post.lastErrorText().toStdString();
        EXPECT_FALSE(hasLatinLetters(post.lastErrorText())) << post.lastErrorText().toStdString();
        EXPECT_TRUE(c.body.startsWith(post.PostResult()) || onlyLetterX(post.PostResult()));
    }
    EXPECT_EQ(reported.calls, 0);
    expectTheNextExchangeServed(post, server);
}

const QByteArray kLengthHead =
    QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
const QByteArray kChunkedHead = QByteArrayLiteral(
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
const QByteArray kOpenHead =
    QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
const QByteArray kErrorPageHead = QByteArrayLiteral(
    "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n");

INSTANTIATE_TEST_SUITE_P(
    Cases, PostCutTest,
    ::testing::Values(
        CutCase{"LengthHangUp", kLengthHead, QByteArray(10, 'x'), ScriptedServer::Then::HangUp, false},
        CutCase{"LengthReset", kLengthHead, QByteArray(10, 'x'), ScriptedServer::Then::Reset, false},
        CutCase{"ChunkedHangUp", kChunkedHead, "a\r\nxxxxxxxxxx\r\n", ScriptedServer::Then::HangUp, false},
        CutCase{"ChunkedReset", kChunkedHead, "a\r\nxxxxxxxxxx\r\n", ScriptedServer::Then::Reset, false},
        CutCase{"ErrorPageHangUp", kErrorPageHead, "<html>", ScriptedServer::Then::HangUp, false},
        // The control row: without a length, the hang-up is how such a reply ends.
        CutCase{"UnframedHangUpIsTheEnd", kOpenHead, QByteArray(5000, 'x'), ScriptedServer::Then::HangUp,
                true}),
    [](const ::testing::TestParamInfo<CutCase> &info) { return std::string(info.param.label); });

TEST_F(PostFaults, InstanceDeletedWhileTheBodyStallsEndsExecuteWithFalse)
{
    ScriptedServer server({kLengthHead, QByteArray(5000, 'x'), ScriptedServer::Then::Hold, {}, 50},
                          kNextReply);
    auto post = std::make_unique<TWebPost>();
    Reported reported;
    aim(*post, server.port(), reported);
    post->setTimeOut(60000);
    // The first full block read says the exchange is in the body, where the rest of it then stalls.
    bool reading = false;
    post->OnProgress = [&reading](TWebPost *, quint32, quint32) {
        reading = true;
    };
    TaskResult<bool> result(post->Execute());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reading; }, int(std::chrono::milliseconds(kBackstop).count())));
    EXPECT_FALSE(result.ready());
    post.reset();
    EXPECT_EQ(result.wait(kBackstop), std::optional(false));
    EXPECT_EQ(reported.calls, 0);
}

} // namespace
