// desk_devserver as a program: its command line, the lines it announces, its stop and its data folder.

#include "AddressService.h"
#include "DevServerTestUtil.h"
#include "Options.h"
#include "OrderService.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace devserver;

namespace {

// Runs the built program as a child process in two ways. Command lines expected to end by
// themselves go through runToEnd, which gathers the exit and both output streams in a ProgramRun;
// servers that must stay up are held by a DevServer, which starts the program, sends it requests
// and stops or kills it. A DevServer has to be started successfully before its ports, files or
// commands are used, so the tests assert on start first. Restart tests start the same object a
// second time and compare what it serves with what was noted before.
struct ProgramRun
{
    // The defaults describe a run that did not end properly, so a run cut short cannot pass the
    // check for a normal exit or for code 0.
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end; for command lines that must not start a server.
ProgramRun runToEnd(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral(DESK_DEVSERVER_PATH), arguments);
    ProgramRun r;
    // This is also false when the program could not be started at all; both that and a run of over
    // 60 seconds return the defaults.
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Waits for the killed child to be gone, so that the QProcess is not destroyed while its
        // process still runs.
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Tries a real connection over loopback for up to three seconds; the socket closes again on
// return, so nothing stays connected to the server.
bool portAccepts(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(3000);
}

// Gives the 32-byte SHA-256 of the whole content, or an empty array when the file cannot be
// opened.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

TEST(DevServerProgram, AnnouncesPortsAndFilesThenReady)
{
    DevServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const auto &lines = server.announced();
    for (const char *key : {"http_port", "https_port", "manager_port", "ca_file", "data_dir"})
        EXPECT_TRUE(lines.count(QString::fromLatin1(key))) << key;
    // A set drops duplicates, so three entries remain only if no two servers share a port.
    const std::set<int> ports{server.httpPort(), server.httpsPort(), server.managerPort()};
    EXPECT_EQ(ports.size(), 3u) << "three different ports";
    for (int port : ports) {
        EXPECT_GT(port, 0);
        EXPECT_TRUE(portAccepts(port)) << port;
    }
    EXPECT_TRUE(QFileInfo(server.caFile()).isAbsolute());
    EXPECT_TRUE(QFileInfo::exists(server.caFile()));
    // Compared as QDir rather than as text, so two spellings of the same folder count as equal.
    EXPECT_EQ(QDir(server.announced().at(QStringLiteral("data_dir"))), QDir(server.dataDir()));
    for (const auto &[key, value] : lines)
        EXPECT_FALSE(value.contains(QString::number(DevServer::kDefaultRequestKeyAddend)))
            << "nothing secret printed";
}

TEST(DevServerProgram, StopsCleanlyOnSigterm)
{
    DevServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    // An open keep-alive connection and a manager client must not hold the stop up.
    QTcpSocket manager;
    manager.connectToHost(server.host(), quint16(server.managerPort()));
    ASSERT_TRUE(manager.waitForConnected(5000));
    ASSERT_TRUE(server.command("ordermasterlist", {{"param1", ""}, {"param3", ""}}).succeeded());

    EXPECT_TRUE(server.stop(20000)) << "exit code " << server.process().exitCode();
    // On Unix, Qt reports a process ended by an unhandled signal as CrashExit. A normal exit with
    // code 0 therefore shows that the program caught the signal and finished by itself.
    EXPECT_EQ(server.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.process().exitCode(), 0);
    EXPECT_FALSE(portAccepts(server.httpPort()));
}

TEST(DevServerProgram, DataOutlivesARestart)
{
    // One object is used for both runs, because the second start has to find the data directory of
    // the first.
    DevServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const QByteArray caBefore = fileHash(server.caFile());
    const auto shop = anyShop(server);
    const std::string somNo = nextOrderNumber();
    ASSERT_TRUE(server.command("ordermasteradd", orderForm(shop, somNo)).succeeded());
    // Read after the order was added, so equal counts after the restart mean both that the new
    // order was kept and that no demo orders were added again.
    const auto boardBefore = server.command("ordermasterlist", {{"param1", ""}, {"param3", ""}});
    const size_t shopsBefore = allShops(server).size();
    ASSERT_TRUE(server.stop());

    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    EXPECT_TRUE(server.command("ordermasterinfo", orderKeyForm(shop, somNo)).succeeded());
    const auto boardAfter = server.command("ordermasterlist", {{"param1", ""}, {"param3", ""}});
    EXPECT_EQ(boardAfter.records, boardBefore.records) << "the demo data is seeded once";
    EXPECT_EQ(allShops(server).size(), shopsBefore);
    EXPECT_EQ(fileHash(server.caFile()), caBefore) << "the authority is reused";
    // The equal hash only shows that the authority's file is unchanged. A request over TLS also
    // shows that the restarted server presents a certificate this authority vouches for.
    const auto signIn = server.command("companyload", {{"param1", "demo"}, {"param2", "demo1234"}},
                                       DevServer::Transport::Https);
    EXPECT_TRUE(signIn.succeeded()) << "the reused certificate still verifies: " << signIn.error;
}

TEST(DevServerProgram, AnsweredChangesSurviveAKill)
{
    DevServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const auto shop = anyShop(server);
    std::vector<std::string> added;
    for (int i = 0; i < 5; ++i) {
        added.push_back(nextOrderNumber());
        // Each addition must be answered before the kill, since the test is about changes the
        // client was told had succeeded.
        ASSERT_TRUE(server.command("ordermasteradd", orderForm(shop, added.back())).succeeded());
    }
    ASSERT_TRUE(server.command("ordermastercancel", orderKeyForm(shop, added[0])).succeeded());
    server.kill();
    // CrashExit confirms that the program had no orderly shutdown in which it could have written
    // anything late.
    EXPECT_EQ(server.process().exitStatus(), QProcess::CrashExit);

    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    for (const std::string &somNo : added) {
        const auto info = server.command("ordermasterinfo", orderKeyForm(shop, somNo));
        // Stops the test on failure, because the next line reads the first row and needs one to be
        // there.
        ASSERT_TRUE(info.succeeded()) << somNo;
        // The order at index 0 was cancelled and must come back in state 9; the other four were
        // only added and stay in state 1.
        EXPECT_EQ(info.rows[0].at("state2"), somNo == added[0] ? "9" : "1");
    }
}

TEST(DevServerProgram, RequestKeyFollowsTheAddendOption)
{
    DevServer server({QStringLiteral("--request-key-addend"), QStringLiteral("777")});
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    // The helper makes its own keys from this addend, so it has to follow the option as the server
    // does, or its commands would be refused.
    ASSERT_EQ(server.requestKeyAddend(), 777);
    EXPECT_TRUE(server.command("shoplist", {{"param11", ""}, {"param12", ""}}).succeeded());

    // The date is written as one number before the addend is added: 5 March 2024 gives 2024 *
    // 10000 + 3 * 100 + 5 = 20240305. The LL suffix makes the sum long long instead of int.
    const std::string defaultKey =
        std::to_string(QDate::currentDate().year() * 10000LL + QDate::currentDate().month() * 100 +
                       QDate::currentDate().day() + DevServer::kDefaultRequestKeyAddend);
    // Sent with post, where the form carries its key explicitly, so that a key built on the
    // default addend can reach a server started with 777.
    const auto refused =
        server.post(DevServer::kLoadPath,
                    DevServer::encodeForm(
                        {{"key1", "shoplist"}, {"key2", defaultKey}, {"param11", ""}, {"param12", ""}}));
    EXPECT_EQ(refused.results, "0");
}

TEST(DevServerProgram, BadOptionsEndWithCodeTwo)
{
    QTemporaryDir dir;
    // A path inside the temporary directory that does not exist yet, so the check after the loop
    // can tell whether any of the runs created it.
    const QString data = dir.path() + QStringLiteral("/data");
    // Several cases sit just outside a limit: 65536 is one more than the highest port, and
    // 4294967296 is 2^32, one more than a 32-bit seed can hold. Others leave something out, such
    // as a certificate without its key.
    const QStringList cases[] = {
        {QStringLiteral("--bogus")},
        {QStringLiteral("--http-port"), QStringLiteral("x")},
        {QStringLiteral("--https-port"), QStringLiteral("70000")},
        {QStringLiteral("--manager-port"), QStringLiteral("-1")},
        {QStringLiteral("--http-port")},
        {QStringLiteral("--host"), QStringLiteral("not an address")},
        {QStringLiteral("--tls-cert"), QStringLiteral("cert.pem")},
        {QStringLiteral("--request-key-addend"), QStringLiteral("12ab")},
        {QStringLiteral("--simulate-interval"), QStringLiteral("0")},
        {QStringLiteral("--manager-port-for-desks"), QStringLiteral("65536")},
        {QStringLiteral("--workers"), QStringLiteral("0")},
        {QStringLiteral("--request-deadline"), QStringLiteral("99")},
        {QStringLiteral("--completelist-most"), QStringLiteral("0")},
        {QStringLiteral("--completelist-most"), QStringLiteral("1000001")},
        {QStringLiteral("--seed"), QStringLiteral("-1")},
        {QStringLiteral("--seed"), QStringLiteral("4294967296")},
        {QStringLiteral("--seed"), QStringLiteral("seven")},
        {QStringLiteral("stray")},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        // The case's arguments come last, so a lone --http-port really is followed by nothing. The
        // data option before them is well formed, which leaves the case itself as the cause of the
        // failure.
        const ProgramRun r = runToEnd(QStringList{QStringLiteral("--data"), data} + args);
        EXPECT_EQ(r.status, QProcess::NormalExit);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_FALSE(r.err.trimmed().isEmpty());
        EXPECT_FALSE(r.out.contains("ready"));
    }
    EXPECT_FALSE(QFileInfo::exists(data)) << "nothing is made before the options are read";
}

TEST(DevServerProgram, HelpDescribesTheOptions)
{
    const ProgramRun r = runToEnd({QStringLiteral("--help")});
    EXPECT_EQ(r.exitCode, 0);
    for (const char *option : {"--data", "--host", "--http-port", "--https-port", "--manager-port",
                               "--tls-cert", "--tls-key", "--request-key-addend", "--workers",
                               "--request-deadline", "--completelist-most", "--simulate", "--seed"})
        EXPECT_TRUE(r.out.contains(option)) << option;
    // The limits a starter must know of: the finished-order list's cap and the address search's bound.
    const QByteArray cap =
        "completelist answers with the newest " + QByteArray::number(OrderService::kCompletedListMost);
    // Both expected texts are built from the services' own constants, so changing a limit without
    // the help text following it fails here.
    const QByteArray bound = "more than " + QByteArray::number(AddressService::kMaxWords) + " words";
    EXPECT_TRUE(r.out.contains(cap)) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(bound)) << r.out.toStdString();
}

TEST(DevServerOptions, SimulatorSeedIsTakenAsGiven)
{
    // No option must stay distinct from a seed of 0, hence the optional. 4294967295 is 2^32 - 1,
    // the largest seed that fits.
    const std::vector<std::pair<QStringList, std::optional<std::uint32_t>>> cases = {
        {{}, std::nullopt},
        {{QStringLiteral("--seed"), QStringLiteral("0")}, 0u},
        {{QStringLiteral("--seed"), QStringLiteral("20240305")}, 20240305u},
        {{QStringLiteral("--seed"), QStringLiteral("4294967295")}, 4294967295u},
    };
    for (const auto &[args, seed] : cases) {
        Options options;
        // The list starts with the program's name, as a real command line does; the options follow
        // it.
        const Options::Parsed parsed = options.parse(QStringList{QStringLiteral("desk_devserver")} + args);
        EXPECT_EQ(parsed.outcome, Options::Outcome::Run) << parsed.message.toStdString();
        EXPECT_EQ(options.simulateSeed, seed) << args.join(u' ').toStdString();
    }
}

TEST(DevServerProgram, BusyPortIsReported)
{
    QTcpServer blocker;
    // No port is given, so the system picks a free one. The blocker keeps it for all three runs,
    // each of which asks for that same number.
    ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost));
    for (const char *option : {"--http-port", "--https-port", "--manager-port"}) {
        SCOPED_TRACE(option);
        QTemporaryDir dir;
        const ProgramRun r = runToEnd({QStringLiteral("--data"), dir.path(), QString::fromLatin1(option),
                                       QString::number(blocker.serverPort())});
        EXPECT_EQ(r.status, QProcess::NormalExit);
        // Any code but 0 will do; the normal exit checked above is what rules out a crash or a
        // timeout.
        EXPECT_NE(r.exitCode, 0);
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_FALSE(r.out.contains("ready"));
    }
}

