/*
 * Runs the desk's whole self-update against a real update site on loopback servers, with shell
 * scripts standing in for the program files. The fixture installs an old script, points a
 * WebUpdate at the site's control file and records its signals; a test then publishes something,
 * calls check() and looks at the result, the reported statuses and the files beside the program. A
 * check ends in 0 when another one is running, 1 without a connection, 2 for an unusable update, 4
 * when nothing newer is offered and 5 when the new version was installed. A "sleep" process plays
 * the old desk, so the restart can be watched without ending the test.
 */
#include "app/WebUpdate.h"
#include "UpdateSite.h"
#include "platform/AppPaths.h"
#include "support/FakeProgram.h"
#include "support/LoopbackServers.h"
#include "support/TestPki.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The environment variable through which a started program file learns the process it must outlast.
constexpr char kOldProcessVariable[] = "DESK_TEST_OLD_PID";

// A program file that, when started, leaves a note beside itself saying which build ran and whether the
// process it must outlast still ran then, and carries a version block after its last command. The note
// appears whole (written aside, then renamed), so a test never reads half of it.
QByteArray noteTakingProgram(const QString &version, const QByteArray &build)
{
    // The shell quotes matter: with the variable unset the test sees an empty string and skips the
    // process check.
    const QByteArray pid = QByteArray("\"$") + kOldProcessVariable + '"';
    return "#!/bin/sh\nnote=\"$(dirname \"$0\")/started\"\nrunning=''\n"
           "if [ -n " +
           pid + " ] && kill -0 " + pid +
           " 2>/dev/null; then running=' before the old one ended'; fi\n"
           "echo \"" +
           build + "$running\" > \"$note.tmp\" && mv \"$note.tmp\" \"$note\"\nexit 0\n" +
           versionBlock(version) + '\n';
}

// A file that is missing and one that is empty both give an empty array, so tests that care check
// for existence separately.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content; a short write counts as failure.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

class WebUpdateTest : public ::testing::Test
{
protected:
    // The order counts: the site must exist before a server registers its routes, the server
    // before its port goes into the address, and m_programPath before installProgram() writes to
    // it.
    void SetUp() override
    {
        ASSERT_TRUE(m_programDir.isValid() && m_dataDir.isValid());
        AppPaths::setProgramDirForTesting(m_programDir.path());
        m_site = std::make_unique<devserver::UpdateSite>(m_dataDir.path());
        m_server = startServer(std::make_unique<httplib::Server>());
        ASSERT_GT(m_server->port(), 0);

        m_programPath = m_programDir.filePath(u"desk_agent"_qs);
        installProgram(u"1.0.0.1"_qs);

        m_update = std::make_unique<WebUpdate>(m_network.get());
        m_update->setControlUrl(controlUrl());
        // The desk trusts the key of this very site, so whatever m_site signs verifies until a
        // test changes one side.
        m_update->setPublicKey(m_site->publicKeyBase64());
        m_update->setProgramPath(m_programPath);
        m_update->setTimeout(3000);
        // The new version must not wait for this test process to end: a stand-in process takes its
        // place and ends when the test says so.
        m_waiter.start(u"sleep"_qs, {u"60"_qs});
        ASSERT_TRUE(m_waiter.waitForStarted());
        m_update->setRestartAfterPid(m_waiter.processId());
        // The restart helper and the program it starts inherit this.
        qputenv(kOldProcessVariable, QByteArray::number(m_waiter.processId()));

        // The updater is the context object of these connections, so they end with it and no
        // lambda runs after m_update is reset.
        QObject::connect(m_update.get(), &WebUpdate::status, m_update.get(),
                         [this](int code) { m_statuses.append(code); });
        QObject::connect(m_update.get(), &WebUpdate::appDoClose, m_update.get(),
                         [this] { ++m_closeRequests; });
        QObject::connect(m_update.get(), &WebUpdate::fileProgress, m_update.get(),
                         [this](const QString &name, qint64 size, qint64 position) {
                             m_progress.append({name, size, position});
                         });
    }

