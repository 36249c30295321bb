/*
 * Runs the update component against a real devserver process. Each update test starts the server,
 * takes the address and public key from what it announced, hands both to a WebUpdate and waits for
 * the returned status code, then compares the files on disk with the bytes written beforehand. The
 * server must have started before its announcements are read. The last group never reaches an
 * update: it starts the server with unusable publish options and checks the exit code.
 */
#include "app/WebUpdate.h"
#include "platform/AppPaths.h"
#include "support/DevServer.h"
#include "support/FakeProgram.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Gives the file its owner's execute permission as well, since the update is expected to start the
// program it installs. A short write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.setPermissions(f.permissions() | QFile::ExeOwner);
}

// A missing or unreadable file reads as empty, so a comparison with a program's bytes fails
// instead of needing a check of its own.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A running program 1.0.0.1 in a folder of its own, and a 1.0.0.2 for the devserver to publish.
class PublishedUpdate : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running, so the tests can rely on both
    // program files being in place.
    void SetUp() override
    {
        ASSERT_TRUE(programDir.isValid() && sourceDir.isValid());
        AppPaths::setProgramDirForTesting(programDir.path());
        ASSERT_TRUE(writeFile(programPath, oldProgram));
        ASSERT_TRUE(writeFile(source, newProgram));
    }
    // Undoes the override, as the folder it names is deleted with the fixture while other tests
    // follow in the same process.
    void TearDown() override { AppPaths::setProgramDirForTesting(QString()); }

    // The folders are declared before the paths because members are initialised in declaration
    // order and the paths are built from them.
    QTemporaryDir programDir;
    QTemporaryDir sourceDir;
    const QString programPath = programDir.filePath(u"desk_agent"_qs);
    const QByteArray oldProgram = fakeProgram(u"1.0.0.1"_qs, "old");
    const QString source = sourceDir.filePath(u"desk_agent"_qs);
    const QByteArray newProgram = fakeProgram(u"1.0.0.2"_qs, "new");
};

// The real devserver, started with --publish, offers the program to the real update component.
TEST_F(PublishedUpdate, PublishedProgramReplacesTheRunningOne)
{

    DevServer server({u"--publish"_qs, source, u"--publish-version"_qs, u"1.0.0.2"_qs});
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    // Both keys are asserted before at() looks them up below.
    ASSERT_EQ(server.announced().count(u"update_url"_qs), 1u);
    ASSERT_EQ(server.announced().count(u"update_public_key"_qs), 1u);
    const QString url = server.announced().at(u"update_url"_qs);
    const QString key = server.announced().at(u"update_public_key"_qs);
    EXPECT_TRUE(url.endsWith(u"/tesmora/desk_agent.inf"_qs)) << url.toStdString();
    // fromBase64 skips characters that are not Base64 by default, so the decoded length is what
    // shows a damaged key: 32 bytes, or 44 characters with padding.
    EXPECT_EQ(QByteArray::fromBase64(key.toLatin1()).size(), 32);

    // Stands in for the old program still running: its process id is handed to the update, and it
    // sleeps far longer than the test needs so that the test decides when it ends.
    QProcess waiter;
    waiter.start(u"sleep"_qs, {u"60"_qs});
    ASSERT_TRUE(waiter.waitForStarted());
    auto network = std::make_unique<QNetworkAccessManager>();
    auto update = std::make_unique<WebUpdate>(network.get());
    update->setControlUrl(QUrl(url));
    update->setPublicKey(key);
    update->setProgramPath(programPath);
    update->setRestartAfterPid(waiter.processId());
    QList<int> statuses;
    int closeRequests = 0;
    QObject::connect(update.get(), &WebUpdate::status, update.get(),
                     [&](int code) { statuses.append(code); });
    QObject::connect(update.get(), &WebUpdate::appDoClose, update.get(), [&] { ++closeRequests; });

    // waitFor turns the event loop until the task ends. A completed swap returns the code it also
    // signalled and asks once for the program to close.
    EXPECT_EQ(QCoro::waitFor(update->doUpdate()), 5);
    EXPECT_EQ(statuses, QList<int>{5});
    EXPECT_EQ(closeRequests, 1);
    EXPECT_EQ(readFile(programPath), newProgram);
    EXPECT_EQ(readFile(WebUpdate::backupPath(programPath)), oldProgram);

    // Once the old process has ended, the new version starts.
    waiter.kill();
    // Also reaps the child, so that its process id no longer exists when the wait for the new
    // program begins.
    waiter.waitForFinished();
    // The started file is the launched program's trace, and its text tells which of the two
    // versions ran.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(programDir.filePath(u"started"_qs)); }, 5000));
    EXPECT_EQ(readFile(programDir.filePath(u"started"_qs)).trimmed(), QByteArray("new"));

    // The next start of the server keeps its key and what it published.
    update.reset();
    // Destroyed after update, which was given a raw pointer to it.
    network.reset();
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    EXPECT_EQ(server.announced().at(u"update_public_key"_qs), key);
    network = std::make_unique<QNetworkAccessManager>();
    update = std::make_unique<WebUpdate>(network.get());
    update->setControlUrl(QUrl(server.announced().at(u"update_url"_qs)));
    update->setPublicKey(key);
    update->setProgramPath(programPath);
    EXPECT_EQ(QCoro::waitFor(update->doUpdate()), 4);
}

