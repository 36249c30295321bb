#include "../devserver/DevServerTestUtil.h"
#include "OrderRecord.h"
#include "support/DevServer.h"

#include <QTest>

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class DevServerAbuse : public DevServerSuite
{
};

// Korean text of exactly `bytes` bytes of UTF-8 (three bytes a syllable).
std::string korean(size_t bytes)
{
    static const std::string syllables[] = {"가", "나", "다", "라", "마", "바", "사", "아", "자", "차"};
    std::string text;
    for (size_t i = 0; text.size() + 3 <= bytes; ++i)
        text += syllables[i % 10];
    return text;
}

// The longest order the service's own field limits allow, every text field in Korean: escaped the
// desk's way it is twice the form size the HTTP layer takes by itself.
DevServer::Form longKoreanOrder(const Row &shop, const std::string &somNo, size_t textBytes, size_t memoBytes)
{
    DevServer::Form form = orderForm(shop, somNo);
    for (const devserver::OrderRecord::Param &p : devserver::OrderRecord::orderParams()) {
        const std::string name = "param" + std::to_string(p.number);
        if (p.kind == devserver::OrderRecord::Kind::Text && p.number != 5 && p.number != 6)
            setField(form, name, korean(textBytes));
        else if (p.kind == devserver::OrderRecord::Kind::Memo)
            setField(form, name, korean(memoBytes));
    }
    return form;
}

std::string commandBody(const DevServer &server, const std::string &name, const DevServer::Form &params)
{
    DevServer::Form form{{"key1", name}, {"key2", server.requestKey()}};
    form.insert(form.end(), params.begin(), params.end());
    return DevServer::encodeForm(form);
}

TEST_F(DevServerAbuse, LongestKoreanOrderIsRegisteredWhole)
{
    const Row shop = anyShop(server());
    ASSERT_FALSE(shop.empty());
    const std::string somNo = nextOrderNumber();
    const DevServer::Form form =
        longKoreanOrder(shop, somNo, devserver::OrderRecord::kMaxText, devserver::OrderRecord::kMaxMemo);
    const std::string body = commandBody(server(), "ordermasteradd", form);
    ASSERT_GT(body.size(), 12u * 1024) << "the form must be well past the HTTP layer's 8 KiB";

    const auto added = server().post(DevServer::kEditPath, body);
    ASSERT_EQ(added.status, 200);
    ASSERT_TRUE(added.wellFormed) << added.body;
    EXPECT_TRUE(added.succeeded()) << added.returnmsg;

    const auto info = server().command("ordermasterinfo", orderKeyForm(shop, somNo));
    ASSERT_EQ(info.rows.size(), 1u) << info.returnmsg;
    EXPECT_EQ(info.rows[0].at("memo1"), korean(devserver::OrderRecord::kMaxMemo));
    EXPECT_EQ(info.rows[0].at("end_addr1"), korean(devserver::OrderRecord::kMaxText));
}

// Bodies the service refuses still get its own JSON, and for the reason it has: a field over its limit
// is named, only a body far past any order is too large.
struct OversizeCase
{
    const char *name;
    size_t textBytes;
    size_t padding; // an extra field of this many escaped bytes
    int status;
    const char *returnmsgStart;
};

class OversizeForm : public DevServerAbuse, public ::testing::WithParamInterface<OversizeCase>
{
};

TEST_P(OversizeForm, GetsTheServicesAnswer)
{
    const OversizeCase &c = GetParam();
    const Row shop = anyShop(server());
    DevServer::Form form =
        longKoreanOrder(shop, nextOrderNumber(), c.textBytes, devserver::OrderRecord::kMaxMemo);
    if (c.padding)
        form.emplace_back("note", std::string(c.padding, 'x'));
    const std::string body = commandBody(server(), "ordermasteradd", form);
    ASSERT_GT(body.size(), 20u * 1024);
    const auto reply = server().post(DevServer::kEditPath, body);
    EXPECT_EQ(reply.status, c.status);
    ASSERT_TRUE(reply.wellFormed) << reply.body;
    EXPECT_FALSE(reply.succeeded());
    EXPECT_EQ(reply.returnmsg.rfind(c.returnmsgStart, 0), 0u) << reply.returnmsg;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OversizeForm,
    ::testing::Values(
        // 20 KiB and more of Korean: the text fields over their limit are what is refused.
        OversizeCase{"KoreanFieldsOverTheirLimit", devserver::OrderRecord::kMaxText + 150, 0, 200,
                     "값이 올바르지 않습니다: param"},
        OversizeCase{"FarPastAnyOrder", devserver::OrderRecord::kMaxText, 300 * 1024, 413,
                     "요청이 너무 큽니다."}),
    [](const auto &info) { return std::string(info.param.name); });