    void TearDown() override
    {
        // The updater holds a bare pointer to the network manager, so it goes first.
        m_update.reset();
        m_network.reset();
        // The new program waits for this process, so ending it has to come before the wait for the
        // note below, which would otherwise run its full five seconds.
        endWaiter();
        // A restarted program writes beside itself; let it finish before the folder goes.
        if (QFile::exists(WebUpdate::backupPath(m_programPath)))
            (void)QTest::qWaitFor([this] { return QFile::exists(startedNote()); }, 5000);
        m_tlsServer.reset();
        m_server.reset();
        qunsetenv(kOldProcessVariable);
        AppPaths::setProgramDirForTesting(QString());
    }

    // Can be called more than once: a test may end the process itself and TearDown() then finds
    // nothing to do.
    void endWaiter()
    {
        if (m_waiter.state() != QProcess::NotRunning) {
            m_waiter.kill();
            // Waiting also reaps the child. A killed but unreaped process would still answer "kill
            // -0", and the new program would take it for running.
            m_waiter.waitForFinished();
        }
    }

    // The update site's routes on a loopback server of its own thread, plain or TLS; every request's
    // path is noted.
    std::unique_ptr<HttpServerThread> startServer(std::unique_ptr<httplib::Server> server)
    {
        // The plain and the TLS server share one site and one request list, so a test can publish
        // after either has started.
        m_site->registerRoutes(*server);
        // Runs on a server thread while the test reads the list on its own, hence the lock here
        // and in requests().
        server->set_logger([this](const httplib::Request &req, const httplib::Response &) {
            std::lock_guard lock(m_requestsMutex);
            m_requests.append(QString::fromStdString(req.path));
        });
        return std::make_unique<HttpServerThread>(std::move(server));
    }
    QUrl controlUrl() const
    {
        return QUrl(u"http://127.0.0.1:%1/tesmora/desk_agent.inf"_qs.arg(m_server->port()));
    }
    QString startedNote() const { return m_programDir.filePath(u"started"_qs); }

    // Also records the bytes in m_oldProgram, which the two expect functions compare with. A test
    // that changes the running program must keep that field in step.
    void installProgram(const QString &version)
    {
        m_oldProgram = noteTakingProgram(version, "old");
        ASSERT_TRUE(writeAll(m_programPath, m_oldProgram));
        // A newly written file is not executable, and the script has to be startable.
        QFile::setPermissions(m_programPath, QFile::permissions(m_programPath) | QFile::ExeOwner);
    }

    // Publishes a new program file as the given version and returns its bytes.
    QByteArray publish(const QString &version, const QByteArray &build = "new")
    {
        const QByteArray bytes = noteTakingProgram(version, build + ' ' + version.toLatin1());
        const QString source = m_dataDir.filePath(u"desk_agent"_qs);
        EXPECT_TRUE(writeAll(source, bytes));
        QString error;
        EXPECT_TRUE(m_site->publish(source, version, &error)) << error.toStdString();
        return bytes;
    }

    // The value of one key of the control file as published.
    QString controlValue(const QString &key) const
    {
        // Read afresh at each call, so the answer follows later edits. The pattern takes the rest
        // of the line, which keeps the "=" padding of a base64 signature; trimmed() drops a
        // carriage return. A missing name gives an empty string.
        const QString text = QString::fromLatin1(readAll(m_site->controlFile()));
        const auto match =
            QRegularExpression(u"^"_qs + key + u"=(.*)$"_qs, QRegularExpression::MultilineOption).match(text);
        return match.captured(1).trimmed();
    }
    // Takes the name from the control file, so it must be called while that file is still
    // readable.
    QString publishedFile() const { return QDir(m_site->folder()).filePath(controlValue(u"file"_qs)); }

    // Spins the event loop until the update task is done and returns its final status.
    int check() { return QCoro::waitFor(m_update->doUpdate()); }

    QStringList requests()
    {
        std::lock_guard lock(m_requestsMutex);
        return m_requests;
    }

    // Nothing may remain of a refused update: the program is as before, no backup, download or
    // state file lies beside it, and the desk was not asked to close.
    void expectProgramUntouched()
    {
        EXPECT_EQ(readAll(m_programPath), m_oldProgram);
        EXPECT_FALSE(QFile::exists(WebUpdate::backupPath(m_programPath)));
        EXPECT_FALSE(QFile::exists(WebUpdate::downloadPath(m_programPath)));
        EXPECT_FALSE(QFile::exists(WebUpdate::statePath(m_programPath)));
        EXPECT_EQ(m_closeRequests, 0);
    }

