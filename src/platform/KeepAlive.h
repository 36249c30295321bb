#pragma once

#include <cstdint>
#include <string>

// TCP keep-alive with our own times on a connected socket. After `idleSeconds` without traffic the
// system sends a probe, then one every `intervalSeconds`; when `probes` of them go unanswered the
// connection ends with an error, as though the peer had reset it. A dead peer or a path that dropped is
// so found in idleSeconds + probes × intervalSeconds, while a quiet connection whose peer answers stays.
//
// Windows always sends ten probes and lets a program choose only the two times, so `probes` counts
// there only as what the times were chosen for.
struct KeepAliveTimes
{
    int idleSeconds;
    int intervalSeconds;
    int probes;
};

// Turns keep-alive on for `socket`, the system's handle of a connected TCP socket (a file descriptor,
// or a SOCKET on Windows), with these times. Returns an empty text when it is on, otherwise why not,
// in a line for the support log.
std::string setKeepAlive(std::intptr_t socket, const KeepAliveTimes &times);
