// The callback list's file: read back whole, the files that cannot be read, and no number in the clear
// on the disk or in the support log.

#include "app/CallbackFile.h"
#include "common/SupportLog.h"
#include "platform/AppPaths.h"
#include "support/QStringPrinter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The tests save a list through CallbackFile and load it again, either untouched or after other
// bytes were put in its place. The fixture points the program's folder at a temporary directory,
// so the list and the support log start out absent in each test. What load reports is judged from
// the log, read back as text.
const QString kPassword = QStringLiteral("test-codec");

class CallbackFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here makes gtest skip the test body, so no test runs without a
        // directory.
        ASSERT_TRUE(m_dir.isValid());
        AppPaths::setProgramDirForTesting(m_dir.path());
    }
    // The setting is static and would otherwise still name this directory in later tests, after it
    // has been removed.
    void TearDown() override { AppPaths::setProgramDirForTesting(QString()); }

    QString supportLog() const
    {
        QFile file(SupportLog::fileName());
        // A log that was never written reads as empty, the same as one without lines.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_dir;
    const std::vector<CallbackList::Entry> m_entries{
        {u"01023456789"_qs, QDateTime(QDate(2027, 1, 4), QTime(11, 58, 7)), 2},
        {u"0212345678"_qs, QDateTime(QDate(2027, 1, 4), QTime(9, 1, 0)), 1}};
};

TEST_F(CallbackFileTest, TheListComesBackWholeAndNoNumberIsInTheClear)
{
    const QString path = CallbackFile::filePath();
    ASSERT_TRUE(CallbackFile::save(path, m_entries, kPassword));
    EXPECT_EQ(CallbackFile::load(path, kPassword), m_entries);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Tails of the numbers and a dashed form are searched too, so leaving off the prefix or
    // reformatting does not hide a number.
    for (const char *clear : {"01023456789", "23456789", "0212345678", "12345678", "010-2345-6789"}) {
        EXPECT_FALSE(bytes.contains(clear)) << clear;
        EXPECT_FALSE(bytes.contains(QByteArray(clear).toBase64())) << clear;
    }
    EXPECT_TRUE(supportLog().isEmpty()) << supportLog().toStdString();
}

TEST_F(CallbackFileTest, AFileThatCannotBeReadIsAnEmptyListWithOneLine)
{
    const QString path = CallbackFile::filePath();
    ASSERT_TRUE(CallbackFile::save(path, m_entries, kPassword));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    struct Case
    {
        const char *name;
        QByteArray bytes; // empty: no file
        QString password;
    };
    QByteArray flipped = whole;
    // Whatever the byte was, it changes: an A becomes B and anything else becomes A.
    flipped[flipped.size() - 5] = flipped[flipped.size() - 5] == 'A' ? 'B' : 'A';
    const std::vector<Case> cases = {
        {"no file", {}, kPassword},
        {"another password", whole, u"another"_qs},
        {"cut off", whole.left(whole.size() / 2), kPassword},
        {"a block damaged", flipped, kPassword},
        {"not ours", "RING|01023456789\n", kPassword},
        {"a newer version", "desk_agent callbacks 9\nxxxx", kPassword},
    };
    for (const Case &c : cases) {
        // Both files go before each case, so neither old bytes nor an earlier log line can affect
        // the count of one below.
        QFile::remove(path);
        QFile::remove(SupportLog::fileName());
        if (!c.bytes.isEmpty()) {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.bytes);
        }
        EXPECT_TRUE(CallbackFile::load(path, c.password).empty()) << c.name;
        const QString log = supportLog();
        EXPECT_EQ(log.count(u"CallbackFile::load"), 1) << c.name << ": " << log.toStdString();
        // Four digits are enough to show a leak. The "not ours" bytes hold a whole number in plain
        // text, which a log line quoting the file would reveal.
        for (const char *part : {"2345", "6789", "1234"})
            EXPECT_FALSE(log.contains(QString::fromLatin1(part))) << c.name << ": " << log.toStdString();
    }
}

} // namespace