// Many desks at once, each on a connection it keeps: every request is answered, none fails.
TEST_F(DevServerAbuse, TwentyClientsAreAllAnswered)
{
    constexpr int kClients = 20;
    constexpr int kRequestsEach = 30;
    const std::string body = commandBody(server(), "ordermasterlist", {{"param1", ""}, {"param3", ""}});
    std::atomic<int> answered = 0;
    std::atomic<int> failed = 0;
    std::mutex failureMutex;
    std::string firstFailure;
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            httplib::Client client("127.0.0.1", server().httpPort());
            client.set_keep_alive(true);
            client.set_read_timeout(30, 0);
            for (int n = 0; n < kRequestsEach; ++n) {
                const auto result =
                    client.Post(DevServer::kLoadPath, body, "application/x-www-form-urlencoded");
                const bool ok = result && result->status == 200 &&
                                result->body.find("\"results\":\"1\"") != std::string::npos;
                ++(ok ? answered : failed);
                if (!ok) {
                    const std::lock_guard lock(failureMutex);
                    if (firstFailure.empty()) {
                        firstFailure = result ? "HTTP " + std::to_string(result->status) + ": " + result->body
                                              : "request " + std::to_string(n) + ": " +
                                                    httplib::to_string(result.error());
                    }
                }
            }
        });
    }
    for (std::thread &t : clients)
        t.join();
    EXPECT_EQ(failed.load(), 0) << firstFailure;
    EXPECT_EQ(answered.load(), kClients * kRequestsEach);
}

// Peers that hold connections without finishing a request: some that send nothing at all, more of
// them than the server has workers, and some that drip a request a byte at a time.
struct HoggingCase
{
    const char *name;
    int connections;
    bool drip;
};