    // Call it after a check that returned 5, while the published control file is unchanged: the
    // expected name in the progress report is read from there.
    void expectInstalled(const QByteArray &newProgram)
    {
        EXPECT_EQ(readAll(m_programPath), newProgram);
        EXPECT_EQ(readAll(WebUpdate::backupPath(m_programPath)), m_oldProgram);
        EXPECT_FALSE(QFile::exists(WebUpdate::downloadPath(m_programPath)));
        EXPECT_TRUE(QFileInfo(m_programPath).isExecutable());
        EXPECT_EQ(m_closeRequests, 1);
        // Stops here without any report, since last() on an empty list is not allowed.
        ASSERT_FALSE(m_progress.isEmpty());
        const Progress &last = m_progress.last();
        EXPECT_EQ(last.name, controlValue(u"file"_qs));
        EXPECT_EQ(last.size, newProgram.size());
        EXPECT_EQ(last.position, newProgram.size());
        // Progress may repeat a position but must not go back.
        for (qsizetype i = 1; i < m_progress.size(); ++i)
            EXPECT_LE(m_progress[i - 1].position, m_progress[i].position);
    }

    struct Progress
    {
        QString name;
        qint64 size;
        qint64 position;
    };

    QTemporaryDir m_programDir;
    QTemporaryDir m_dataDir;
    std::unique_ptr<devserver::UpdateSite> m_site;
    std::mutex m_requestsMutex;
    QStringList m_requests;
    std::unique_ptr<HttpServerThread> m_server;
    std::unique_ptr<HttpServerThread> m_tlsServer;
    // Made before and gone before the server: its kept-alive connections would hold the server's
    // threads until their idle time-out.
    std::unique_ptr<QNetworkAccessManager> m_network = std::make_unique<QNetworkAccessManager>();
    QString m_programPath;
    // What the program file held before the update; the backup must match it byte for byte.
    QByteArray m_oldProgram;
    QProcess m_waiter;
    std::unique_ptr<WebUpdate> m_update;
    // The codes in the order they were signalled, which can be more than the one doUpdate()
    // returns.
    QList<int> m_statuses;
    int m_closeRequests = 0;
    QList<Progress> m_progress;
};

struct VersionCase
{
    const char *name;
    QString running;
    QString offered;
    int status;
};

// Uses WithParamInterface because the fixture already derives from ::testing::Test; TestWithParam
// would bring in a second copy of that base.
class VersionCompare : public WebUpdateTest, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(VersionCompare, InstallsOnlyANewerVersion)
{
    const VersionCase &c = GetParam();
    installProgram(c.running);
    const QByteArray newProgram = publish(c.offered);

