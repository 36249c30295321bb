// The one-copy lock: where it lives (the user's runtime folder, or beside the program), who is first, a
// start that waits for the holder, and the real program started twice, the second copy ending at once
// without a window and with one line in the support log beside it, unless it is the update's restart.

#include "Eventually.h"
#include "QStringPrinter.h"

#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets or removes XDG_RUNTIME_DIR for one scope and puts the previous value back.
class RuntimeFolder
{
public:
    explicit RuntimeFolder(const std::optional<QString> &value)
    {
        if (const char *old = std::getenv("XDG_RUNTIME_DIR"))
            m_old = QString::fromLocal8Bit(old);
        if (value)
            ::setenv("XDG_RUNTIME_DIR", value->toLocal8Bit().constData(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeFolder()
    {
        if (m_old)
            ::setenv("XDG_RUNTIME_DIR", m_old->toLocal8Bit().constData(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::optional<QString> m_old;
};

// The process that holds a flock on the file, read from /proc/locks without touching the lock: a probe
// that took it for a moment could make a starting copy think it is the second. 0 when none holds it.
qint64 lockHolder(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && f[1] == "FLOCK" && f[5].split(':').last().toULongLong() == info.st_ino)
            return f[4].toLongLong();
    }
    return 0;
}

// How many descriptors of the process have the file open: a copy that waits for the lock keeps it open
// for the whole wait.
int openCount(qint64 pid, const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (!canonical.isEmpty() && fd.symLinkTarget() == canonical)
            ++count;
    }
    return count;
}

QString programFolder()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

TEST(SingleInstanceTest, TheLockLivesInTheUsersRuntimeFolderOrBesideTheProgram)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // A name of this run alone, so that other tests and other checkouts never meet it.
    const std::string name = "desk_lock_test_" + std::to_string(::getpid());
    const struct
    {
        const char *what;
        std::optional<QString> runtimeFolder;
        QString expectedFolder;
    } cases[] = {
        {"the runtime folder", runtime.path(), runtime.path()},
        {"no runtime folder", std::nullopt, programFolder()},
        {"an empty runtime folder setting", QString(), programFolder()},
        {"a runtime folder that does not exist", runtime.path() + QStringLiteral("/gone"), programFolder()},
        {"a relative runtime folder", QStringLiteral("run"), programFolder()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RuntimeFolder folder(c.runtimeFolder);
        const QString expected =
            c.expectedFolder + u'/' + QString::fromStdString(name) + QStringLiteral(".lock");
        {
            SingleInstanceGuard first(name);
            EXPECT_TRUE(first.isFirst()) << first.why();
            EXPECT_TRUE(first.why().empty());
            EXPECT_EQ(QString::fromStdString(first.lockFile()), expected);
            EXPECT_TRUE(QFile::exists(expected));

            SingleInstanceGuard second(name);
            EXPECT_FALSE(second.isFirst());
            EXPECT_EQ(second.why(), "another copy holds the one-copy lock " + expected.toStdString());
            // Never the temporary folder that every user and every test on the machine shares.
            EXPECT_FALSE(second.lockFile().starts_with("/tmp/desk"));
        }
        SingleInstanceGuard again(name);
        EXPECT_TRUE(again.isFirst()) << "the first copy's end frees the lock";
        QFile::remove(expected);
    }
}

TEST(SingleInstanceTest, AStartThatMayWaitIsFirstOnceTheHolderLetsGo)
{
    using namespace std::chrono_literals;
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    RuntimeFolder folder(runtime.path());
    const std::string name = "desk_wait_test_" + std::to_string(::getpid());
    const QString lock = runtime.path() + u'/' + QString::fromStdString(name) + QStringLiteral(".lock");

    auto holder = std::make_unique<SingleInstanceGuard>(name);
    ASSERT_TRUE(holder->isFirst());
    {
        // The holder stays through the whole wait.
        SingleInstanceGuard waited(name, 200ms);
        EXPECT_FALSE(waited.isFirst());
        EXPECT_EQ(waited.why(), "another copy holds the one-copy lock " + lock.toStdString());
    }

    std::atomic<bool> first = false;
    std::thread waiting([&] { first = SingleInstanceGuard(name, 30s).isFirst(); });
    // The waiting guard has the lock file open beside the holder's: it is in its wait when the holder
    // goes.
    const bool inItsWait = QTest::qWaitFor([&] { return openCount(::getpid(), lock) == 2; }, 30000);
    holder.reset();
    waiting.join();
    ASSERT_TRUE(inItsWait);
    EXPECT_TRUE(first);
}

TEST(SingleInstanceTest, ALockThatCannotBeOpenedEndsTheStartAndSaysWhy)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    RuntimeFolder folder(runtime.path());
    // A folder in the lock's place: the file cannot be opened.
    ASSERT_TRUE(QDir(runtime.path()).mkdir(QStringLiteral("desk_blocked.lock")));
    SingleInstanceGuard guard("desk_blocked");
    EXPECT_FALSE(guard.isFirst());
    EXPECT_TRUE(guard.why().starts_with("cannot open the one-copy lock " + runtime.path().toStdString() +
                                        "/desk_blocked.lock: "))
        << guard.why();
}

// The real program, copied into folders of its own so that its support log and its lock (when no runtime
// folder is set) are the test's.
class ProgramTwiceTest : public ::testing::Test
{
protected:
    QString copyProgram(const QString &name)
    {
        const QString dir = m_root.path() + u'/' + name;
        EXPECT_TRUE(QDir().mkpath(dir));
        EXPECT_TRUE(QFile::copy(QStringLiteral(DESK_AGENT_PATH), dir + QStringLiteral("/desk_agent")));
        return dir + QStringLiteral("/desk_agent");
    }
    // Started with the given runtime folder (none: unset); it waits on its error box, having no
    // deployment settings.
    void start(QProcess &p, const QString &program, const std::optional<QString> &runtimeFolder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (runtimeFolder)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), *runtimeFolder);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setProgram(program);
        p.start();
        ASSERT_TRUE(p.waitForStarted(10000));
    }
    static void end(QProcess &p)
    {
        p.kill();
        p.waitForFinished(10000);
    }
    static QStringList supportLines(const QString &program)
    {
        QFile log(QFileInfo(program).dir().filePath(QStringLiteral("desk_agent.support.log")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_root;
};

TEST_F(ProgramTwiceTest, ASecondCopyEndsAtOnceWithOneSupportLogLine)
{
    QTemporaryDir runtime;
    const struct
    {
        const char *what;
        std::optional<QString> runtimeFolder;
        bool sameFolder;
    } cases[] = {
        {"one runtime folder, two program folders", runtime.path(), false},
        {"no runtime folder, one program folder", std::nullopt, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString firstProgram = copyProgram(QStringLiteral("first%1").arg(n));
        const QString secondProgram =
            c.sameFolder ? firstProgram : copyProgram(QStringLiteral("second%1").arg(n));
        ++n;
        const QString lock = (c.runtimeFolder ? *c.runtimeFolder : QFileInfo(firstProgram).path()) +
                             QStringLiteral("/desk_agent.lock");
        QProcess first;
        ASSERT_NO_FATAL_FAILURE(start(first, firstProgram, c.runtimeFolder));
        ASSERT_EVENTUALLY(lockHolder(lock) == first.processId(), 30000);
        QProcess second;
        ASSERT_NO_FATAL_FAILURE(start(second, secondProgram, c.runtimeFolder));
        ASSERT_TRUE(second.waitForFinished(30000));
        EXPECT_EQ(lockHolder(lock), first.processId());
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
        const QStringList lines = supportLines(secondProgram);
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.first().contains(QStringLiteral("main: another copy holds the one-copy lock ")))
            << lines.first().toStdString();
        EXPECT_TRUE(lines.first().endsWith(QStringLiteral("; this start ends")))
            << lines.first().toStdString();

        // A killed first copy leaves no lock behind: the next start stays up.
        end(first);
        QProcess third;
        ASSERT_NO_FATAL_FAILURE(start(third, secondProgram, c.runtimeFolder));
        EXPECT_EVENTUALLY(lockHolder(lock) == third.processId(), 30000);
        EXPECT_EQ(third.state(), QProcess::Running);
        end(third);
        EXPECT_EQ(supportLines(secondProgram).size(), 1);
    }
}

// The update's restart is started while the copy that started it still closes: it waits for the lock
// instead of ending, and runs once that copy has ended.
TEST_F(ProgramTwiceTest, TheRestartWaitsForTheClosingCopy)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString program = copyProgram(QStringLiteral("restart"));
    const QString lock = runtime.path() + QStringLiteral("/desk_agent.lock");
    QProcess closing;
    ASSERT_NO_FATAL_FAILURE(start(closing, program, runtime.path()));
    ASSERT_EVENTUALLY(lockHolder(lock) == closing.processId(), 30000);

    QProcess restarted;
    restarted.setArguments({QStringLiteral("--restart")});
    ASSERT_NO_FATAL_FAILURE(start(restarted, program, runtime.path()));
    // It has the lock file open while the closing copy holds it: it waits rather than ends.
    ASSERT_EVENTUALLY(openCount(restarted.processId(), lock) == 1 || restarted.state() != QProcess::Running,
                      30000);
    EXPECT_EQ(restarted.state(), QProcess::Running);
    EXPECT_EQ(lockHolder(lock), closing.processId());

    end(closing);
    EXPECT_EVENTUALLY(lockHolder(lock) == restarted.processId(), 30000);
    EXPECT_EQ(restarted.state(), QProcess::Running);
    end(restarted);
    EXPECT_TRUE(supportLines(program).isEmpty()) << supportLines(program).join(u'\n').toStdString();
}

TEST_F(ProgramTwiceTest, CopiesInTwoFoldersWithoutARuntimeFolderDoNotMeet)
{
    const QString a = copyProgram(QStringLiteral("a"));
    const QString b = copyProgram(QStringLiteral("b"));
    QProcess first, second;
    ASSERT_NO_FATAL_FAILURE(start(first, a, std::nullopt));
    ASSERT_NO_FATAL_FAILURE(start(second, b, std::nullopt));
    // Each holds the lock beside itself and waits on its error box; neither left a line about the other.
    EXPECT_EVENTUALLY(
        lockHolder(QFileInfo(a).path() + QStringLiteral("/desk_agent.lock")) == first.processId(), 30000);
    EXPECT_EVENTUALLY(
        lockHolder(QFileInfo(b).path() + QStringLiteral("/desk_agent.lock")) == second.processId(), 30000);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(second.state(), QProcess::Running);
    end(first);
    end(second);
    EXPECT_TRUE(supportLines(a).isEmpty());
    EXPECT_TRUE(supportLines(b).isEmpty());
}

} // namespace
