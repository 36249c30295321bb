#pragma once

#include <httplib.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace devserver {

// A whole-request deadline for the HTTP layer. cpp-httplib bounds each read but not a whole request, so
// a peer dripping one byte every few seconds keeps its worker as long as it likes, and enough of them
// starve the server. DeadlineServer serves each connection on a stream whose reads also end at a
// deadline: a request (for HTTPS, with its handshake) not whole by then ends the connection. The deadline
// runs from the moment a worker takes the connection up, and for a later request on a kept connection
// from its first bytes; the reply's writing and the wait between requests have their own time-outs.
namespace RequestDeadline {

using Clock = std::chrono::steady_clock;

// The server's limits as the HTTP layer holds them.
struct Limits
{
    std::chrono::milliseconds deadline;
    std::chrono::milliseconds keepAlive;
    size_t keepAliveMaxCount = 1;
    std::chrono::microseconds readTimeout;
    std::chrono::microseconds writeTimeout;
};

// One request of the connection on the given stream: the HTTP layer's own processing.
using ProcessRequest =
    std::function<bool(httplib::Stream &stream, bool closeConnection, bool &connectionClosed)>;

// The TLS handshake of a connection under the deadline; null when it fails or does not end in time.
SSL *acceptTls(socket_t sock, SSL_CTX *context, Clock::time_point deadline, const Limits &limits);

// Serves the connection's requests, each reply sent without waiting for the peer's acknowledgement of
// what went before (TCP_NODELAY), until the peer closes it, it stays idle past the keep-alive time,
// it has served the most requests a connection may carry, a request misses its deadline, or the
// server stops (its listening socket becomes invalid). Then closes it. `ssl` may be null (plain HTTP);
// it is freed here.
bool serve(socket_t sock, SSL *ssl, const std::atomic<socket_t> &listening, Clock::time_point start,
           const Limits &limits, const ProcessRequest &process);

// Closes a connection that is not served (its handshake failed).
void drop(socket_t sock);

} // namespace RequestDeadline

// httplib::Server or httplib::SSLServer, each connection served under a whole-request deadline.
template <class Base> class DeadlineServer : public Base
{
public:
    template <class... Args>
    explicit DeadlineServer(std::chrono::milliseconds deadline, Args &&...args)
        : Base(std::forward<Args>(args)...), m_deadline(deadline)
    {
        // On the listening socket too, so a connection has it from its accept on; serve() sets it on
        // each connection as well (see there).
        this->set_tcp_nodelay(true);
    }

    // Binds like the HTTP layer, then lets the system queue as many connections as it allows instead of
    // the layer's five: many desks connecting at once otherwise overflow the queue, and a connection
    // the system dropped from it ends in a failed read on the desk's side. -1 when the bind fails.
    int bindWideQueue(const std::string &host, int port)
    {
        const int bound =
            port == 0 ? this->bind_to_any_port(host) : (this->bind_to_port(host, port) ? port : -1);
        if (bound > 0)
            ::listen(this->svr_sock_, SOMAXCONN);
        return bound;
    }

private:
    // The HTTP layer hands each accepted connection to this on a worker.
    bool process_and_close_socket(socket_t sock) override
    {
        using namespace std::chrono;
        const RequestDeadline::Clock::time_point start = RequestDeadline::Clock::now();
        const RequestDeadline::Limits limits{
            m_deadline, seconds(this->keep_alive_timeout_sec_), this->keep_alive_max_count_,
            seconds(this->read_timeout_sec_) + microseconds(this->read_timeout_usec_),
            seconds(this->write_timeout_sec_) + microseconds(this->write_timeout_usec_)};
        SSL *ssl = nullptr;
        if constexpr (std::is_base_of_v<httplib::SSLServer, Base>) {
            ssl = RequestDeadline::acceptTls(sock, this->ssl_context(), start + m_deadline, limits);
            if (!ssl) {
                RequestDeadline::drop(sock);
                return false;
            }
        }
        return RequestDeadline::serve(
            sock, ssl, this->svr_sock_, start, limits,
            [this, ssl](httplib::Stream &stream, bool closeConnection, bool &connectionClosed) {
                return this->process_request(stream, closeConnection, connectionClosed,
                                             [ssl](httplib::Request &request) { request.ssl = ssl; });
            });
    }

    const std::chrono::milliseconds m_deadline;
};

} // namespace devserver
