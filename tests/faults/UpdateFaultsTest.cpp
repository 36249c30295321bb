#include "UpdateSite.h"
#include "app/WebUpdate.h"
#include "platform/AppPaths.h"
#include "support/FakeProgram.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.setPermissions(f.permissions() | QFile::ExeOwner);
}

// An update site on loopback whose files are served by the test: whole, or dripped a few bytes at a
// time so that a transfer never goes idle long enough for the idle time-out and never ends either.
class HostileSite
{
public:
    explicit HostileSite(const QString &dataDir) : m_site(dataDir)
    {
        m_server.Get(R"(/tesmora/(.+))", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(m_mutex);
            ++m_requests[req.matches[1]];
            const auto found = m_files.find(req.matches[1]);
            if (found == m_files.end()) {
                res.status = 404;
                return;
            }
            const std::string body = found->second.bytes.toStdString();
            if (!found->second.drip) {
                res.set_content(body, "application/octet-stream");
                return;
            }
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [this, body](size_t offset, size_t, httplib::DataSink &sink) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                         if (m_stopping)
                                             return false;
                                         return sink.write(body.data() + offset,
                                                           std::min<size_t>(4, body.size() - offset));
                                     });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~HostileSite()
    {
        m_stopping = true;
        for (int i = 0; i < 1000 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_server.stop();
        m_thread.join();
    }

    // Serves a program file and a control file signed for it under `offered`.
    void offer(const QString &offered, const QByteArray &program, bool dripProgram = false,
               bool dripControl = false)
    {
        const QString name = u"desk_agent-"_qs + offered;
        const QByteArray control = m_site.signedControlFile(
            offered, name, QString::number(program.size()),
            QString::fromLatin1(QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex()));
        std::lock_guard lock(m_mutex);
        m_files["desk_agent.inf"] = {control, dripControl};
        m_files[name.toStdString()] = {program, dripProgram};
    }
    int requests(const QString &name)
    {
        std::lock_guard lock(m_mutex);
        return m_requests[name.toStdString()];
    }
    QUrl controlUrl() const { return QUrl(u"http://127.0.0.1:%1/tesmora/desk_agent.inf"_qs.arg(m_port)); }
    QString publicKey() const { return m_site.publicKeyBase64(); }

private:
    struct File
    {
        QByteArray bytes;
        bool drip = false;
    };
    devserver::UpdateSite m_site;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_stopping = false;
    std::mutex m_mutex;
    std::map<std::string, File> m_files;
    std::map<std::string, int> m_requests;
};

class UpdateFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_programDir.isValid() && m_dataDir.isValid());
        AppPaths::setProgramDirForTesting(m_programDir.path());
        m_site = std::make_unique<HostileSite>(m_dataDir.path());
        m_programPath = m_programDir.filePath(u"desk_agent"_qs);
        m_oldProgram = fakeProgram(u"1.0.0.1"_qs, "old");
        m_newProgram = fakeProgram(u"1.0.0.2"_qs, "new");
        ASSERT_TRUE(writeAll(m_programPath, m_oldProgram));
        // The restarted program must not wait for this test process: a stand-in ends when told.
        m_waiter.start(u"sleep"_qs, {u"60"_qs});
        ASSERT_TRUE(m_waiter.waitForStarted());
        m_update = makeUpdate();
    }
    void TearDown() override
    {
        m_update.reset();
        m_network.reset();
        if (m_waiter.state() != QProcess::NotRunning) {
            m_waiter.kill();
            m_waiter.waitForFinished();
        }
        m_site.reset();
        AppPaths::setProgramDirForTesting(QString());
    }

    std::unique_ptr<WebUpdate> makeUpdate()
    {
        auto update = std::make_unique<WebUpdate>(m_network.get());
        update->setControlUrl(m_site->controlUrl());
        update->setPublicKey(m_site->publicKey());
        update->setProgramPath(m_programPath);
        update->setTimeout(3000);
        update->setRestartAfterPid(m_waiter.processId());
        QObject::connect(update.get(), &WebUpdate::status, update.get(),
                         [this](int code) { m_statuses.append(code); });
        QObject::connect(update.get(), &WebUpdate::appDoClose, update.get(), [this] { ++m_closeRequests; });
        return update;
    }

    int check()
    {
        m_statuses.clear();
        return QCoro::waitFor(m_update->doUpdate());
    }

    // The next start of the desk: what the program does before its window, then the file under the
    // program's name run as the agent's shortcut would run it. Gives the build that ran.
    QByteArray nextStart(WebUpdate::StartOutcome expected = WebUpdate::StartOutcome::Run)
    {
        EXPECT_EQ(WebUpdate::startUp(m_programPath, m_waiter.processId()), expected);
        const QString note = m_programDir.filePath(u"started"_qs);
        QFile::remove(note);
        EXPECT_EQ(QProcess::execute(m_programPath, {}), 0);
        return readAll(note).trimmed();
    }

    QString log() const { return QString::fromUtf8(readAll(m_programDir.filePath(u"WUPDATE.LOG"_qs))); }

    QTemporaryDir m_programDir;
    QTemporaryDir m_dataDir;
    std::unique_ptr<HostileSite> m_site;
    std::unique_ptr<QNetworkAccessManager> m_network = std::make_unique<QNetworkAccessManager>();
    QString m_programPath;
    QByteArray m_oldProgram;
    QByteArray m_newProgram;
    QProcess m_waiter;
    std::unique_ptr<WebUpdate> m_update;
    QList<int> m_statuses;
    int m_closeRequests = 0;
};

