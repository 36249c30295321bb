#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace devserver {

// The command line of desk_devserver.
struct Options
{
    QString dataDir;
    QString host = QStringLiteral("127.0.0.1");
    int httpPort = 0;
    int httpsPort = 0;
    int managerPort = 0;
    // The manager port told to desks at sign-in, where something stands between them and the manager
    // server (a forwarder; in tests a path that can be broken); 0 tells the port it listens on.
    int managerPortForDesks = 0;
    QString tlsCert;
    QString tlsKey;
    // The addend the desk and the service share for the request key. Not a secret of any weight: the
    // demo's settings carry the same number. It is never printed.
    std::int64_t requestKeyAddend = 20240000;
    // Workers of the order service's pool on each port, and the time a connection has to deliver a
    // whole request before it is closed. Tests make both small to exhaust the pool with a few peers.
    int workers = 64;
    int requestDeadlineMs = 10'000;
    // The most finished orders one "completelist" answer carries, the newest by completion. Benchmarks
    // that fill the desk's grid with a long list raise it.
    int completedListMost = 1000;
    bool simulate = false;
    int simulateIntervalMs = 3000;
    // The simulator's random choices start from this; without it every run differs.
    std::optional<std::uint32_t> simulateSeed;

    enum class Outcome { Run, Help, Error };
    struct Parsed
    {
        Outcome outcome = Outcome::Run;
        QString message; // the help text or the error
    };

    // Reads the arguments (the program name first). An error leaves a message for stderr.
    Parsed parse(const QStringList &arguments);
};

} // namespace devserver
