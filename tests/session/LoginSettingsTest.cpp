/*
 * Checks how LoginSettings keeps the identifier, host and port of a sign-in encrypted in
 * desk_agent.ini and pre-fills the identifier at the next start. The fixture points AppPaths at a
 * temporary folder and sets a DeployConfig with a codec password, both process-wide, so each test
 * works on its own file. Tests then write through LoginSettings or put raw bytes in the file, and
 * look at the result through IniFile and Codec. The last group makes saving fail and expects the
 * old file to be unchanged.
 */
#include "session/LoginSettings.h"
#include "common/DeployConfig.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "session/Codec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString kPassword = QStringLiteral("k0dec-pass");

class LoginSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppPaths::setProgramDirForTesting(m_dir.path());
        setPassword(kPassword);
    }
    void TearDown() override
    {
        // Both values are global and outlive the fixture, so they are replaced before m_dir
        // deletes its folder on destruction.
        AppPaths::setProgramDirForTesting(QString());
        DeployConfig::setCurrent(DeployConfig());
    }
    static void setPassword(const QString &password)
    {
        // Starts from a default DeployConfig, so a call in the middle of a test resets every other
        // setting too.
        DeployConfig config;
        config.codecPassword = password;
        DeployConfig::setCurrent(config);
    }
    QString path() const { return m_dir.filePath(QStringLiteral("desk_agent.ini")); }
    QByteArray fileBytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Opening for writing truncates, so the bytes become the whole content. The ASSERT leaves just
    // this helper; the calling test goes on.
    void writeRaw(const QByteArray &bytes) const
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Returns the value as it stands in the file, still encrypted. It uses EXPECT because ASSERT
    // needs a void function; a missing key is therefore reported and the test goes on.
    QString stored(const QString &section, const QString &key) const
    {
        IniFile ini(path());
        EXPECT_TRUE(ini.load());
        EXPECT_TRUE(ini.contains(section, key)) << section.toStdString() << "/" << key.toStdString();
        return ini.value(section, key);
    }

    QTemporaryDir m_dir;
};

TEST_F(LoginSettingsTest, FileIsBesideTheProgram)
{
    EXPECT_EQ(LoginSettings::filePath(), path());
}

TEST_F(LoginSettingsTest, FirstStartHasNothingToPrefill)
{
    EXPECT_EQ(LoginSettings::readAgentId(), QString());
    EXPECT_FALSE(QFile::exists(path())) << "reading must not create the file";
}

