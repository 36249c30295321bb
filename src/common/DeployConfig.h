#pragma once

#include <QString>

// The deployment settings, read once at start from "desk_agent.deploy.ini" beside the executable.
// None of these values is ever logged or shown.
struct DeployConfig
{
    QString orderServer;         // [order] server
    int orderPort = 80;          // [order] port: the plain-HTTP port of the order service
    int orderTlsPort = 443;      // [order] tls_port: the port of "companyload"
    qint64 requestKeyAddend = 0; // [order] request_key_addend
    QString codecPassword;       // [codec] password
    QString jusoServer;          // [juso] server, host or host:port
    QString jusoApiKey;          // [juso] key
    QString geocodeServer;       // [geocode] server, host or host:port
    QString daumMapKey;          // [geocode] key
    QString safeNumberServer;    // [safenumber] server
    int safeNumberPort = 8088;   // [safenumber] port
    QString updateControlUrl;    // [update] control_url
    QString updatePublicKey;     // [update] public_key
    QString tlsCaFile;           // [tls] ca_file, resolved against the program folder
    int callPort = 0;            // [call] port: where the telephone system rings the desk; 0: no calls
    QString callExtension;       // [call] extension: this desk's telephone; empty: unknown
    int riderWaitMinutes = 10;   // [alerts] rider_wait_minutes: an order without a rider for longer is listed

    static QString fileName() { return QStringLiteral("desk_agent.deploy.ini"); }
    // Reads the file; throws DeskError naming the file's full path when it is missing or unreadable.
    static DeployConfig load(const QString &path);

    // The settings the program runs with.
    static const DeployConfig &current();
    static void setCurrent(const DeployConfig &config);
};
