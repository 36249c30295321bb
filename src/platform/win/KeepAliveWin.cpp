#include "../KeepAlive.h"

#include <winsock2.h>

#include <mstcpip.h>
#include <windows.h>

#include <string>

// SIO_KEEPALIVE_VALS turns keep-alive on with both times in milliseconds; the system's own defaults
// would notice a dead peer only after two hours. The probe count is the system's, ten.
std::string setKeepAlive(std::intptr_t socket, const KeepAliveTimes &times)
{
    const SOCKET s = static_cast<SOCKET>(socket);
    const BOOL on = TRUE;
    if (setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char *>(&on), sizeof on) != 0)
        return "keep-alive: SO_KEEPALIVE could not be set: error " + std::to_string(WSAGetLastError());
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = static_cast<ULONG>(times.idleSeconds) * 1000;
    values.keepaliveinterval = static_cast<ULONG>(times.intervalSeconds) * 1000;
    DWORD returned = 0;
    if (WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr) != 0)
        return "keep-alive: SIO_KEEPALIVE_VALS failed: error " + std::to_string(WSAGetLastError());
    return {};
}
