/*
 * Sets the keep-alive options on a POSIX socket one by one and returns the name and system error
 * of the first one refused.
 */
#include "../KeepAlive.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// Reads errno, so it must run right after the refused call.
std::string failed(const char *what)
{
    return std::string("keep-alive: ") + what + " could not be set: " + std::strerror(errno);
}

} // namespace

std::string setKeepAlive(std::intptr_t socket, const KeepAliveTimes &times)
{
    const int fd = static_cast<int>(socket);
    const int on = 1;
    // This stays on when a later option is refused, so an error text does not mean keep-alive is
    // off.
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
        return failed("SO_KEEPALIVE");
#if defined(TCP_KEEPIDLE)
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &times.idleSeconds, sizeof times.idleSeconds) != 0)
        return failed("TCP_KEEPIDLE");
#elif defined(TCP_KEEPALIVE)
    // The same time under the name macOS gives it.
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPALIVE, &times.idleSeconds, sizeof times.idleSeconds) != 0)
        return failed("TCP_KEEPALIVE");
#endif
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &times.intervalSeconds, sizeof times.intervalSeconds) !=
        0)
        return failed("TCP_KEEPINTVL");
    // With 60 s idle, 10 s between probes and 3 probes, a dead peer is found after about 90 s.
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &times.probes, sizeof times.probes) != 0)
        return failed("TCP_KEEPCNT");
    return {};
}