class HoggedServer : public DevServerAbuse, public ::testing::WithParamInterface<HoggingCase>
{
};

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_P(HoggedServer, StillAnswersANormalRequest)
{
    const HoggingCase &c = GetParam();
    std::vector<int> sockets;
    for (int i = 0; i < c.connections; ++i) {
        const int fd = connectTo(server().httpPort());
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
    }
    std::atomic<bool> stop = false;
    std::thread dripper([&] {
        const std::string request =
            std::string("POST ") + DevServer::kLoadPath +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n";
        for (size_t at = 0; c.drip && !stop && at < request.size(); ++at) {
            for (int fd : sockets)
                (void)::send(fd, request.data() + at, 1, MSG_NOSIGNAL);
            for (int wait = 0; wait < 10 && !stop; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    const auto reply = server().command("ordermasterlist", {{"param1", ""}, {"param3", ""}});
    stop = true;
    dripper.join();
    for (int fd : sockets)
        ::close(fd);
    EXPECT_EQ(reply.status, 200) << reply.error;
    EXPECT_TRUE(reply.succeeded()) << reply.returnmsg;
}

INSTANTIATE_TEST_SUITE_P(Peers, HoggedServer,
                         ::testing::Values(HoggingCase{"EightSlowDrips", 8, true},
                                           HoggingCase{"IdleConnectionsBeyondThePool", 80, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A server of four workers and a request deadline of 1.5 s, so that a few slow senders exhaust its pool
// and the deadline is what frees it.
class SmallPoolServer : public ::testing::Test
{
protected:
    static constexpr int kWorkers = 4;
    static constexpr auto kDeadline = std::chrono::milliseconds(1500);

    static void SetUpTestSuite()
    {
        s_server = new DevServer({QStringLiteral("--workers"), QString::number(kWorkers),
                                  QStringLiteral("--request-deadline"), QString::number(kDeadline.count())});
        s_startError = s_server->start() ? QString() : s_server->errorText();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_server && s_server->isRunning()) << s_startError.toStdString(); }
    static DevServer &server() { return *s_server; }

private:
    static inline DevServer *s_server = nullptr;
    static inline QString s_startError;
};

// Twice as many slow senders as workers, each sending a byte every 200 ms (well inside the read
// time-out, so only a deadline on the whole request can end them), plainly or inside a TLS handshake.
struct DripCase
{
    const char *name;
    DevServer::Transport transport;
};

class SlowSendersBeyondThePool : public SmallPoolServer, public ::testing::WithParamInterface<DripCase>
{
};

// The first bytes of a request that never ends: an HTTP head with an endless header, or a TLS record
// that declares 16 KiB.
std::string endlessStart(DevServer::Transport transport)
{
    if (transport == DevServer::Transport::Http)
        return std::string("POST ") + DevServer::kLoadPath +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(4000, 'a');
    return std::string("\x16\x03\x01\x40\x00", 5) + std::string(4000, '\0');
}

// True once the server has closed the socket: a read that does not wait ends the stream or fails.
bool closedByServer(int fd)
{
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

TEST_P(SlowSendersBeyondThePool, AreClosedAndANormalRequestIsAnswered)
{
    const DripCase &c = GetParam();
    const int port = c.transport == DevServer::Transport::Http ? server().httpPort() : server().httpsPort();
    std::vector<int> sockets;
    for (int i = 0; i < 2 * kWorkers; ++i) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
    }
    // Drips until the server has closed every one of them.
    const std::string request = endlessStart(c.transport);
    std::vector<bool> closed(sockets.size(), false);
    std::thread dripper([&] {
        for (size_t at = 0; at < request.size(); ++at) {
            bool anyOpen = false;
            for (size_t i = 0; i < sockets.size(); ++i) {
                closed[i] = closed[i] || closedByServer(sockets[i]);
                if (!closed[i]) {
                    anyOpen = true;
                    (void)::send(sockets[i], request.data() + at, 1, MSG_NOSIGNAL);
                }
            }
            if (!anyOpen)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    // Queued behind all of them: answered once the deadline has freed workers twice over.
    const auto reply = server().command("ordermasterlist", {{"param1", ""}, {"param3", ""}}, c.transport);
    dripper.join();
    for (int fd : sockets)
        ::close(fd);
    EXPECT_EQ(reply.status, 200) << reply.error;
    EXPECT_TRUE(reply.wellFormed) << reply.body;
    EXPECT_EQ(std::count(closed.begin(), closed.end(), true), int(sockets.size()))
        << "every slow sender is closed while it is still sending";
}

INSTANTIATE_TEST_SUITE_P(Transports, SlowSendersBeyondThePool,
                         ::testing::Values(DripCase{"Http", DevServer::Transport::Http},
                                           DripCase{"HttpsHandshake", DevServer::Transport::Https}),
                         [](const auto &info) { return std::string(info.param.name); });

// The deadline is per request: a desk that keeps its connection and sends a request every 50 ms keeps
// it well past the deadline, every request answered on the one connection.
TEST_F(SmallPoolServer, KeptConnectionOutlivesTheDeadline)
{
    const std::string body = DevServer::encodeForm(
        {{"key1", "ordermasterlist"}, {"key2", server().requestKey()}, {"param1", ""}, {"param3", ""}});
    int connections = 0;
    httplib::Client client("127.0.0.1", server().httpPort());
    client.set_keep_alive(true);
    client.set_read_timeout(30, 0);
    client.set_socket_options([&connections](socket_t) { ++connections; });
    int answered = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 2 * kDeadline) {
        const auto result = client.Post(DevServer::kLoadPath, body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        ASSERT_EQ(result->status, 200);
        ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GT(answered, 1);
    EXPECT_EQ(connections, 1) << "the server closed a kept connection that sent whole requests";
}

// A name or value echoed back is valid UTF-8 and short, whatever the caller sent.
TEST_F(DevServerAbuse, EchoedNamesAreShortValidText)
{
    const std::string envelope = "key1=" + std::string(500, 'z') + "%ED%95%9C&key2=" + server().requestKey();
    // An unknown command of 500 letters, then a field whose name is long and not UTF-8 and whose value
    // is not UTF-8 either.
    for (const std::string &body : {envelope, envelope + "&" + std::string(300, 'n') + "%FF%FE=%C3%28"}) {
        const auto reply = server().post(DevServer::kLoadPath, body);
        ASSERT_TRUE(reply.wellFormed) << reply.body;
        const QByteArray message = QByteArray::fromStdString(reply.returnmsg);
        EXPECT_EQ(QString::fromUtf8(message).toUtf8(), message) << "returnmsg is not valid UTF-8";
        EXPECT_LT(QString::fromUtf8(message).size(), 80) << reply.returnmsg;
    }
}

} // namespace
