// 100 sequential requests on one kept connection to the real desk_devserver, the way a desk's post
// client reuses its connection: the time of each request, the first apart from the rest. A server that
// writes a reply's head and body separately with Nagle's rule on makes every request after the first
// wait for the client's delayed acknowledgement (about 40 ms on Linux); with TCP_NODELAY each takes what
// the work takes.
//
// Two clients: one that writes each request whole in one call, and one that writes the head and then the
// body without TCP_NODELAY, as an HTTP client that sends them apart does; the second shows the same wait
// on the client's side of the connection.

#include "support/DevServer.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRequests = 100;

// One devserver for both runs, started by main().
DevServer *g_server = nullptr;

using Clock = std::chrono::steady_clock;

class Connection
{
public:
    Connection(int port, bool noDelay)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = noDelay ? 1 : 0;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_open = ::connect(m_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
    }
    ~Connection() { ::close(m_fd); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool sendAll(const std::string &bytes)
    {
        for (size_t at = 0; m_open && at < bytes.size();) {
            const ssize_t n = ::send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                m_open = false;
            else
                at += size_t(n);
        }
        return m_open;
    }

    // One whole reply: the head, then as many body bytes as its Content-Length says. False when the
    // connection ends first or the status is not 200.
    bool readReply()
    {
        size_t headEnd;
        while ((headEnd = m_buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!fill())
                return false;
        }
        const std::string head = m_buffer.substr(0, headEnd);
        const size_t lengthAt = head.find("Content-Length: ");
        const size_t length =
            lengthAt == std::string::npos ? 0 : std::strtoull(head.c_str() + lengthAt + 16, nullptr, 10);
        while (m_buffer.size() < headEnd + 4 + length) {
            if (!fill())
                return false;
        }
        m_buffer.erase(0, headEnd + 4 + length);
        return head.compare(0, 12, "HTTP/1.1 200") == 0;
    }

    bool open() const { return m_open; }

private:
    bool fill()
    {
        char chunk[16384];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return m_open = false;
        m_buffer.append(chunk, size_t(n));
        return true;
    }

    int m_fd = -1;
    bool m_open = false;
    std::string m_buffer;
};

double percentile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(q * double(values.size())))];
}

// range(0): 0 = each request in one write; 1 = head, then body, the client without TCP_NODELAY.
void BM_KeptConnection(benchmark::State &state)
{
    const bool split = state.range(0) == 1;
    DevServer *const server = g_server;
    if (!server->isRunning()) {
        state.SkipWithError(server->errorText().toStdString().c_str());
        return;
    }
    // A small read of the order service: the one-order lookup of an order that does not exist.
    const std::string body = DevServer::encodeForm({{"key1", "ordermasterinfo"},
                                                    {"key2", server->requestKey()},
                                                    {"param1", "S00000"},
                                                    {"param2", "000000000000"},
                                                    {"param3", "C0000"}});
    const std::string head = std::string("POST ") + DevServer::kLoadPath +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";

    std::vector<double> first, later;
    int failures = 0;
    for (auto _ : state) {
        Connection connection(server->httpPort(), !split);
        for (int i = 0; i < kRequests; ++i) {
            const Clock::time_point sent = Clock::now();
            const bool ok = split ? connection.sendAll(head) && connection.sendAll(body)
                                  : connection.sendAll(head + body);
            if (!ok || !connection.readReply()) {
                ++failures;
                break;
            }
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            (i == 0 ? first : later).push_back(ms);
        }
    }
    state.counters["first_ms"] = percentile(first, 0.5);
    state.counters["later_p50_ms"] = percentile(later, 0.5);
    state.counters["later_p90_ms"] = percentile(later, 0.9);
    double total = 0;
    for (double ms : first)
        total += ms;
    for (double ms : later)
        total += ms;
    const size_t count = first.size() + later.size();
    state.counters["mean_ms"] = count ? total / double(count) : 0.0;
    state.counters["failures"] = failures;
}

BENCHMARK(BM_KeptConnection)
    ->ArgName("head_then_body")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    DevServer server;
    server.start();
    g_server = &server;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
