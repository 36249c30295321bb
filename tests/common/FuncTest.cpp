/*
 * Checks the text, number, region, date, file version, URL, distance and code name helpers, mainly
 * through tables of inputs and expected results. Each table loop sets a scoped trace, so a failure
 * names the row it came from. Input that cannot be used mostly gives a default, an empty text or
 * zero, while a number too large for its type throws DeskError. Some helpers are held to each
 * other's rules: StripSeparators must leave a record that GetToken can still index. The two locale
 * tests change state of the whole process and put it back for the tests that follow.
 */
#include "common/func.h"
#include "common/DeskError.h"

#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

// The brackets make leading and trailing blanks visible in a failure message.
QString trace(const QString &text)
{
    return QStringLiteral("input: [%1]").arg(text);
}

} // namespace

// Empty pieces are dropped, and line breaks and a zero character separate even when the separators
// do not list them. The whitespace set is skipped only at the start of a token: with a blank in
// it, "  x |y" gives "x " and "y", the trailing blank kept.
TEST(ExtractTokens, SplitsByTheRule)
{
    struct Case
    {
        QString separators;
        QString whitespace;
        QString text;
        QStringList expected;
    };
    const Case cases[] = {
        {"|", "", "a||b", {"a", "b"}},
        {"|", "", "|a", {"a"}},
        {"|", "", "a|", {"a"}},
        {"|", "", "||", {}},
        {"|", "", "a|b\r\nc", {"a", "b", "c"}},
        {"|", "", "a\n\n\nb", {"a", "b"}},
        {"|", "", "\r\n a|b", {" a", "b"}},
        {"|", "", " x |y", {" x ", "y"}},
        {"|", " ", "  x |y", {"x ", "y"}},
        {" ", "", "서울특별시 강남구", {"서울특별시", "강남구"}},
        // Quote characters group only when they are separators themselves.
        {"|", "", "\"a|b\"", {"\"a", "b\""}},
        {"|\"", "", "\"a|b\"|c", {"\"a|b\"", "c"}},
        {"|'", "", "'a|\"b'|c", {"'a|\"b'", "c"}},
        {"|\"", "", "\"a|b", {"\"a|b"}},
        // A character above 255 never separates.
        {u"가"_qs, "", u"a가b"_qs, {u"a가b"_qs}},
        {"|", "", QString::fromUtf16(u"a\0b|c", 5), {"a", "b", "c"}},
        {"|", "", "a", {"a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(trace(c.text).toStdString());
        QStringList list;
        const int count = ExtractTokens(c.separators, c.whitespace, c.text, &list);
        EXPECT_EQ(count, c.expected.size());
        EXPECT_EQ(list, c.expected);
    }
}

// The result counts the tokens added by this call, 2 here, and not the size of the list, which is
// 3.
TEST(ExtractTokens, AppendsWithoutClearing)
{
    QStringList list{"kept"};
    EXPECT_EQ(ExtractTokens("|", "", "a|b", &list), 2);
    EXPECT_EQ(list, (QStringList{"kept", "a", "b"}));
}

// Without a list the count is 0 too, although "a|b" has two tokens, so the result cannot be used
// to count first and collect later.
TEST(ExtractTokens, EmptyTextOrNoListTouchesNothing)
{
    QStringList list{"kept"};
    EXPECT_EQ(ExtractTokens("|", "", "", &list), 0);
    EXPECT_EQ(list, QStringList{"kept"});
    EXPECT_EQ(ExtractTokens("|", "", "a|b", nullptr), 0);
}

// The index counts the pieces that are not empty, and trimming comes after the split. In "a||b"
// index 1 is therefore "b", while in "a| |c" the blank piece keeps its place, reads as empty, and
// "c" stays at index 2. An index below zero or past the end gives an empty text.
TEST(GetToken, PicksTheTrimmedItem)
{
    struct Case
    {
        QString text;
        int index;
        QChar delimiter;
        QString expected;
    };
    const Case cases[] = {
        {"a||b", 0, u'|', "a"},
        {"a||b", 1, u'|', "b"},
        {"a||b", 2, u'|', ""},
        {"|a", 0, u'|', "a"},
        {"a|b\r\nc", 2, u'|', "c"},
        {" x |y", 0, u'|', "x"},
        {"\tx\x01|y", 0, u'|', "x"},
        {"\"a|b\"", 0, u'|', "\"a"},
        {"\"a|b\"", 1, u'|', "b\""},
        {u"서울특별시 강남구"_qs, 1, u' ', u"강남구"_qs},
        {"2024-03-05 14:07:09", 1, u' ', "14:07:09"},
        {"a| |c", 1, u'|', ""},
        {"a| |c", 2, u'|', "c"},
        {"a|b", 7, u'|', ""},
        {"a|b", -1, u'|', ""},
        {"", 0, u'|', ""},
        // A full-width space is text, not a blank.
        {u"\u3000a|b"_qs, 0, u'|', u"\u3000a"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(trace(c.text).toStdString() + " index " + std::to_string(c.index));
        EXPECT_EQ(GetToken(c.text, c.index, c.delimiter), c.expected);
    }
}

// Takes out &, | and ^ and uses the default only when nothing is left. Blanks count as content:
// two blanks come back as they are, not as the default.
TEST(StripSeparators, RemovesTheJoinCharacters)
{
    struct Case
    {
        QString value;
        QString defaultValue;
        QString expected;
    };
    const Case cases[] = {
        {"A&B|C^D", " ", "ABCD"}, {"&|^&", " ", " "}, {"  ", " ", "  "}, {"", "-", "-"},
        {" a ", " ", " a "},      {"a^", "x", "a"},   {"^", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(trace(c.value).toStdString());
        EXPECT_EQ(StripSeparators(c.value, c.defaultValue), c.expected);
    }
    // With no second argument the default is one blank, which the next test depends on.
    EXPECT_EQ(StripSeparators("|"), " ");
}

// The empty middle field becomes a blank, so the record is "a| |cd" and the last field is at index
// 2. With an empty default it would be "a||cd", GetToken would skip the gap, and index 2 would be
// empty.
TEST(StripSeparators, KeepsTheFieldPositionThroughGetToken)
{
    const QString record = StripSeparators("a") + u'|' + StripSeparators("") + u'|' + StripSeparators("c|d");
    EXPECT_EQ(GetToken(record, 0, u'|'), "a");
    EXPECT_EQ(GetToken(record, 1, u'|'), "");
    EXPECT_EQ(GetToken(record, 2, u'|'), "cd");
}

// The row number is part of the result, so the order of the rows matters as much as the names.
TEST(Regions, EveryShortNameMapsToItsRow)
{
    // Written out again here so that a slip in the program's table shows.
    const char16_t *const table[17][2] = {
        {u"서울", u"서울특별시"}, {u"인천", u"인천광역시"},     {u"대전", u"대전광역시"},
        {u"대구", u"대구광역시"}, {u"부산", u"부산광역시"},     {u"울산", u"울산광역시"},
        {u"광주", u"광주광역시"}, {u"세종", u"세종특별자치시"}, {u"강원", u"강원도"},
        {u"경기", u"경기도"},     {u"경남", u"경상남도"},       {u"경북", u"경상북도"},
        {u"전남", u"전라남도"},   {u"전북", u"전라북도"},       {u"제주", u"제주특별자치도"},
        {u"충남", u"충청남도"},   {u"충북", u"충청북도"},
    };
    for (int i = 0; i < 17; ++i) {
        const QString shortName = QString::fromUtf16(table[i][0]);
        const QString fullName = QString::fromUtf16(table[i][1]);
        SCOPED_TRACE(shortName.toStdString());
        EXPECT_EQ(RegionWithIndex(shortName, "0"), fullName + u'|' + QString::number(i));
        // Text after the short name does not hinder the match, and mode "1" gives back the short
        // name alone.
        EXPECT_EQ(RegionWithIndex(shortName + u" 어딘가", "1"), shortName + u'|' + QString::number(i));
    }
}

// A row matches when its short name occurs anywhere in the text, and the rows are tried in table
// order: "인천 서울" gives 서울, row 0, though 인천 comes first in the text. Only the exact mode "1" gives
// the short name; an empty mode or " 1" gives the full one. Text that matches no row comes back
// unchanged with its blanks, but blanks alone become empty.
TEST(NormalizeRegion, MatchesTheFirstRow)
{
    struct Case
    {
        QString text;
        QString mode;
        QString expected;
    };
    const Case cases[] = {
        {u"서울특별시"_qs, "1", u"서울"_qs},
        {u"서울특별시 강남구"_qs, "0", u"서울특별시"_qs},
        {u"경남"_qs, "0", u"경상남도"_qs},
        {u"경상남도"_qs, "1", u"경상남도"_qs},
        {"   ", "1", ""},
        {"", "0", ""},
        {u"인천 서울"_qs, "1", u"서울"_qs},
        {u" 파리 "_qs, "0", u" 파리 "_qs},
        {u"부산"_qs, "", u"부산광역시"_qs},
        {u"부산"_qs, " 1", u"부산광역시"_qs},
        {u"세종시"_qs, "1", u"세종"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(trace(c.text).toStdString() + " mode " + c.mode.toStdString());
        EXPECT_EQ(NormalizeRegion(c.text, c.mode), c.expected);
    }
}

// Adds "|" and the row counted from zero, so 부산 in the fifth row gives 4. Text that matches no row
// gets -1, as 경상남도 does because it does not contain the short name 경남. Empty or blank text gives
// an empty result with no index at all.
TEST(RegionWithIndex, AddsTheRowIndex)
{
    struct Case
    {
        QString text;
        QString mode;
        QString expected;
    };
    const Case cases[] = {
        {u"부산"_qs, "0", u"부산광역시|4"_qs},
        {u"Paris"_qs, "0", u"Paris|-1"_qs},
        {u" 도쿄 "_qs, "1", u" 도쿄 |-1"_qs},
        {"", "0", ""},
        {"  ", "0", ""},
        {u"충북 청주시"_qs, "1", u"충북|16"_qs},
        {u"인천 서울"_qs, "1", u"서울|0"_qs},
        {u"경상남도"_qs, "0", u"경상남도|-1"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(trace(c.text).toStdString());
        EXPECT_EQ(RegionWithIndex(c.text, c.mode), c.expected);
    }
}

// Keeps ASCII digits, points and a minus that comes first once outer blanks are trimmed. So "1-2"
// becomes "12", and "원 -5" loses its sign because 원 stands before it. A second point, or no digit
// at all, gives the default.
TEST(NumText, CleansTheNumber)
{
    struct Case
    {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {u" 9.50원 "_qs, "9.50"},
        {"1.2.3", "dflt"},
        {"-", "dflt"},
        {".", "dflt"},
        {"-.", "dflt"},
        {"abc", "dflt"},
        {"", "dflt"},
        {" \t ", "dflt"},
        {"-12,345", "-12345"},
        {"1-2", "12"},
        {"--5", "-5"},
        {"5.", "5."},
        {".5", ".5"},
        {"\t-3.25\n", "-3.25"},
        {u"원 -5"_qs, "5"},
        {u"１２"_qs, "dflt"},
        {"0", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(trace(c.text).toStdString());
        EXPECT_EQ(NumText(c.text, "dflt"), c.expected);
    }
}

// Cleans as NumText does, then drops everything from the point on, so "-3.9" becomes "-3". When no
// digit stands before the point, as in "-.5", the default is returned and not zero. Leading zeros
// stay.
TEST(IntText, CutsAtThePoint)
{
    struct Case
    {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"7.9", "7"},   {"1,2", "12"},    {"-", "dflt"},     {"abc", "dflt"}, {"-.5", "dflt"},
        {".5", "dflt"}, {"-007", "-007"}, {"1.2.3", "dflt"}, {"-3.9", "-3"},  {u" 1,000원"_qs, "1000"},
        {"", "dflt"},   {"5.", "5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(trace(c.text).toStdString());
        EXPECT_EQ(IntText(c.text, "dflt"), c.expected);
    }
}

TEST(ToInt64Def, ConvertsTheCleanInteger)
{
    struct Case
    {
        QString text;
        qint64 expected;
    };
    // Text without a usable integer gives 0. Both ends of the 64-bit range must convert, and so
    // must 42 behind a long run of zeros: the value decides, not the number of digits.
    const Case cases[] = {
        {"-007", -7},
        {"1-2", 12},
        {"-", 0},
        {"", 0},
        {"abc", 0},
        {"3.99", 3},
        {u"1,000원"_qs, 1000},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"000000000000000000000000042", 42},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(trace(c.text).toStdString());
        EXPECT_EQ(ToInt64Def(c.text), c.expected);
    }
}

// The first two texts are one past each end of the range. They must throw, since a wrapped value
// or the 0 used for unreadable text would pass for a real number.
TEST(ToInt64Def, ThrowsOutsideTheRange)
{
    for (const QString text : {"9223372036854775808", "-9223372036854775809", "99999999999999999999999"}) {
        SCOPED_TRACE(trace(text).toStdString());
        EXPECT_THROW(ToInt64Def(text), DeskError);
    }
}

// Cuts toward zero and never rounds: "12.345" at 2 decimals is 12.34, and "-1.999" at 0 is -1, not
// -2. A negative number of decimals counts as 0, so "0.99" at -3 gives 0.
TEST(ToFloatDec, TruncatesToTheDecimals)
{
    struct Case
    {
        QString text;
        int decimals;
        double expected;
    };
    const Case cases[] = {
        {"0.99", 1, 0.9},     {"", 2, 0.0},
        {"12.345", 2, 12.34}, {"-1.999", 0, -1.0},
        {"5.", 2, 5.0},       {u"1,234.5원"_qs, 1, 1234.5},
        {".5", 1, 0.5},       {"abc", 1, 0.0},
        {"0.99", -3, 0.0},    {"37.5665123", 6, 37.566512},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(trace(c.text).toStdString());
        EXPECT_DOUBLE_EQ(ToFloatDec(c.text, c.decimals), c.expected);
    }
}

TEST(ToFloatDec, ReadsThePointUnderACommaLocale)
{
    // A default-constructed QLocale is a copy of the current default, so this keeps what must be
    // put back.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const double value = ToFloatDec("1234.56", 1);
    // Put back before the check, so that the comparison and the later tests run under the usual
    // locale.
    QLocale::setDefault(saved);
    EXPECT_DOUBLE_EQ(value, 1234.5);
}

TEST(ToFloatDec, ReadsThePointUnderACommaCLocale)
{
    // A null name only asks for the current locale. The text is copied because the next setlocale
    // call may overwrite the returned buffer.
    const std::string savedNumeric = std::setlocale(LC_NUMERIC, nullptr);
    // The later cases run under the usual locale however this one ends.
    const auto restore = qScopeGuard([&savedNumeric] { std::setlocale(LC_NUMERIC, savedNumeric.c_str()); });
    // Where the C library reads commas, a point must still be the decimal point. scripts/install-deps
    // generates the locale; a case that skipped without it would pass without testing anything. Windows'
    // C library names its locales in words.
#ifdef Q_OS_WIN
    const char *german = "German_Germany.1252";
#else
    const char *german = "de_DE.UTF-8";
#endif
    ASSERT_NE(std::setlocale(LC_NUMERIC, german), nullptr)
        << "this machine has no " << german << " locale: scripts/install-deps generates it";
    EXPECT_DOUBLE_EQ(ToFloatDec("1234.56", 1), 1234.5);
}

TEST(ToFloatDec, TooLargeForADoubleThrowsAndTooSmallIsZero)
{
    // A one and 400 zeros is 10^400, beyond the largest double of about 1.8e308.
    EXPECT_THROW(ToFloatDec(u'1' + QString(400, u'0'), 2), DeskError);
    // The only digit other than zero is at decimal 401, within the 500 asked for. Truncation does
    // not remove it, so the zero comes from the value being too small for a double.
    EXPECT_EQ(ToFloatDec(u"0." + QString(400, u'0') + u'1', 500), 0.0);
}

// Only an empty separator gives the compact form; any other text, "x" included, gives the dashed
// one.
TEST(Dates, FormatsBothStyles)
{
    struct Case
    {
        QDateTime moment;
        QString compactDateTime;
        QString dashedDateTime;
        QString compactDate;
        QString dashedDate;
    };
    const Case cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), "20240305140709", "2024-03-05 14:07:09", "20240305",
         "2024-03-05"},
        {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58)), "19991231235958", "1999-12-31 23:59:58",
         "19991231", "1999-12-31"},
        {QDateTime(QDate(2025, 1, 1), QTime(0, 5, 1)), "20250101000501", "2025-01-01 00:05:01", "20250101",
         "2025-01-01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dashedDateTime.toStdString());
        EXPECT_EQ(DateTimeText(c.moment, ""), c.compactDateTime);
        EXPECT_EQ(DateTimeText(c.moment, "-"), c.dashedDateTime);
        EXPECT_EQ(DateTimeText(c.moment, "x"), c.dashedDateTime);
        EXPECT_EQ(DateText(c.moment, ""), c.compactDate);
        EXPECT_EQ(DateText(c.moment, "-"), c.dashedDate);
    }
    const QDateTime now = QDateTime::currentDateTime();
    // The current time has no fixed expected text, so only the lengths are checked; they hold
    // because each part is padded with zeros.
    EXPECT_EQ(DateText(now, "").size(), 8);
    EXPECT_EQ(DateTimeText(now, "-").size(), 19);
    EXPECT_EQ(DateTimeText(now, "").size(), 14);
}

TEST(FileVersionText, EmptyWithoutAVersion)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile plain(dir.filePath("plain.bin"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("no version here");
    // Closing writes out the buffered bytes before FileVersionText opens the file by its path.
    plain.close();
    EXPECT_EQ(FileVersionText(plain.fileName()), "");
    EXPECT_EQ(FileVersionText(dir.filePath("missing.exe")), "");
    EXPECT_EQ(FileVersionText(""), "");
}

#ifndef Q_OS_WIN
TEST(FileVersionText, FormatsTheFourNumbers)
{
    // Off Windows the build embeds the version behind a marker; the marker is put together here at run
    // time so that this test program does not carry one of its own.
    QByteArray marker = QByteArrayLiteral("DSK") + QByteArrayLiteral("VERSIONBLOCK");
    // The zero byte belongs to the marker and has to be added by hand, as QByteArrayLiteral leaves
    // out the terminating one.
    marker.append('\0');
    struct Case
    {
        quint16 parts[4];
        QString expected;
    };
    // The zeros in the first row show that reading goes on past zero bytes. 65535 and 40000 need
    // unsigned parts: as a signed 16-bit number 40000 would read -25536.
    const Case cases[] = {
        {{1, 0, 0, 1}, "1.0.0.1"},
        {{65535, 2, 3, 40000}, "65535.2.3.40000"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        QFile file(dir.filePath("versioned.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The 100 bytes in front mean the marker has to be searched for, not expected at the start
        // of the file.
        QByteArray content = QByteArray(100, 'x') + marker;
        for (quint16 part : c.parts) {
            // Low byte first, whatever the byte order of the machine: 40000 is 0x9C40 and goes out
            // as 0x40, 0x9C.
            content.append(static_cast<char>(part & 0xFF));
            content.append(static_cast<char>(part >> 8));
        }
        file.write(content);
        file.close();
        EXPECT_EQ(FileVersionText(file.fileName()), c.expected);
    }
}
#endif

// Letters, digits and !$'()*-.@_ stay, a blank becomes "+", and everything else goes out as its
// UTF-8 bytes in upper-case hex. 서 is three bytes and gives %EC%84%9C. A real plus must become
// %2B, or it would read back as a blank.
TEST(UrlEncodeText, PercentEncodesByTheRule)
{
    struct Case
    {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"a b&c", "a+b%26c"},
        {u"서"_qs, "%EC%84%9C"},
        {"AZaz09!$'()*-.@_", "AZaz09!$'()*-.@_"},
        {"~", "%7E"},
        {"\n\t", "%0A%09"},
        {"/?=#%+,", "%2F%3F%3D%23%25%2B%2C"},
        {u"é"_qs, "%C3%A9"},
        {u"\u007f"_qs, "%7F"},
        {u"\u0080"_qs, "%C2%80"},
        {"", ""},
        {u"서울 1"_qs, "%EC%84%9C%EC%9A%B8+1"},
        // A character outside the basic plane goes out whole; a stray half becomes the replacement.
        {u"😀"_qs, "%F0%9F%98%80"},
        {QString(QChar(0xD83D)), "%EF%BF%BD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(trace(c.text).toStdString());
        EXPECT_EQ(UrlEncodeText(c.text), c.expected);
    }
}

// Zero stands for failure as well as for equal points, so a caller cannot tell them apart by the
// result. In the 1e200 row the inputs are finite, but the square of their difference is beyond a
// double, and that counts as a failure too.
TEST(PlaneDistance, MeasuresOrGivesZeroOnFailure)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double x1, y1, x2, y2;
        double expected;
    };
    const Case cases[] = {
        {0, 0, 3, 4, 5},
        {3, 4, 0, 0, 5},
        {1, 1, 1, 1, 0},
        {-1, -1, 2, 3, 5},
        {309000, 550000, 310000, 551000, std::sqrt(2.0e6)},
        {1e200, 0, -1e200, 0, 0},
        {nan, 0, 0, 0, 0},
        {inf, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1));
        EXPECT_DOUBLE_EQ(PlaneDistance(c.x1, c.y1, c.x2, c.y2), c.expected);
    }
}

// Each code goes through both functions, whose code sets differ: "1" to "5" name a status, "02"
// and "03" a payment. Codes are compared exactly, so " 1" and "01" are not status "1". An unknown
// code gives 배달등록 or 현금결제, never an empty name.
TEST(CodeNames, StatusAndPayment)
{
    struct Case
    {
        QString code;
        QString status;
        QString payment;
    };
    const Case cases[] = {
        {"", u"배달등록"_qs, u"현금결제"_qs},   {"1", u"배달지시"_qs, u"현금결제"_qs},
        {"2", u"기사배정"_qs, u"현금결제"_qs},  {"3", u"상품픽업"_qs, u"현금결제"_qs},
        {"4", u"결제진행"_qs, u"현금결제"_qs},  {"5", u"배달완료"_qs, u"현금결제"_qs},
        {"6", u"배달등록"_qs, u"현금결제"_qs},  {" 1", u"배달등록"_qs, u"현금결제"_qs},
        {"01", u"배달등록"_qs, u"현금결제"_qs}, {"02", u"배달등록"_qs, u"현장카드"_qs},
        {"03", u"배달등록"_qs, u"선결제"_qs},   {" 02", u"배달등록"_qs, u"현금결제"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(trace(c.code).toStdString());
        EXPECT_EQ(StatusName(c.code), c.status);
        EXPECT_EQ(PaymentName(c.code), c.payment);
    }
}
