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

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

namespace devserver {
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
    updateSite.setCutAfter(publish.cutAfter);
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

// `desk_devserver ring --port N [NUMBER]`: the telephone system's bridge for one call. It connects to a
// desk's call port on loopback, sends one RING line and ends. Without a number it rings as a customer of
// the demo's finished orders, so the desk has a history to show.
int ring(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Rings a desk as the telephone system does: one line \"RING|<number>\" to the desk's call port on\n"
        "127.0.0.1 ([call] port of its deployment settings). Without NUMBER a demo customer who has\n"
        "ordered before calls."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The desk's call port."),
                                  QStringLiteral("N"));
    const QCommandLineOption extension(QStringLiteral("extension"),
                                       QStringLiteral("The desk's extension, sent as a third field."),
                                       QStringLiteral("EXT"));
    parser.addOptions({help, port, extension});
    parser.addPositionalArgument(QStringLiteral("NUMBER"), QStringLiteral("The caller's number."),
                                 QStringLiteral("[NUMBER]"));
    QStringList args = arguments;
    args.removeAt(1); // "ring"
    if (!parser.parse(args)) {
        std::fprintf(stderr, "desk_devserver ring: %s\n", qPrintable(parser.errorText()));
        return kExitUsage;
    }
    if (parser.isSet(help)) {
        std::printf("%s", parser.helpText().toLocal8Bit().constData());
        return 0;
    }
    bool ok = false;
    const int portNumber = parser.value(port).toInt(&ok);
    if (!ok || portNumber <= 0 || portNumber > 65535) {
        std::fprintf(stderr, "desk_devserver ring: --port must be 1 to 65535\n");
        return kExitUsage;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        std::fprintf(stderr, "desk_devserver ring: one number at most\n");
        return kExitUsage;
    }
    QString number = positional.value(0);
    if (number.isEmpty()) {
        // One of the first 4000 orders of the history: their customers have ordered three times.
        const int n = int(QRandomGenerator::global()->bounded(4000));
        number = QString::fromStdString(OrderStore::finishedHistoryTelephone(n));
    }
    QByteArray line = "RING|" + number.toUtf8();
    if (parser.isSet(extension))
        line += "|" + parser.value(extension).toUtf8();
    line += "\n";

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(portNumber));
    if (!socket.waitForConnected(5000)) {
        std::fprintf(stderr, "desk_devserver ring: no desk listens on port %d: %s\n", portNumber,
                     qPrintable(socket.errorString()));
        return kExitFailure;
    }
    socket.write(line);
    if (!socket.waitForBytesWritten(5000)) {
        std::fprintf(stderr, "desk_devserver ring: the line could not be sent: %s\n",
                     qPrintable(socket.errorString()));
        return kExitFailure;
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(2000);
    std::printf("rang %s\n", line.trimmed().constData());
    return 0;
}

} // namespace
} // namespace devserver

int main(int argc, char **argv)
{
    using namespace devserver;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("desk_devserver"));
    // A peer that drops its connection mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1 && arguments.at(1) == u"ring")
        return ring(arguments);
    // The update site's options are taken out first; the service reads the rest.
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