TEST(DevServerProgram, GivenCertificateIsUsed)
{
    // A first server makes an authority and a certificate; a second one is given them.
    DevServer first;
    ASSERT_TRUE(first.start()) << first.errorText().toStdString();
    // The certificate and its key are taken from the folder that holds the first server's
    // authority file.
    const QString tlsDir = QFileInfo(first.caFile()).absolutePath();

    DevServer second({QStringLiteral("--tls-cert"), tlsDir + QStringLiteral("/server-cert.pem"),
                      QStringLiteral("--tls-key"), tlsDir + QStringLiteral("/server-key.pem")});
    ASSERT_TRUE(second.start()) << second.errorText().toStdString();
    EXPECT_TRUE(second.caFile().isEmpty()) << "no authority of its own";
    EXPECT_FALSE(QFileInfo::exists(second.dataDir() + QStringLiteral("/tls")));

    const std::string body = DevServer::encodeForm(
        {{"key1", "companyload"}, {"key2", second.requestKey()}, {"param1", "demo"}, {"param2", "demo1234"}});
    // The second server has no authority file to offer, so the client is given the first one's to
    // verify the certificate against.
    const auto trusted = second.post(DevServer::kLoadPath, body, DevServer::Transport::Https,
                                     "application/x-www-form-urlencoded", "127.0.0.1", first.caFile());
    EXPECT_TRUE(trusted.succeeded()) << trusted.error << trusted.body;
    const auto untrusted = second.post(DevServer::kLoadPath, body, DevServer::Transport::HttpsWithoutCa);
    // Status 0 is no HTTP status: without the authority the client gives up on the connection
    // before any reply arrives.
    EXPECT_EQ(untrusted.status, 0);
}

} // namespace
