#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>

class QDateTime;

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace devserver {

class OrderStore;

// The order service on plain HTTP and on HTTPS: the two form-post paths, the eight commands and the
// JSON replies of the desk. Each server listens on a thread of its own and serves each connection on
// a worker of its pool; every reply is written after the data it reports is committed.
class OrderService
{
public:
    // "completelist" answers with the newest this many finished orders (by completion) unless told
    // otherwise, and says so in "returnmsg" when there were more, as an order service that must stay
    // responsive does: a word found in nearly every order over the whole period would otherwise send
    // megabytes.
    static constexpr int kCompletedListMost = 1000;

    // Whether "key2" is the request key of the day `now` falls on, for the shared addend.
    static bool requestKeyValid(const std::string &text, std::int64_t addend, const QDateTime &now);

    struct Config
    {
        std::string host;
        int httpPort = 0;
        int httpsPort = 0;
        std::string certFile;
        std::string keyFile;
        std::int64_t requestKeyAddend = 0;
        // Workers per server: each serves one connection at a time.
        int workers = 64;
        // A connection that has not delivered a whole request within this is closed, freeing its worker.
        std::chrono::milliseconds requestDeadline{10'000};
        int completedListMost = kCompletedListMost;
    };

    OrderService(OrderStore &store, Config config);
    ~OrderService();

    // Binds both ports (0 picks a free one); false with a message when a port or the certificate fails.
    bool bind(std::string *error);
    int httpPort() const { return m_httpPort; }
    int httpsPort() const { return m_httpsPort; }

    // The sign-in tells the desk where the manager server listens.
    void setManagerPort(int port) { m_managerPort = port; }

    // The two servers, for the other services of the demo that answer on the same ports; routes are
    // added after bind() and before start().
    httplib::Server &httpServer() { return *m_http; }
    httplib::Server &httpsServer() { return *m_https; }

    void start();
    void stop();

private:
    void configure(httplib::Server &server, bool tls);
    void handle(const httplib::Request &req, const std::multimap<std::string, std::string> &fields,
                httplib::Response &res, bool editPath, bool tls);

    OrderStore &m_store;
    Config m_config;
    std::unique_ptr<httplib::Server> m_http;
    std::unique_ptr<httplib::Server> m_https;
    std::thread m_httpThread;
    std::thread m_httpsThread;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    std::atomic<int> m_managerPort = 0;
};

} // namespace devserver
