#include "app/ProgramSwap.h"
#include "platform/AppPaths.h"
#include "support/FakeProgram.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The program swap on a folder of its own, without any network: what each step leaves behind, how the
// starts of an unconfirmed version are counted, and what a damaged state file reads as.
namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

class ProgramSwapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The swap logs beside the program.
        AppPaths::setProgramDirForTesting(m_dir.path());
        m_program = m_dir.filePath(u"desk_agent"_qs);
        m_download = ProgramSwap::downloadPath(m_program);
        m_state = ProgramSwap::statePath(m_program);
        m_backup = ProgramSwap::backupPath(m_program);
        ASSERT_TRUE(writeAll(m_program, m_old));
        ASSERT_TRUE(writeAll(m_download, m_new));
    }
    void TearDown() override { AppPaths::setProgramDirForTesting(QString()); }

    ProgramSwap::Replaced replace(const char *cutBefore = "")
    {
        return ProgramSwap::replace(m_program, m_download, u"1.0.0.2"_qs, [&](const char *step) {
            m_steps.append(QString::fromLatin1(step));
            return qstrcmp(step, cutBefore) != 0;
        });
    }

    QTemporaryDir m_dir;
    QString m_program, m_download, m_state, m_backup;
    const QByteArray m_old = fakeProgram(u"1.0.0.1"_qs, "old");
    const QByteArray m_new = fakeProgram(u"1.0.0.2"_qs, "new");
    QStringList m_steps;
};

TEST_F(ProgramSwapTest, ReplaceKeepsThePreviousFileAndAwaitsTheFirstSignIn)
{
    ASSERT_EQ(replace(), ProgramSwap::Replaced::Done);
    EXPECT_EQ(m_steps, (QStringList{u"state"_qs, u"keep previous"_qs, u"replace"_qs}));
    EXPECT_EQ(readAll(m_program), m_new);
    EXPECT_EQ(readAll(m_backup), m_old);
    EXPECT_FALSE(QFile::exists(m_download));
    const ProgramSwap::State state = ProgramSwap::readState(m_state);
    EXPECT_EQ(state.pending, u"1.0.0.2"_qs);
    EXPECT_EQ(state.starts, 0);

    // The previous file stays through the new version's starts until it signs in.
    ProgramSwap::removeLeftovers(m_program);
    EXPECT_TRUE(QFile::exists(m_backup));
    ProgramSwap::confirmSignedIn(m_program);
    EXPECT_FALSE(QFile::exists(m_backup));
    EXPECT_FALSE(QFile::exists(m_state));
    EXPECT_EQ(readAll(m_program), m_new);
}

// Cut before each step, as a killed process would be: the program file is always one whole version,
// and the next start runs the previous one with nothing left awaiting a sign-in.
class SwapCut : public ProgramSwapTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(SwapCut, LeavesTheWholePreviousProgram)
{
    EXPECT_EQ(replace(GetParam()), ProgramSwap::Replaced::Cut);
    EXPECT_EQ(readAll(m_program), m_old);

    QString previous;
    EXPECT_EQ(ProgramSwap::startUp(m_program, &previous), ProgramSwap::StartOutcome::Run);
    EXPECT_EQ(readAll(m_program), m_old);
    EXPECT_TRUE(ProgramSwap::readState(m_state).pending.isEmpty());
    EXPECT_FALSE(QFile::exists(m_backup));
    EXPECT_FALSE(QFile::exists(m_download));
}

INSTANTIATE_TEST_SUITE_P(Steps, SwapCut, ::testing::Values("state", "keep previous", "replace"),
                         [](const auto &info) {
                             QString name = QString::fromLatin1(info.param);
                             return name.remove(u' ').toStdString();
                         });

TEST_F(ProgramSwapTest, VersionThatNeverSignsInGivesWayAtItsThirdStartAndIsRefused)
{
    ASSERT_EQ(replace(), ProgramSwap::Replaced::Done);
    QString previous;
    for (int start = 1; start <= ProgramSwap::kMaxUnconfirmedStarts; ++start) {
        EXPECT_EQ(ProgramSwap::startUp(m_program, &previous), ProgramSwap::StartOutcome::Run);
        EXPECT_EQ(ProgramSwap::readState(m_state).starts, start);
        EXPECT_EQ(readAll(m_program), m_new);
    }
    EXPECT_EQ(ProgramSwap::startUp(m_program, &previous), ProgramSwap::StartOutcome::Restored);
    EXPECT_EQ(previous, u"1.0.0.1"_qs);
    EXPECT_EQ(readAll(m_program), m_old);
    const ProgramSwap::State state = ProgramSwap::readState(m_state);
    EXPECT_TRUE(state.pending.isEmpty());
    EXPECT_EQ(state.refused, u"1.0.0.2"_qs);

    // The restored version runs on, its refusal kept.
    EXPECT_EQ(ProgramSwap::startUp(m_program, &previous), ProgramSwap::StartOutcome::Run);
    EXPECT_EQ(ProgramSwap::readState(m_state).refused, u"1.0.0.2"_qs);
}

// What a check cut short leaves, and on Windows the file of a version taken back while it still ran,
// goes at the next start; the program stays.
TEST_F(ProgramSwapTest, StartRemovesADownloadAndAVersionTakenBack)
{
    const QString failed = ProgramSwap::failedPath(m_program);
    ASSERT_TRUE(writeAll(failed, m_new));
    QString previous;
    EXPECT_EQ(ProgramSwap::startUp(m_program, &previous), ProgramSwap::StartOutcome::Run);
    EXPECT_FALSE(QFile::exists(failed));
    EXPECT_FALSE(QFile::exists(m_download));
    EXPECT_EQ(readAll(m_program), m_old);
}

// A state file damaged or planted by someone else reads as nothing it does not plainly say.
struct StateCase
{
    const char *name;
    QByteArray text;
    QString pending;
    int starts;
    QString refused;
};

class StateFile : public ProgramSwapTest, public ::testing::WithParamInterface<StateCase>
{
};

TEST_P(StateFile, ReadsOnlyWhatItPlainlySays)
{
    const StateCase &c = GetParam();
    ASSERT_TRUE(writeAll(m_state, c.text));
    const ProgramSwap::State state = ProgramSwap::readState(m_state);
    EXPECT_EQ(state.pending, c.pending);
    EXPECT_EQ(state.starts, c.starts);
    EXPECT_EQ(state.refused, c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StateFile,
    ::testing::Values(
        StateCase{"Whole", "pending=1.0.0.2\nstarts=1\nrefused=1.0.0.3\n", u"1.0.0.2"_qs, 1, u"1.0.0.3"_qs},
        StateCase{"MalformedVersions", "pending=1.0.x\nrefused=../../x\nstarts=1\n", QString(), 1, QString()},
        StateCase{"StartsOutOfBounds", "pending=1.0.0.2\nstarts=99999999\n", u"1.0.0.2"_qs, 1000, QString()},
        StateCase{"NegativeStarts", "pending=1.0.0.2\nstarts=-5\n", u"1.0.0.2"_qs, 0, QString()},
        StateCase{"NoSettings", "\x01\x02 garbage\n=1.0.0.2\n", QString(), 0, QString()},
        StateCase{"Oversized", "pending=1.0.0.2\n" + QByteArray(8192, ' '), QString(), 0, QString()}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
