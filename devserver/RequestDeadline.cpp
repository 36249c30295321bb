#include "RequestDeadline.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace devserver {

namespace RequestDeadline {

namespace {

using namespace std::chrono;

// The wait between two requests looks at the listening socket this often, so that a stopping server
// does not wait for every idle connection's keep-alive time.
constexpr milliseconds kStopCheck{100};

// Waits until the socket is ready for `events` or `until` passes. False on time-out or error.
bool waitFor(socket_t sock, short events, Clock::time_point until)
{
    for (;;) {
        const auto left = duration_cast<milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{sock, events, 0};
        const int n = ::poll(&p, 1, int(std::min<milliseconds::rep>(left.count(), 60'000)));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// What an OpenSSL call that did not succeed asks for: a wait for reading, for writing, or nothing
// (the connection is done).
short tlsWants(SSL *ssl, int result)
{
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return POLLIN;
    case SSL_ERROR_WANT_WRITE:
        return POLLOUT;
    default:
        return 0;
    }
}

void ipAndPort(const sockaddr_storage &address, std::string &ip, int &port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto &a = reinterpret_cast<const sockaddr_in &>(address);
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        port = ntohs(a.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto &a = reinterpret_cast<const sockaddr_in6 &>(address);
        ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        port = ntohs(a.sin6_port);
    }
    ip = text;
}

// A connection's stream for the HTTP layer, plain or TLS, on a non-blocking socket. Every read ends at
// the request's deadline besides the read time-out; writes have the write time-out only.
class DeadlineStream final : public httplib::Stream
{
public:
    DeadlineStream(socket_t sock, SSL *ssl, const Limits &limits) : m_sock(sock), m_ssl(ssl), m_limits(limits)
    {}

    void startRequest(Clock::time_point deadline) { m_deadline = deadline; }

    // Bytes of the next request that have arrived already and wait here or inside TLS.
    bool hasWaitingBytes() const { return m_at < m_end || (m_ssl && SSL_pending(m_ssl) > 0); }

    bool is_readable() const override { return hasWaitingBytes() || waitFor(m_sock, POLLIN, readLimit()); }

    bool is_writable() const override
    {
        return waitFor(m_sock, POLLOUT, Clock::now() + m_limits.writeTimeout);
    }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_at == m_end) {
            const ssize_t n = fill();
            if (n <= 0)
                return n;
        }
        const size_t n = std::min(size, m_end - m_at);
        std::memcpy(ptr, m_buffer.data() + m_at, n);
        m_at += n;
        return ssize_t(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        const Clock::time_point until = Clock::now() + m_limits.writeTimeout;
        for (;;) {
            short wants = POLLOUT;
            if (m_ssl) {
                const int n = SSL_write(m_ssl, ptr, int(std::min<size_t>(size, 1 << 30)));
                if (n > 0)
                    return n;
                wants = tlsWants(m_ssl, n);
            } else {
                const ssize_t n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
                if (n >= 0)
                    return n;
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    wants = 0;
            }
            if (!wants || !waitFor(m_sock, wants, until))
                return -1;
        }
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(m_sock, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            ipAndPort(address, ip, port);
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(m_sock, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            ipAndPort(address, ip, port);
    }

    socket_t socket() const override { return m_sock; }

private:
    // The end of the next wait for bytes of the request: the read time-out or the deadline, whichever
    // comes first.
    Clock::time_point readLimit() const { return std::min(Clock::now() + m_limits.readTimeout, m_deadline); }

    // Reads what has arrived into the buffer: its size, 0 at the peer's end, -1 on an error, a time-out
    // or a missed deadline.
    ssize_t fill()
    {
        m_at = m_end = 0;
        for (;;) {
            if (Clock::now() >= m_deadline)
                return -1;
            short wants = POLLIN;
            if (m_ssl) {
                const int n = SSL_read(m_ssl, m_buffer.data(), int(m_buffer.size()));
                if (n > 0) {
                    m_end = size_t(n);
                    return n;
                }
                if (SSL_get_error(m_ssl, n) == SSL_ERROR_ZERO_RETURN)
                    return 0;
                wants = tlsWants(m_ssl, n);
            } else {
                const ssize_t n = ::recv(m_sock, m_buffer.data(), m_buffer.size(), 0);
                if (n >= 0) {
                    m_end = size_t(n);
                    return n;
                }
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    wants = 0;
            }
            if (!wants || !waitFor(m_sock, wants, readLimit()))
                return -1;
        }
    }

    const socket_t m_sock;
    SSL *const m_ssl;
    const Limits &m_limits;
    Clock::time_point m_deadline;
    std::array<char, CPPHTTPLIB_RECV_BUFSIZ> m_buffer{};
    size_t m_at = 0;
    size_t m_end = 0;
};

// Waits for the first bytes of the next request on a kept connection: false when the connection stays
// idle past the keep-alive time or the server stops meanwhile.
bool nextRequestArrives(const DeadlineStream &stream, socket_t sock, const std::atomic<socket_t> &listening,
                        milliseconds keepAlive)
{
    if (stream.hasWaitingBytes())
        return true;
    const Clock::time_point until = Clock::now() + keepAlive;
    while (listening != INVALID_SOCKET) {
        const Clock::time_point now = Clock::now();
        if (now >= until)
            return false;
        if (waitFor(sock, POLLIN, std::min(until, now + kStopCheck)))
            return true;
    }
    return false;
}

void closeConnection(socket_t sock, SSL *ssl, bool graceful)
{
    if (ssl) {
        // One try at the closing alert; a peer that is gone or slow is not waited for.
        if (graceful)
            SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

// The HTTP layer writes a reply's head and its body separately. With Nagle's rule the body then waits
// for the peer to acknowledge the head, and a peer that delays its acknowledgement (every desk does,
// for up to 40 or 200 ms) makes each request after the first on a kept connection that slow.
void sendAtOnce(socket_t sock)
{
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool setNonBlocking(socket_t sock)
{
    const int flags = ::fcntl(sock, F_GETFL, 0);
    return flags >= 0 && ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

SSL *acceptTls(socket_t sock, SSL_CTX *context, Clock::time_point deadline, const Limits &limits)
{
    if (!context || !setNonBlocking(sock))
        return nullptr;
    sendAtOnce(sock);
    SSL *ssl = SSL_new(context);
    if (!ssl)
        return nullptr;
    if (SSL_set_fd(ssl, sock) == 1) {
        for (;;) {
            const int result = SSL_accept(ssl);
            if (result == 1)
                return ssl;
            const short wants = tlsWants(ssl, result);
            if (!wants || !waitFor(sock, wants, std::min(Clock::now() + limits.readTimeout, deadline)))
                break;
        }
    }
    SSL_free(ssl);
    return nullptr;
}

void drop(socket_t sock)
{
    closeConnection(sock, nullptr, false);
}

bool serve(socket_t sock, SSL *ssl, const std::atomic<socket_t> &listening, Clock::time_point start,
           const Limits &limits, const ProcessRequest &process)
{
    if (!setNonBlocking(sock)) {
        closeConnection(sock, ssl, false);
        return false;
    }
    sendAtOnce(sock);
    DeadlineStream stream(sock, ssl, limits);
    // The first request counts from the start (with the handshake), each later one from its first bytes.
    stream.startRequest(start + limits.deadline);
    const size_t most = std::max<size_t>(limits.keepAliveMaxCount, 1);
    bool served = false;
    for (size_t n = 0; n < most; ++n) {
        if (!nextRequestArrives(stream, sock, listening, limits.keepAlive))
            break;
        if (n > 0)
            stream.startRequest(Clock::now() + limits.deadline);
        bool connectionClosed = false;
        served = process(stream, n + 1 == most, connectionClosed);
        if (!served || connectionClosed)
            break;
    }
    closeConnection(sock, ssl, served);
    return served;
}

} // namespace RequestDeadline

} // namespace devserver