// The site started with --publish-cut-after announces the whole file and breaks the transfer off: the
// check ends with status 2 and the running program is the one in place, whole, with nothing beside it.
TEST_F(PublishedUpdate, DownloadCutShortLeavesTheRunningProgramWhole)
{

    // Half the file's size puts the cut inside the program's bytes, after some have been sent and
    // before the last.
    DevServer server({u"--publish"_qs, source, u"--publish-version"_qs, u"1.0.0.2"_qs,
                      u"--publish-cut-after"_qs, QString::number(newProgram.size() / 2)});
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    QNetworkAccessManager network;
    WebUpdate update(&network);
    update.setControlUrl(QUrl(server.announced().at(u"update_url"_qs)));
    update.setPublicKey(server.announced().at(u"update_public_key"_qs));
    update.setProgramPath(programPath);
    QList<int> statuses;
    int closeRequests = 0;
    QObject::connect(&update, &WebUpdate::status, &update, [&](int code) { statuses.append(code); });
    QObject::connect(&update, &WebUpdate::appDoClose, &update, [&] { ++closeRequests; });

    EXPECT_EQ(QCoro::waitFor(update.doUpdate()), 2);
    // The 5 is signalled before the transfer has succeeded and the 2 follows when it breaks, so a
    // 5 alone does not prove an installation; here the returned value is the last one signalled.
    EXPECT_EQ(statuses, (QList<int>{5, 2}));
    EXPECT_EQ(closeRequests, 0);
    EXPECT_EQ(readFile(programPath), oldProgram);
    for (const QString &left : {WebUpdate::backupPath(programPath), WebUpdate::downloadPath(programPath),
                                WebUpdate::statePath(programPath)})
        EXPECT_FALSE(QFile::exists(left)) << left.toStdString();
    // A missing log would read as empty and pass the second check, so the first one also proves
    // that there is a log to search.
    const QString log = QString::fromUtf8(readFile(WebUpdate::logFilePath()));
    EXPECT_TRUE(log.contains(u"download failed"_qs)) << log.toStdString();
    EXPECT_FALSE(log.contains(u"installed"_qs)) << log.toStdString();
}

// Without publish options the server still announces an address and a key, and the check ends with
// 2, the same code as a broken transfer.
TEST(DevServerUpdateSite, NothingPublishedIsNoUpdateFile)
{
    QTemporaryDir programDir;
    AppPaths::setProgramDirForTesting(programDir.path());
    // The guard runs on an early return from a failed assertion too, and before programDir is
    // deleted, being declared after it.
    const auto restore = qScopeGuard([] { AppPaths::setProgramDirForTesting(QString()); });
    const QString programPath = programDir.filePath(u"desk_agent"_qs);
    ASSERT_TRUE(writeFile(programPath, fakeProgram(u"1.0.0.1"_qs, "old")));

    DevServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    QNetworkAccessManager network;
    WebUpdate update(&network);
    update.setControlUrl(QUrl(server.announced().at(u"update_url"_qs)));
    update.setPublicKey(server.announced().at(u"update_public_key"_qs));
    update.setProgramPath(programPath);
    EXPECT_EQ(QCoro::waitFor(update.doUpdate()), 2);
}

// One refused command line. The name becomes part of the test's name, so it may hold only letters,
// digits and underscores.
struct BadCommandLine
{
    const char *name;
    QStringList arguments; // "@FILE@" stands for an existing program file
    // In the cases below, 2 goes with options that are incomplete or have a malformed number, and
    // 1 with a version or file that cannot be published.
    int exitCode;
};

class PublishCommandLine : public ::testing::TestWithParam<BadCommandLine>
{
};

TEST_P(PublishCommandLine, IsRefused)
{
    QTemporaryDir sourceDir;
    const QString source = sourceDir.filePath(u"desk_agent"_qs);
    ASSERT_TRUE(writeFile(source, fakeProgram(u"1.0.0.2"_qs, "new")));
    QStringList arguments = GetParam().arguments;
    // The parameters are built before this folder exists, hence the placeholder. Replacement works
    // inside each string, so "--publish=@FILE@" becomes "--publish=" followed by the path.
    arguments.replaceInStrings(u"@FILE@"_qs, source);

    DevServer server(arguments);
    EXPECT_FALSE(server.start(20000));
    // A start can also fail while the process lives on, and an exit code means something only once
    // it has ended, so this is checked first.
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.process().exitCode(), GetParam().exitCode);
}

// Each case departs from a valid command line in one respect, so its exit code can be traced to
// that fault. The values are given both as separate arguments and joined with an equals sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, PublishCommandLine,
    ::testing::Values(BadCommandLine{"FileWithoutVersion", {u"--publish"_qs, u"@FILE@"_qs}, 2},
                      BadCommandLine{"VersionWithoutFile", {u"--publish-version"_qs, u"1.0.0.2"_qs}, 2},
                      BadCommandLine{"NoValue", {u"--publish-version"_qs}, 2},
                      BadCommandLine{"CutAfterNotANumber",
                                     {u"--publish"_qs, u"@FILE@"_qs, u"--publish-version"_qs, u"1.0.0.2"_qs,
                                      u"--publish-cut-after"_qs, u"half"_qs},
                                     2},
                      BadCommandLine{"CutAfterNegative",
                                     {u"--publish"_qs, u"@FILE@"_qs, u"--publish-version"_qs, u"1.0.0.2"_qs,
                                      u"--publish-cut-after=-1"_qs},
                                     2},
                      BadCommandLine{
                          "ThreePartVersion", {u"--publish=@FILE@"_qs, u"--publish-version=1.0.2"_qs}, 1},
                      // The file carries 1.0.0.2 in its own version block.
                      BadCommandLine{"VersionBlockDiffers",
                                     {u"--publish"_qs, u"@FILE@"_qs, u"--publish-version"_qs, u"1.0.0.3"_qs},
                                     1},
                      BadCommandLine{"MissingFile",
                                     {u"--publish"_qs, u"/nonexistent/desk_agent"_qs, u"--publish-version"_qs,
                                      u"1.0.0.2"_qs},
                                     1}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