// Releases that must never be installed, and sites too slow to wait for: each check ends with a status
// that lets the sign-in go on, the program file untouched, and no restart asked for.
struct ReleaseCase
{
    const char *name;
    QString offered;
    QString carried; // the version inside the served file
    bool dripProgram;
    bool dripControl;
    QList<int> statuses;
    const char *logged;
};

class HostileRelease : public UpdateFaults, public ::testing::WithParamInterface<ReleaseCase>
{
};

TEST_P(HostileRelease, ChangesNothingAndLetsTheSignInGoOn)
{
    const ReleaseCase &c = GetParam();
    m_site->offer(c.offered, fakeProgram(c.carried, "released"), c.dripProgram, c.dripControl);
    m_update->setTimeout(1000);
    m_update->setDownloadDeadline(1500);

    // Two starts in a row: each makes one attempt, and neither installs or restarts anything.
    for (int start = 1; start <= 2; ++start) {
        EXPECT_EQ(check(), c.statuses.last()) << "start " << start;
        EXPECT_EQ(m_statuses, c.statuses) << "start " << start;
        EXPECT_EQ(readAll(m_programPath), m_oldProgram);
        EXPECT_FALSE(QFile::exists(WebUpdate::backupPath(m_programPath)));
        EXPECT_FALSE(QFile::exists(WebUpdate::downloadPath(m_programPath)));
        EXPECT_FALSE(QFile::exists(WebUpdate::statePath(m_programPath)));
        EXPECT_EQ(m_closeRequests, 0);
        EXPECT_EQ(nextStart(), QByteArray("old"));
    }
    if (c.statuses.size() > 1) {
        EXPECT_EQ(m_site->requests(u"desk_agent-"_qs + c.offered), 2);
    }
    EXPECT_TRUE(log().contains(QLatin1String(c.logged))) << log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileRelease,
                         ::testing::Values(ReleaseCase{"PublishedUnderTheWrongVersion",
                                                       u"1.0.0.2"_qs,
                                                       u"1.0.0.3"_qs,
                                                       false,
                                                       false,
                                                       {5, 2},
                                                       "carries version 1.0.0.3, not the signed 1.0.0.2"},
                                           ReleaseCase{"PublishedOverTheRunningVersion",
                                                       u"1.0.0.2"_qs,
                                                       u"1.0.0.1"_qs,
                                                       false,
                                                       false,
                                                       {5, 2},
                                                       "carries version 1.0.0.1"},
                                           // A few bytes every 200 ms: never idle, never done.
                                           ReleaseCase{"DownloadPastItsDeadline",
                                                       u"1.0.0.2"_qs,
                                                       u"1.0.0.2"_qs,
                                                       true,
                                                       false,
                                                       {5, 2},
                                                       "dropped for this start"},
                                           ReleaseCase{"ControlFilePastItsDeadline",
                                                       u"1.0.0.2"_qs,
                                                       u"1.0.0.2"_qs,
                                                       false,
                                                       true,
                                                       {1},
                                                       "no answer within"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The process killed at each step of putting the new program in place: the next start always runs a
// whole program, the previous one until the new one is fully in place.
struct KillCase
{
    const char *name;
    const char *step; // killed just before this step; empty: after the last one
    QByteArray runsNext;
};

class KilledDuringUpdate : public UpdateFaults, public ::testing::WithParamInterface<KillCase>
{
};

TEST_P(KilledDuringUpdate, NextStartRunsAWholeProgram)
{
    const KillCase &c = GetParam();
    m_site->offer(u"1.0.0.2"_qs, m_newProgram);
    QStringList steps;
    // The hook ends the check at the chosen step as a kill would: no status, no clean-up.
    m_update->setStepHook([&](const char *step) {
        steps.append(QString::fromLatin1(step));
        return qstrcmp(step, c.step) != 0;
    });
    if (*c.step) {
        EXPECT_EQ(check(), 0);
        EXPECT_EQ(m_statuses, QList<int>{5});
        // What the process left behind is what the next start finds; a second update object is that
        // next process.
        m_update.reset();
        m_update = makeUpdate();
    } else {
        EXPECT_EQ(check(), 5);
    }
    EXPECT_TRUE(steps.contains(QLatin1String(*c.step ? c.step : "replace")));

    EXPECT_EQ(nextStart(), c.runsNext);
    const bool updated = c.runsNext.startsWith("new");
    EXPECT_EQ(readAll(m_programPath), updated ? m_newProgram : m_oldProgram);
    EXPECT_EQ(QFile::exists(WebUpdate::backupPath(m_programPath)), updated);
    EXPECT_FALSE(QFile::exists(WebUpdate::downloadPath(m_programPath)));
    if (!updated) {
        // The interrupted update is tried afresh by the next check and completes.
        m_update->setStepHook({});
        m_statuses.clear();
        EXPECT_EQ(check(), 5);
        EXPECT_EQ(readAll(m_programPath), m_newProgram);
        EXPECT_EQ(readAll(WebUpdate::backupPath(m_programPath)), m_oldProgram);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledDuringUpdate,
                         ::testing::Values(KillCase{"BeforeTheState", "state", "old"},
                                           KillCase{"BeforeKeepingThePrevious", "keep previous", "old"},
                                           KillCase{"BetweenKeepingAndReplacing", "replace", "old"},
                                           KillCase{"AfterReplacing", "", "new"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpdateFaults, NewVersionThatNeverSignsInGivesWayAtItsThirdStart)
{
    m_site->offer(u"1.0.0.2"_qs, m_newProgram);
    ASSERT_EQ(check(), 5);
    EXPECT_EQ(nextStart(), QByteArray("new"));
    EXPECT_EQ(nextStart(), QByteArray("new"));
    // Two starts without a sign-in: the third puts the previous program back and hands over to it.
    EXPECT_EQ(nextStart(WebUpdate::StartOutcome::Restored), QByteArray("old"));
    EXPECT_EQ(readAll(m_programPath), m_oldProgram);
    EXPECT_TRUE(log().contains(u"version 1.0.0.1 restored"_qs)) << log().toStdString();

    // The version taken back is not installed again, however often it is still offered.
    m_update = makeUpdate();
    EXPECT_EQ(check(), 4);
    EXPECT_EQ(readAll(m_programPath), m_oldProgram);
    EXPECT_EQ(m_site->requests(u"desk_agent-1.0.0.2"_qs), 1);
    EXPECT_EQ(nextStart(), QByteArray("old"));
    // A later version is.
    const QByteArray later = fakeProgram(u"1.0.0.3"_qs, "later");
    m_site->offer(u"1.0.0.3"_qs, later);
    EXPECT_EQ(check(), 5);
    EXPECT_EQ(readAll(m_programPath), later);
}

TEST_F(UpdateFaults, NewVersionThatSignsInStays)
{
    m_site->offer(u"1.0.0.2"_qs, m_newProgram);
    ASSERT_EQ(check(), 5);
    EXPECT_EQ(nextStart(), QByteArray("new"));
    WebUpdate::confirmSignedIn(m_programPath);
    EXPECT_FALSE(QFile::exists(WebUpdate::backupPath(m_programPath)));
    for (int start = 0; start < 4; ++start)
        EXPECT_EQ(nextStart(), QByteArray("new"));
    EXPECT_EQ(readAll(m_programPath), m_newProgram);
}

} // namespace