struct SignInCase
{
    const char *name;
    QString id;
    QString host;
    QString port;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class StoredSignIn : public LoginSettingsTest, public ::testing::WithParamInterface<SignInCase>
{
};

TEST_P(StoredSignIn, HoldsTheThreeKeysEncryptedAndPrefillsTheNextStart)
{
    const SignInCase &c = GetParam();
    ASSERT_TRUE(LoginSettings::write(c.id, c.host, c.port));

    const Codec codec(kPassword);
    const struct
    {
        QString section, key, plain;
    } expected[] = {
        {u"NETWORK"_qs, u"IP"_qs, c.host}, {u"NETWORK"_qs, u"PORT"_qs, c.port}, {u"USER"_qs, u"ID"_qs, c.id}};
    const QString text = QString::fromUtf8(fileBytes());
    for (const auto &e : expected) {
        const QString value = stored(e.section, e.key);
        EXPECT_FALSE(value.isEmpty());
        EXPECT_FALSE(text.contains(e.plain)) << "stored in the clear: " << e.plain.toStdString();
        EXPECT_EQ(codec.decryptText(value), std::optional<QString>(e.plain)) << e.key.toStdString();
    }
    // Written in the order IP, PORT, ID.
    const qsizetype ip = text.indexOf(u"IP="_qs);
    const qsizetype port = text.indexOf(u"PORT="_qs);
    const qsizetype id = text.indexOf(u"ID="_qs);
    // indexOf() gives -1 for a key that is absent, so ip >= 0 together with the strict order
    // proves that all three are there.
    EXPECT_TRUE(ip >= 0 && ip < port && port < id) << text.toStdString();

    // The next start pre-fills the identifier.
    EXPECT_EQ(LoginSettings::readAgentId(), c.id);
}

INSTANTIATE_TEST_SUITE_P(Agents, StoredSignIn,
                         ::testing::Values(SignInCase{"Ascii", u"agent01"_qs, u"10.20.30.40"_qs, u"7001"_qs},
                                           SignInCase{"Hangul", u"상담원김철수"_qs, u"manager.example.kr"_qs,
                                                      u"17001"_qs},
                                           SignInCase{"LongHangul", u"서울강남센터상담원_0042"_qs,
                                                      u"192.168.100.200"_qs, u"65535"_qs}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LoginSettingsTest, LaterSignInReplacesTheIdentifierAndKeepsOtherSettings)
{
    // The file starts without NETWORK and USER, so the first write has to add both sections and
    // the second has to replace their values, leaving LOCAL alone both times.
    writeRaw("[LOCAL]\r\nPRINTER=front desk\r\n");
    ASSERT_TRUE(LoginSettings::write(u"first"_qs, u"10.0.0.1"_qs, u"7001"_qs));
    ASSERT_TRUE(LoginSettings::write(u"상담원2"_qs, u"10.0.0.2"_qs, u"7002"_qs));
    EXPECT_EQ(LoginSettings::readAgentId(), u"상담원2"_qs);
    EXPECT_EQ(stored(u"LOCAL"_qs, u"PRINTER"_qs), u"front desk"_qs);
    EXPECT_EQ(Codec(kPassword).decryptText(stored(u"NETWORK"_qs, u"IP"_qs)),
              std::optional<QString>(u"10.0.0.2"_qs));
}

TEST_F(LoginSettingsTest, PasswordIsNeverStored)
{
    // The deployment's codec password is not written either; only the three values are.
    ASSERT_TRUE(LoginSettings::write(u"agent01"_qs, u"10.0.0.1"_qs, u"7001"_qs));
    const QByteArray bytes = fileBytes();
    EXPECT_FALSE(bytes.contains(kPassword.toUtf8()));
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    EXPECT_FALSE(ini.contains(u"USER"_qs, u"PASSWORD"_qs));
    qsizetype settings = 0;
    for (const QByteArray &line : bytes.split('\n'))
        settings += line.contains('=') ? 1 : 0;
    EXPECT_EQ(settings, 3);
}

struct PrefillFailureCase
{
    const char *name;
    QByteArray file;
    QString password;
};

class PrefillFailure : public LoginSettingsTest, public ::testing::WithParamInterface<PrefillFailureCase>
{
};

TEST_P(PrefillFailure, LeavesTheIdentifierEmpty)
{
    const PrefillFailureCase &c = GetParam();
    // @OTHER@ marks the place of cipher text that is made at run time. A case without the mark is
    // left as it is.
    QByteArray file = c.file;
    // A value written under another password.
    file.replace("@OTHER@", Codec(u"another-pw"_qs).encryptText(u"agent01"_qs).toLatin1());
    writeRaw(file);
    setPassword(c.password);
    EXPECT_EQ(LoginSettings::readAgentId(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Files, PrefillFailure,
    ::testing::Values(PrefillFailureCase{"NoUserSection", "[NETWORK]\r\nIP=abc\r\n", kPassword},
                      PrefillFailureCase{"EmptyId", "[USER]\r\nID=\r\n", kPassword},
                      PrefillFailureCase{"PlainId", "[USER]\r\nID=agent01\r\n", kPassword},
                      PrefillFailureCase{"NotBase64", "[USER]\r\nID=%%%%\r\n", kPassword},
                      PrefillFailureCase{"OtherPassword", "[USER]\r\nID=@OTHER@\r\n", kPassword},
                      PrefillFailureCase{"NoPasswordDeployed", "[USER]\r\nID=@OTHER@\r\n", QString()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LoginSettingsTest, PrefillOfAFolderInsteadOfAFileIsEmpty)
{
    // A path that exists but cannot be read as a file must end like a missing one, with no
    // exception.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"desk_agent.ini"_qs));
    EXPECT_EQ(LoginSettings::readAgentId(), QString());
}

struct CodecFailureCase
{
    const char *name;
    QString password;
    QString id;
    QString host;
    QString port;
    // What each key holds afterwards: the plain text it decrypts to, or nothing for an empty value.
    std::optional<QString> storedId, storedHost, storedPort;
};

class CodecFailureWhileWriting : public LoginSettingsTest,
                                 public ::testing::WithParamInterface<CodecFailureCase>
{
};

// write() reports success even when a value could not be encrypted: saving worked, and the keys it
// could not fill are present but empty.
TEST_P(CodecFailureWhileWriting, WritesEmptyValuesAndGoesOn)
{
    const CodecFailureCase &c = GetParam();
    setPassword(c.password);
    ASSERT_TRUE(LoginSettings::write(c.id, c.host, c.port));
    const Codec codec(kPassword);
    auto check = [&](const QString &section, const QString &key, const std::optional<QString> &want) {
        const QString value = stored(section, key);
        if (!want)
            EXPECT_EQ(value, QString()) << key.toStdString();
        else
            EXPECT_EQ(codec.decryptText(value), want) << key.toStdString();
    };
    check(u"NETWORK"_qs, u"IP"_qs, c.storedHost);
    check(u"NETWORK"_qs, u"PORT"_qs, c.storedPort);
    check(u"USER"_qs, u"ID"_qs, c.storedId);
    EXPECT_EQ(LoginSettings::readAgentId(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodecFailureWhileWriting,
    ::testing::Values(
        CodecFailureCase{"NoPassword", QString(), u"agent01"_qs, u"10.0.0.1"_qs, u"7001"_qs, {}, {}, {}},
        // The identifier is encrypted first: host and port are not reached.
        CodecFailureCase{"IdentifierOutsideTheCodePage",
                         kPassword,
                         u"agent\U0001F600"_qs,
                         u"10.0.0.1"_qs,
                         u"7001"_qs,
                         {},
                         {},
                         {}},
        // The host fails after the identifier was encrypted: the identifier is dropped all the same.
        CodecFailureCase{
            "HostOutsideTheCodePage", kPassword, u"agent01"_qs, u"host\U0001F600"_qs, u"7001"_qs, {}, {}, {}},
        CodecFailureCase{"PortOutsideTheCodePage",
                         kPassword,
                         u"agent01"_qs,
                         u"10.0.0.1"_qs,
                         u"70\U0001F600"_qs,
                         {},
                         u"10.0.0.1"_qs,
                         {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A case changes the folder or the process, and the returned function has to run before the test
// checks anything.
struct BlockedWriteCase
{
    const char *name;
    // Arranges that writing fails; returns what undoes it.
    std::function<std::function<void()>(const QString &dir)> block;
};

// GoogleTest finds this overload when it prints a parameter; without it the struct would be shown
// as raw bytes.
void PrintTo(const BlockedWriteCase &c, std::ostream *os)
{
    *os << c.name;
}

// Any user but root: the agent's account on a desk.
constexpr uid_t kAgentUid = 65534;

// A folder the agent's account owns but may not write in, with the settings file the account owns. Root
// passes over permissions, so when the test runs as root its file accesses on this thread act as that
// account until the undo: the folder then stops the writer whoever runs the test.
std::function<void()> makeFolderReadOnly(const QString &dir)
{
    const auto old = QFile::permissions(dir);
    const bool root = ::geteuid() == 0;
    const QString file = QDir(dir).filePath(QStringLiteral("desk_agent.ini"));
    if (root) {
        // A group of -1 leaves the group alone. Ownership has to change while the thread still
        // acts as root, since the agent's account may not give files away.
        EXPECT_EQ(::chown(QFile::encodeName(dir).constData(), kAgentUid, gid_t(-1)), 0) << "chown folder";
        EXPECT_EQ(::chown(QFile::encodeName(file).constData(), kAgentUid, gid_t(-1)), 0) << "chown file";
    }
    // Mode 0500: execute lets the owner reach the file by name, and without write no entry can be
    // created, renamed or removed, which stops a writer that saves through a temporary file.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    if (root) {
        ::setfsuid(kAgentUid);
        // setfsuid() returns the previous id and reports no error. A call with -1 changes nothing,
        // so its result shows whether the call before took effect.
        EXPECT_EQ(::setfsuid(uid_t(-1)), kAgentUid) << "file accesses still act as root";
    }
    // Only the writing is stopped: the account still reads the old file, so the writer gets as far as
    // saving.
    EXPECT_TRUE(QFile(file).open(QIODevice::ReadOnly)) << "the folder's parents must be open to any user";
    // Captures by value because it runs after this function has returned. Root comes back first,
    // as chown() needs it, and the folder's old permissions last.
    return [dir, file, old, root] {
        if (root) {
            ::setfsuid(0);
            (void)::chown(QFile::encodeName(file).constData(), 0, gid_t(-1));
            (void)::chown(QFile::encodeName(dir).constData(), 0, gid_t(-1));
        }
        QFile::setPermissions(dir, old);
    };
}

class BlockedWrite : public LoginSettingsTest, public ::testing::WithParamInterface<BlockedWriteCase>
{
};

TEST_P(BlockedWrite, LeavesTheOldFileIntact)
{
    const BlockedWriteCase &c = GetParam();
    ASSERT_TRUE(LoginSettings::write(u"상담원_first"_qs, u"10.0.0.1"_qs, u"7001"_qs));
    const QByteArray before = fileBytes();
    // Hidden is included so that a temporary file with a leading dot is noticed too.
    const QStringList entriesBefore = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);

    const std::function<void()> undo = c.block(m_dir.path());
    const bool written =
        LoginSettings::write(u"second_agent_with_a_long_identifier"_qs, u"10.0.0.2"_qs, u"7002"_qs);
    // Undone before any check, so that reading the file and removing the folder work again. No
    // ASSERT may stand between block() and here, as it would leave the limits in force for later
    // tests.
    undo();

    // QSaveFile::commit() does not report a flush that the disk cut short, so a saver that does not
    // flush() first replaces the file with the bytes that happened to fit.
    EXPECT_FALSE(written) << "a failed write was reported as saved";
    EXPECT_EQ(fileBytes(), before) << "the settings file was replaced by a short write";
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), entriesBefore)
        << "a temporary file was left";
    EXPECT_EQ(LoginSettings::readAgentId(), u"상담원_first"_qs);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BlockedWrite,
    ::testing::Values(BlockedWriteCase{"ReadOnlyFolder", makeFolderReadOnly},
                      // The disk fills up in the middle of writing: the file size limit cuts the write short,
                      // and the short file must never replace the whole one.
                      BlockedWriteCase{"DiskFullMidWrite",
                                       [](const QString &) -> std::function<void()> {
                                           rlimit old{};
                                           ::getrlimit(RLIMIT_FSIZE, &old);
                                           // Going over the size limit raises SIGXFSZ, which ends
                                           // the process by default. Ignored, it lets write() fail
                                           // with EFBIG, and so it must be set before the limit.
                                           const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
                                           rlimit small = old;
                                           // 20 bytes. Only the soft limit drops, so undo can
                                           // raise it again without privileges. The new identifier
                                           // alone has 35 bytes, 48 when padded and 64 in Base64,
                                           // so the new file cannot fit.
                                           small.rlim_cur = 20;
                                           ::setrlimit(RLIMIT_FSIZE, &small);
                                           return [old, oldHandler] {
                                               ::setrlimit(RLIMIT_FSIZE, &old);
                                               std::signal(SIGXFSZ, oldHandler);
                                           };
                                       }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