    EXPECT_EQ(check(), c.status);
    EXPECT_EQ(m_statuses, QList<int>{c.status});
    if (c.status == WebUpdate::NewVersion) {
        expectInstalled(newProgram);
    } else {
        expectProgramUntouched();
        // Without a newer version the program must not even be fetched, which the server's own
        // request list shows.
        EXPECT_FALSE(requests().contains(u"/tesmora/"_qs + controlValue(u"file"_qs)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionCompare,
    ::testing::Values(VersionCase{"Same", u"1.0.0.1"_qs, u"1.0.0.1"_qs, 4},
                      VersionCase{"OlderBuild", u"1.0.0.1"_qs, u"1.0.0.0"_qs, 4},
                      VersionCase{"OlderMajor", u"2.0.0.0"_qs, u"1.65535.65535.65535"_qs, 4},
                      // Compared as numbers part by part, never as texts.
                      VersionCase{"TenIsNotBeforeNine", u"1.0.0.10"_qs, u"1.0.0.9"_qs, 4},
                      VersionCase{"NewerBuild", u"1.0.0.1"_qs, u"1.0.0.2"_qs, 5},
                      VersionCase{"NineBeforeTen", u"1.0.0.9"_qs, u"1.0.0.10"_qs, 5},
                      VersionCase{"NewerMinor", u"1.2.0.0"_qs, u"1.10.0.0"_qs, 5},
                      VersionCase{"NewerRelease", u"1.0.0.65535"_qs, u"1.0.1.0"_qs, 5}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WebUpdateTest, RunningVersionUnreadableInstallsNothing)
{
    m_oldProgram = "#!/bin/sh\nexit 0\n";
    ASSERT_TRUE(writeAll(m_programPath, m_oldProgram));
    publish(u"9.0.0.0"_qs);
    EXPECT_EQ(check(), 4);
    expectProgramUntouched();
}

TEST_F(WebUpdateTest, NewVersionStartsOnceTheOldProcessHasEnded)
{
    const QByteArray newProgram = publish(u"1.0.0.2"_qs);
    ASSERT_EQ(check(), 5);
    expectInstalled(newProgram);

    // The old process (here its stand-in) still runs: the new version must not start yet. The new version
    // itself notes whether the old one still ran when it started.
    EXPECT_FALSE(QFile::exists(startedNote()));
    endWaiter();
    ASSERT_TRUE(QTest::qWaitFor([this] { return QFile::exists(startedNote()); }, 5000));
    // Equality also proves the order, because an early start would have added its remark to the
    // note.
    EXPECT_EQ(readAll(startedNote()).trimmed(), QByteArray("new 1.0.0.2"));
}

TEST_F(WebUpdateTest, PreviousProgramStaysUntilTheNewVersionSignsIn)
{
    publish(u"1.0.0.2"_qs);
    ASSERT_EQ(check(), 5);
    ASSERT_TRUE(QFile::exists(WebUpdate::backupPath(m_programPath)));
    endWaiter();
    ASSERT_TRUE(QTest::qWaitFor([this] { return QFile::exists(startedNote()); }, 5000));

    // The new version's start and first check: nothing newer, and the previous file is still kept.
    EXPECT_EQ(WebUpdate::startUp(m_programPath, 0), WebUpdate::StartOutcome::Run);
    m_statuses.clear();
    EXPECT_EQ(check(), 4);
    EXPECT_EQ(readAll(WebUpdate::backupPath(m_programPath)), m_oldProgram);

    // Its first sign-in: the previous file and the state go.
    WebUpdate::confirmSignedIn(m_programPath);
    EXPECT_FALSE(QFile::exists(WebUpdate::backupPath(m_programPath)));
    EXPECT_FALSE(QFile::exists(WebUpdate::statePath(m_programPath)));
}

// Published under the signed version but carrying another one in its own version block: installing it
// would make the desk find the same offer newer at every start.
TEST_F(WebUpdateTest, DownloadOfAnotherVersionReplacesNothing)
{
    const QByteArray carried = noteTakingProgram(u"1.0.0.3"_qs, "mislabelled");
    const QString name = u"desk_agent-1.0.0.2"_qs;
    // Written straight into the site's folder, since publish() refuses a file whose own version
    // differs from the one given.
    ASSERT_TRUE(writeAll(QDir(m_site->folder()).filePath(name), carried));
    // Size, hash and signature are all right for the carried bytes, which leaves the version block
    // as the only reason to refuse.
    const QByteArray control = m_site->signedControlFile(
        u"1.0.0.2"_qs, name, QString::number(carried.size()),
        QString::fromLatin1(QCryptographicHash::hash(carried, QCryptographicHash::Sha256).toHex()));
    ASSERT_TRUE(writeAll(m_site->controlFile(), control));

    EXPECT_EQ(check(), 2);
    // The newer version is announced before the download, and the refusal follows once the file
    // has been looked at.
    EXPECT_EQ(m_statuses, (QList<int>{5, 2}));
    expectProgramUntouched();
    EXPECT_TRUE(requests().contains(u"/tesmora/"_qs + name));
}

TEST_F(WebUpdateTest, LeftoverDownloadIsRemoved)
{
    // The clean-up must not depend on a successful update: this check fails, and the leftover has
    // to go all the same.
    ASSERT_TRUE(writeAll(WebUpdate::downloadPath(m_programPath), "half a program"));
    EXPECT_EQ(check(), 2); // nothing published
    EXPECT_FALSE(QFile::exists(WebUpdate::downloadPath(m_programPath)));
}

TEST_F(WebUpdateTest, LeftoverLinkIsRemovedNotWrittenThrough)
{
    const QString elsewhere = m_dataDir.filePath(u"elsewhere"_qs);
    // The link points to a file that does not exist. Opening the download path for writing without
    // removing the link first would create that file, which the last check would see.
    ASSERT_TRUE(QFile::link(elsewhere, WebUpdate::downloadPath(m_programPath)));
    const QByteArray newProgram = publish(u"1.0.0.2"_qs);
    EXPECT_EQ(check(), 5);
    expectInstalled(newProgram);
    EXPECT_FALSE(QFile::exists(elsewhere));
}

TEST_F(WebUpdateTest, SecondCheckWhileOneRunsDoesNothing)
{
    // The same version as the running one, so the first check ends in 4 without a restart.
    publish(u"1.0.0.1"_qs);
    // A QCoro task starts running at once and returns at its first suspension, so the updater is
    // already busy before anything waits for it.
    QCoro::Task<int> first = m_update->doUpdate();
    EXPECT_TRUE(m_update->isBusy());
    // The second call gives 0 and signals nothing, which is why the list below holds only the
    // first check's 4.
    EXPECT_EQ(QCoro::waitFor(m_update->doUpdate()), 0);
    EXPECT_EQ(QCoro::waitFor(first), 4);
    EXPECT_EQ(m_statuses, QList<int>{4});
    EXPECT_FALSE(m_update->isBusy());
}

TEST_F(WebUpdateTest, LogHasStampedStepsAndNoKeyMaterial)
{
    publish(u"1.0.0.2"_qs);
    ASSERT_EQ(check(), 5);
    const QString log = QString::fromUtf8(readAll(QDir(m_programDir.path()).filePath(u"WUPDATE.LOG"_qs)));
    const QStringList lines = log.split(u'\n', Qt::SkipEmptyParts);
    // Guards the loop below, which would pass on an empty log without checking a line.
    ASSERT_GE(lines.size(), 4);
    // Wants date, time with three digits of milliseconds, one space and then some text on every
    // line.
    static const QRegularExpression stamp(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\S"_qs);
    for (const QString &line : lines)
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(log.contains(u"status 5"_qs));
    EXPECT_FALSE(log.contains(m_site->publicKeyBase64()));
    EXPECT_FALSE(log.contains(controlValue(u"signature"_qs)));
}

struct TlsCase
{
    const char *name;
    bool deploymentAuthority; // whether the deployment names the certificate's issuer
    int status;
};

class OverTls : public WebUpdateTest, public ::testing::WithParamInterface<TlsCase>
{
};

TEST_P(OverTls, TrustsTheDeploymentsAuthority)
{
    const TlsCase &c = GetParam();
    TestPki pki;
    ASSERT_TRUE(pki.valid());
    auto tls = std::make_unique<httplib::SSLServer>(QFile::encodeName(pki.certFile()).constData(),
                                                    QFile::encodeName(pki.keyFile()).constData());
    ASSERT_TRUE(tls->is_valid());
    // Kept in the fixture so that TearDown() stops it after the updater and the network manager
    // have gone.
    m_tlsServer = startServer(std::move(tls));
    ASSERT_GT(m_tlsServer->port(), 0);
    const QByteArray newProgram = publish(u"1.0.0.2"_qs);

    // Replaces the plain address from SetUp(); site, key and program stay the same, so only the
    // trust in the certificate decides.
    m_update->setControlUrl(QUrl(u"https://127.0.0.1:%1/tesmora/desk_agent.inf"_qs.arg(m_tlsServer->port())));
    // An empty name stands for a deployment that names no authority of its own.
    m_update->setTlsCaFile(c.deploymentAuthority ? pki.caFile() : QString());
    EXPECT_EQ(check(), c.status);
    EXPECT_EQ(m_statuses, QList<int>{c.status});
    if (c.status == WebUpdate::NewVersion)
        expectInstalled(newProgram);
    else
        expectProgramUntouched();
}

INSTANTIATE_TEST_SUITE_P(Authorities, OverTls,
                         ::testing::Values(TlsCase{"DeploymentAuthority", true, 5},
                                           // An unknown issuer is no connection at all.
                                           TlsCase{"UnknownAuthority", false, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

struct NoConnectionCase
{
    const char *name;
    // Gives the control file address to use; the server it starts, if any, lives in the test.
    std::function<QUrl(QTcpServer &server)> address;
};

class NoConnection : public WebUpdateTest, public ::testing::WithParamInterface<NoConnectionCase>
{
};

TEST_P(NoConnection, ReportsOne)
{
    // Lives until the end of the test, so a port opened by the case stays open during the whole
    // check.
    QTcpServer server;
    m_update->setControlUrl(GetParam().address(server));
    // Shorter than the fixture's three seconds, because the silent server is given up only when
    // this time has run out.
    m_update->setTimeout(500);
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(m_statuses, QList<int>{1});
    expectProgramUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, NoConnection,
    ::testing::Values(
        NoConnectionCase{"RefusedPort",
                         [](QTcpServer &) {
                             return QUrl(u"http://127.0.0.1:%1/tesmora/desk_agent.inf"_qs.arg(refusedPort()));
                         }},
        // Accepts the connection and never answers.
        NoConnectionCase{"SilentServer",
                         [](QTcpServer &server) {
                             // The system completes the connection for a listening port, so the
                             // desk connects and then waits for an answer nobody writes.
                             server.listen(QHostAddress::LocalHost);
                             return QUrl(
                                 u"http://127.0.0.1:%1/tesmora/desk_agent.inf"_qs.arg(server.serverPort()));
                         }},
        NoConnectionCase{"HostNotFound",
                         [](QTcpServer &) {
                             // The ".invalid" ending is reserved and never resolves in the public
                             // name system.
                             return QUrl(u"http://desk-update.invalid/tesmora/desk_agent.inf"_qs);
                         }},
        NoConnectionCase{"NoAddressConfigured",
                         [](QTcpServer &) {
                             return QUrl();
                         }}),
    [](const auto &info) { return std::string(info.param.name); });

// Declared ahead because the two types need each other: a case holds a function taking a
// BadUpdate, and BadUpdate is parameterised by the case.
class BadUpdate;

struct BadUpdateCase
{
    const char *name;
    // Spoils what was published (version 1.0.0.2 over the running 1.0.0.1).
    std::function<void(BadUpdate &)> spoil;
    // All codes expected, in order. The last one is also what the check must return.
    QList<int> statuses;
    // Whether the program file may be fetched: never before the control file's signature verified.
    bool fetchesProgram;
};

// The spoiling functions are lambdas outside the class and cannot reach the fixture's protected
// members, so the public methods here pass on what they need.
class BadUpdate : public WebUpdateTest, public ::testing::WithParamInterface<BadUpdateCase>
{
public:
    void editControl(const QByteArray &from, const QByteArray &to)
    {
        QByteArray text = readAll(m_site->controlFile());
        // Without this an edit that finds nothing to replace would leave a good update, and the
        // case would fail for a misleading reason.
        ASSERT_TRUE(text.contains(from));
        text.replace(from, to);
        ASSERT_TRUE(writeAll(m_site->controlFile(), text));
    }
    void writeControl(const QByteArray &text) { ASSERT_TRUE(writeAll(m_site->controlFile(), text)); }
    // Changes only the program on the site. The control file keeps the size and hash of the
    // original bytes, so the mismatch shows only after the download.
    void editProgram(const std::function<void(QByteArray &)> &edit)
    {
        QByteArray bytes = readAll(publishedFile());
        edit(bytes);
        ASSERT_TRUE(writeAll(publishedFile(), bytes));
    }
    // Signs again with the site's own key and changes only the size, so the signature verifies and
    // the size itself is what gets tested.
    QByteArray resigned(const QString &size) const
    {
        return m_site->signedControlFile(controlValue(u"version"_qs), controlValue(u"file"_qs), size,
                                         controlValue(u"sha256"_qs));
    }
    void setPublicKey(const QString &key) { m_update->setPublicKey(key); }
    QString dataDir() const { return m_dataDir.path(); }
    const devserver::UpdateSite &site() const { return *m_site; }
    QString value(const QString &key) const { return controlValue(key); }
    QString programOnSite() const { return publishedFile(); }
};

TEST_P(BadUpdate, ReportsTwoAndReplacesNothing)
{
    const BadUpdateCase &c = GetParam();
    publish(u"1.0.0.2"_qs);
    // Must be read before the spoiling, which may remove the control file or change the name in
    // it.
    const QString programRequest = u"/tesmora/"_qs + controlValue(u"file"_qs);
    c.spoil(*this);

    EXPECT_EQ(check(), c.statuses.last());
    EXPECT_EQ(m_statuses, c.statuses);
    expectProgramUntouched();
    if (!c.fetchesProgram) {
        EXPECT_FALSE(requests().contains(programRequest))
            << "fetched a program the control file did not vouch for";
    }
}

// Cases expecting only 2 are refused on the control file and must not fetch the program; those
// expecting 5 and then 2 have a valid signed offer and fail on the program. The size over the cap
// is 600 * 1024 * 1024 = 629145600 bytes, properly signed, so it is refused for its size before
// any download.
INSTANTIATE_TEST_SUITE_P(
    Ways, BadUpdate,
    ::testing::Values(
        BadUpdateCase{
            "NothingPublished", [](BadUpdate &b) { QFile::remove(b.site().controlFile()); }, {2}, false},
        BadUpdateCase{"EmptyControlFile", [](BadUpdate &b) { b.writeControl(""); }, {2}, false},
        BadUpdateCase{
            "NotAControlFile", [](BadUpdate &b) { b.writeControl("<html>moved</html>\n"); }, {2}, false},
        BadUpdateCase{"VersionRaisedAfterSigning",
                      [](BadUpdate &b) { b.editControl("version=1.0.0.2", "version=1.0.0.3"); },
                      {2},
                      false},
        BadUpdateCase{"FileChangedAfterSigning",
                      [](BadUpdate &b) { b.editControl("file=desk_agent-", "file=../desk_agent-"); },
                      {2},
                      false},
        BadUpdateCase{
            "SizeChangedAfterSigning", [](BadUpdate &b) { b.editControl("size=", "size=1"); }, {2}, false},
        BadUpdateCase{"SignedWithAnotherKey",
                      [](BadUpdate &b) {
                          // A second site in a folder of its own makes its own key pair. It signs
                          // the same four values, so only the key differs.
                          const devserver::UpdateSite other(b.dataDir() + u"/other"_qs);
                          b.writeControl(other.signedControlFile(b.value(u"version"_qs), b.value(u"file"_qs),
                                                                 b.value(u"size"_qs), b.value(u"sha256"_qs)));
                      },
                      {2},
                      false},
        BadUpdateCase{"SignatureNotBase64",
                      [](BadUpdate &b) { b.editControl("signature=", "signature=*"); },
                      {2},
                      false},
        BadUpdateCase{
            "KeyGivenTwice",
            [](BadUpdate &b) { b.writeControl(readAll(b.site().controlFile()) + "version=9.0.0.0\r\n"); },
            {2},
            false},
        BadUpdateCase{"NoPublicKey", [](BadUpdate &b) { b.setPublicKey(QString()); }, {2}, false},
        BadUpdateCase{
            "PublicKeyTooShort",
            [](BadUpdate &b) { b.setPublicKey(QString::fromLatin1(QByteArray(31, 'k').toBase64())); },
            {2},
            false},
        BadUpdateCase{
            "SignedSizeOverTheCap",
            [](BadUpdate &b) { b.writeControl(b.resigned(QString::number(qint64(600) * 1024 * 1024))); },
            {2},
            false},
        BadUpdateCase{"ProgramAltered",
                      [](BadUpdate &b) { b.editProgram([](QByteArray &b) { b[12] = char(b[12] ^ 1); }); },
                      {5, 2},
                      true},
        BadUpdateCase{"ProgramLonger",
                      [](BadUpdate &b) { b.editProgram([](QByteArray &b) { b += "echo extra\n"; }); },
                      {5, 2},
                      true},
        BadUpdateCase{"ProgramShorter",
                      [](BadUpdate &b) { b.editProgram([](QByteArray &b) { b.chop(1); }); },
                      {5, 2},
                      true},
        // Signed for fewer bytes than the file has: the download stops at the signed size.
        BadUpdateCase{
            "SignedSizeTooSmall", [](BadUpdate &b) { b.writeControl(b.resigned(u"10"_qs)); }, {5, 2}, true},
        BadUpdateCase{
            "ProgramMissing", [](BadUpdate &b) { QFile::remove(b.programOnSite()); }, {5, 2}, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
