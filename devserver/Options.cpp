#include "Options.h"

#include "AddressService.h"
#include "OrderService.h"

#include <QCommandLineParser>
#include <QDir>
#include <QHostAddress>

namespace devserver {

namespace {

// Accepts 0 because a port of 0 asks for a free one. On failure *port keeps its former value, so
// "70000" or "abc" leaves the member's default in place.
bool readPort(const QString &text, int *port)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 0 || v > 65535)
        return false;
    *port = v;
    return true;
}

} // namespace

Options::Parsed Options::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // The two limits are filled in from the constants of the services, so the help text follows
    // when they change.
    parser.setApplicationDescription(
        QStringLiteral(
            "Local stand-in for the services of the desk: the order service on HTTP and HTTPS, and the\n"
            "manager server. On start it prints key=value lines (http_port, https_port, manager_port,\n"
            "ca_file, data_dir) and then \"ready\". SIGINT or SIGTERM stops it.\n"
            "\"desk_devserver ring --port N [NUMBER]\" rings a desk as the telephone system does (ring "
            "--help).\n"
            "\n"
            "Limits, as the real services have them:\n"
            "  completelist answers with the newest %1 finished orders (by completion time; see\n"
            "  --completelist-most) and says so in returnmsg when more match; narrow the word or the\n"
            "  days to see older ones.\n"
            "  The address search refuses a query of more than %2 words (errorCode E0010).")
            .arg(OrderService::kCompletedListMost)
            .arg(AddressService::kMaxWords));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    // The defaults given to the parser win over those in the header, because parse() reads these
    // values whether or not the option was given. A changed default has to be changed in both
    // places, and in the help text.
    const QCommandLineOption data(
        QStringLiteral("data"), QStringLiteral("Data folder, made when missing (default ./devserver-data)."),
        QStringLiteral("DIR"), QStringLiteral("devserver-data"));
    const QCommandLineOption host(QStringLiteral("host"),
                                  QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                  QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption http(
        QStringLiteral("http-port"),
        QStringLiteral("Port of the order service on HTTP; 0 picks a free one (default)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption https(
        QStringLiteral("https-port"),
        QStringLiteral("Port of the order service on HTTPS; 0 picks a free one (default)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption manager(
        QStringLiteral("manager-port"),
        QStringLiteral("Port of the manager server; 0 picks a free one (default)."), QStringLiteral("N"),
        QStringLiteral("0"));
    const QCommandLineOption managerForDesks(
        QStringLiteral("manager-port-for-desks"),
        QStringLiteral("Manager port told to desks at sign-in, where a forwarder stands between them and the "
                       "manager server (default: the port it listens on)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption cert(
        QStringLiteral("tls-cert"),
        QStringLiteral("PEM certificate for HTTPS (with --tls-key). Without it a test CA "
                       "and a localhost certificate are made in DIR/tls; ca_file then "
                       "names the CA, otherwise it is empty."),
        QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("tls-key"), QStringLiteral("PEM private key of --tls-cert."),
                                 QStringLiteral("FILE"));
    // This has no parser default; the number in the header stands unless the option is given.
    const QCommandLineOption addend(
        QStringLiteral("request-key-addend"),
        QStringLiteral("Addend of the request key, the same as the desk's setting."), QStringLiteral("N"));
    const QCommandLineOption workersOption(
        QStringLiteral("workers"),
        QStringLiteral("Workers serving connections on each port of the order service, 1 to 1024 (default "
                       "64)."),
        QStringLiteral("N"), QStringLiteral("64"));
    const QCommandLineOption deadline(
        QStringLiteral("request-deadline"),
        QStringLiteral("Milliseconds a connection has to deliver a whole request (with the TLS handshake) "
                       "before it is closed, 100 to 600000 (default 10000)."),
        QStringLiteral("MS"), QStringLiteral("10000"));
    // The default shown in the help and the one applied come from the same constant.
    const QCommandLineOption completedMost(
        QStringLiteral("completelist-most"),
        QStringLiteral("Most finished orders one completelist answer carries, the newest by completion, "
                       "1 to 1000000 (default %1).")
            .arg(OrderService::kCompletedListMost),
        QStringLiteral("N"), QString::number(OrderService::kCompletedListMost));
    const QCommandLineOption simulateOption(
        QStringLiteral("simulate"),
        QStringLiteral("Move orders through their states and add orders now and then, telling the manager "
                       "clients (off by default)."));
    const QCommandLineOption interval(
        QStringLiteral("simulate-interval"),
        QStringLiteral("Milliseconds between two simulator steps (default 3000)."), QStringLiteral("MS"),
        QStringLiteral("3000"));
    const QCommandLineOption seed(
        QStringLiteral("seed"),
        QStringLiteral("Start the simulator's random choices from N (0 to 4294967295), so that the same "
                       "data folder sees the same run of changes (default: a new start each run)."),
        QStringLiteral("N"));
    // An option left out of this list would be rejected as unknown by the parser, even though its
    // object exists above.
    parser.addOptions({help, data, host, http, https, manager, managerForDesks, cert, key, addend,
                       workersOption, deadline, completedMost, simulateOption, interval, seed});

    // parse() reports a failure back, where process() would print the message and exit by itself.
    // Unknown options and missing values end here, before any member is changed, and they win over
    // --help on the same line.
    if (!parser.parse(arguments))
        return {Outcome::Error, parser.errorText()};
    if (parser.isSet(help))
        return {Outcome::Help, parser.helpText()};
    // No option takes a bare word, so a stray one is refused rather than ignored; a mistyped "-
    // -workers 8" would otherwise run with the defaults.
    if (!parser.positionalArguments().isEmpty())
        return {Outcome::Error,
                QStringLiteral("unexpected argument: ") + parser.positionalArguments().first()};

    // An explicitly empty folder would resolve to the current directory in QDir and scatter data
    // there.
    if (parser.value(data).isEmpty())
        return {Outcome::Error, QStringLiteral("--data needs a folder")};
    // Made absolute at once, so a later change of the working directory does not move the data
    // folder.
    dataDir = QDir(parser.value(data)).absolutePath();

    // The local option object hides the member of the same name, hence this-> here and below.
    this->host = parser.value(host);
    if (this->host != u"localhost" && QHostAddress(this->host).isNull())
        return {Outcome::Error, QStringLiteral("--host must be an IP address or localhost: ") + this->host};
    // From here on the host is a literal IP address. The order service hands it to desks as the
    // manager's host, except for a wildcard address, which it replaces with the address the desk
    // connected to.
    if (this->host == u"localhost")
        this->host = QStringLiteral("127.0.0.1");

    if (!readPort(parser.value(http), &httpPort))
        return {Outcome::Error, QStringLiteral("--http-port must be 0 to 65535: ") + parser.value(http)};
    if (!readPort(parser.value(https), &httpsPort))
        return {Outcome::Error, QStringLiteral("--https-port must be 0 to 65535: ") + parser.value(https)};
    if (!readPort(parser.value(manager), &managerPort))
        return {Outcome::Error,
                QStringLiteral("--manager-port must be 0 to 65535: ") + parser.value(manager)};

    // Here 0 does not mean a free port but that desks are told the port the manager server listens
    // on.
    if (!readPort(parser.value(managerForDesks), &managerPortForDesks))
        return {Outcome::Error, QStringLiteral("--manager-port-for-desks must be 0 to 65535: ") +
                                    parser.value(managerForDesks)};

    tlsCert = parser.value(cert);
    tlsKey = parser.value(key);
    // Either both are empty, which leads to the generated test certificate, or both are given. An
    // empty value such as "--tls-cert=" counts as not given.
    if (tlsCert.isEmpty() != tlsKey.isEmpty())
        return {Outcome::Error, QStringLiteral("--tls-cert and --tls-key go together")};

    if (parser.isSet(addend)) {
        bool ok = false;
        requestKeyAddend = parser.value(addend).toLongLong(&ok);
        // The service adds this to a date written as a number, such as 20250131, and refuses keys
        // longer than 18 digits. The upper bound keeps the sum at 16 digits, far from that limit
        // and from overflow.
        if (!ok || requestKeyAddend < 0 || requestKeyAddend > 1'000'000'000'000'000LL)
            return {Outcome::Error, QStringLiteral("--request-key-addend must be a non-negative integer")};
    }

    bool ok = false;
    // toInt() gives 0 on bad text and sets ok anew on each call, so one flag serves the checks
    // that follow, as long as each is tested before the next conversion.
    workers = parser.value(workersOption).toInt(&ok);
    if (!ok || workers < 1 || workers > 1024)
        return {Outcome::Error, QStringLiteral("--workers must be 1 to 1024")};
    requestDeadlineMs = parser.value(deadline).toInt(&ok);
    if (!ok || requestDeadlineMs < 100 || requestDeadlineMs > 600'000)
        return {Outcome::Error, QStringLiteral("--request-deadline must be 100 to 600000 milliseconds")};

    completedListMost = parser.value(completedMost).toInt(&ok);
    if (!ok || completedListMost < 1 || completedListMost > 1'000'000)
        return {Outcome::Error, QStringLiteral("--completelist-most must be 1 to 1000000")};

    simulate = parser.isSet(simulateOption);
    // Checked even when the simulator is off, so a bad interval is reported either way.
    simulateIntervalMs = parser.value(interval).toInt(&ok);
    if (!ok || simulateIntervalMs < 50 || simulateIntervalMs > 3'600'000)
        return {Outcome::Error, QStringLiteral("--simulate-interval must be 50 to 3600000 milliseconds")};
    if (parser.isSet(seed)) {
        // Read as 64 bits and then compared, so 4294967296 is refused instead of wrapping to 0 in
        // the cast below.
        const qulonglong n = parser.value(seed).toULongLong(&ok);
        if (!ok || n > 0xffffffffULL)
            return {Outcome::Error, QStringLiteral("--seed must be 0 to 4294967295")};
        // Set only when the option was given; an empty optional is what makes each run differ, and
        // a seed of 0 is still a seed.
        simulateSeed = static_cast<std::uint32_t>(n);
    }
    // An empty Parsed carries Outcome::Run and no message.
    return {};
}

} // namespace devserver
