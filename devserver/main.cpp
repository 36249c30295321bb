#include "AddressBook.h"
#include "AddressService.h"
#include "ManagerServer.h"
#include "Options.h"
#include "OrderService.h"
#include "OrderStore.h"
#include "SafeNumberService.h"
#include "Simulator.h"
#include "StopSignals.h"
#include "TlsFiles.h"
#include "UpdateSite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The facts a starter reads, one "key=value" line each, flushed at once because stdout is a pipe.
void announce(const char *key, const QString &value)
{
    std::printf("%s=%s\n", key, value.toLocal8Bit().constData());
    std::fflush(stdout);
}

int run(const Options &options, const UpdateSite::PublishRequest &publish)
{
    // Taken first, so a stop asked for while the data is being prepared ends the run cleanly as soon as
    // the event loop starts.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, qApp, &QCoreApplication::quit);

    if (!QDir().mkpath(options.dataDir)) {
        std::fprintf(stderr, "desk_devserver: cannot make the data folder %s\n", qPrintable(options.dataDir));
        return kExitFailure;
    }
    const std::string databasePath =
        QDir(options.dataDir).absoluteFilePath(QStringLiteral("devserver.sqlite3")).toStdString();

    // One connection for the HTTP threads (behind the store's mutex), one for this thread.
    auto httpStore = std::make_unique<OrderStore>(databasePath);
    httpStore->prepare(QDateTime::currentDateTime());
    auto localStore = std::make_unique<OrderStore>(databasePath);

    TlsFiles tls;
    if (options.tlsCert.isEmpty()) {
        tls = TlsFiles::ensure(options.dataDir, options.host);
    } else {
        tls.certFile = QDir(options.tlsCert).absolutePath();
        tls.keyFile = QDir(options.tlsKey).absolutePath();
    }

    ManagerServer manager(*localStore);
    if (!manager.listen(QHostAddress(options.host), quint16(options.managerPort))) {
        std::fprintf(stderr, "desk_devserver: cannot listen on %s port %d (manager): %s\n",
                     qPrintable(options.host), options.managerPort, qPrintable(manager.errorString()));
        return kExitFailure;
    }

    OrderService::Config config;
    config.host = options.host.toStdString();
    config.httpPort = options.httpPort;
    config.httpsPort = options.httpsPort;
    config.certFile = tls.certFile.toStdString();
    config.keyFile = tls.keyFile.toStdString();
    config.requestKeyAddend = options.requestKeyAddend;
    config.workers = options.workers;
    config.requestDeadline = std::chrono::milliseconds(options.requestDeadlineMs);
    config.completedListMost = options.completedListMost;
    OrderService service(*httpStore, config);
    std::string error;
    if (!service.bind(&error)) {
        std::fprintf(stderr, "desk_devserver: %s\n", error.c_str());
        return kExitFailure;
    }
    service.setManagerPort(options.managerPortForDesks ? options.managerPortForDesks : manager.port());
    SafeNumberService safeNumbers(databasePath);
    safeNumbers.route(service.httpServer());

    // The address search and the geocoding share the order service's ports. Their address set is the
    // same for every data folder; it sits beside the program (in the data folder when that is not
    // writable) and is made in the background the first time, the first request waiting for it.
    const QString addressFile = QStringLiteral("desk_devserver_addresses.sqlite3");
    const QFileInfo programDir(QCoreApplication::applicationDirPath());
    AddressBook addressBook(
        (programDir.isWritable() ? QDir(programDir.absoluteFilePath()) : QDir(options.dataDir))
            .absoluteFilePath(addressFile)
            .toStdString());
    AddressService addressService(addressBook);
    addressService.registerOn(service.httpServer(), service.httpsServer());

    // Off unless asked for, so that tests see only the notices they cause.
    Simulator simulator(*localStore, manager, options.simulateIntervalMs, options.simulateSeed);
    if (options.simulate)
        simulator.start();

    // The desk's update site on a port of its own, offering the program given with --publish.
    UpdateSite updateSite(options.dataDir);
    QString publishError;
    if (!publish.file.isEmpty() && !updateSite.publish(publish.file, publish.version, &publishError)) {
        std::fprintf(stderr, "desk_devserver: %s\n", qPrintable(publishError));
        return kExitFailure;
    }
    if (!updateSite.listen(config.host)) {
        std::fprintf(stderr, "desk_devserver: cannot listen on %s (update site)\n", qPrintable(options.host));
        return kExitFailure;
    }

    service.start();

    announce("http_port", QString::number(service.httpPort()));
    announce("https_port", QString::number(service.httpsPort()));
    announce("manager_port", QString::number(manager.port()));
    announce("ca_file", tls.caFile);
    announce("data_dir", options.dataDir);
    announce("update_public_key", updateSite.publicKeyBase64());
    announce("update_url", QStringLiteral("http://%1:%2%3")
                               .arg(options.host)
                               .arg(updateSite.port())
                               .arg(UpdateSite::controlPath()));
    std::printf("ready\n");
    std::fflush(stdout);

    QCoreApplication::exec();

    // Stop taking requests first; the stores close their connections after the last handler ended.
    service.stop();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("desk_devserver"));
    // A peer that drops its connection mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // The update site's options are taken out first; the service reads the rest.
    QStringList arguments = QCoreApplication::arguments();
    UpdateSite::PublishRequest publish;
    QString publishError;
    if (!UpdateSite::takePublishOptions(arguments, &publish, &publishError)) {
        std::fprintf(stderr, "desk_devserver: %s\nTry --help.\n", qPrintable(publishError));
        return kExitUsage;
    }
    Options options;
    const Options::Parsed parsed = options.parse(arguments);
    if (parsed.outcome == Options::Outcome::Help) {
        std::printf("%s", parsed.message.toLocal8Bit().constData());
        return 0;
    }
    if (parsed.outcome == Options::Outcome::Error) {
        std::fprintf(stderr, "desk_devserver: %s\nTry --help.\n", parsed.message.toLocal8Bit().constData());
        return kExitUsage;
    }

    try {
        return run(options, publish);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "desk_devserver: %s\n", e.what());
        return kExitFailure;
    }
}
