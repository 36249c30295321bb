// The texts the order grids make from a record's bytes must be exactly those the text helpers make from
// the record's decoded texts: the quick byte paths and the general ones side by side on awkward input.

#include "board/GridRead.h"
#include "board/CellTexts.h"
#include "common/DeskError.h"
#include "common/func.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

TEST(GridReadTest, TimeOfADateTimeIsTheSecondToken)
{
    const std::vector<QByteArray> cases = {
        "2024-03-05 14:30:00",
        "2024-03-05",
        "",
        "   ",
        "2024-03-05   14:30:00  ",
        " 2024-03-05 14:30",
        "2024-03-05 14:30:00 extra",
        "2024/3/5 9:05",
        "\"2024-03-05 14\":30",
        "2024-03-05\n14:30:00",
        "2024-03-05\r\n14:30",
        "오후 2:30",
        "2024-03-05\t14:30",
        "'a b' c",
        "\xB8\xDE 14:30",
    };
    for (const QByteArray &text : cases) {
        SCOPED_TRACE(text.toStdString());
        QByteArray scratch;
        EXPECT_EQ(QString::fromUtf8(timePartUtf8(text, scratch)), GetToken(QString::fromUtf8(text), 1, u' '));
    }
}

TEST(GridReadTest, AddressIsJoinedAndTrimmedAsText)
{
    struct Case
    {
        QByteArray a1, a2, a3;
    };
    const std::vector<Case> cases = {
        {"서울특별시 강남구 테헤란로", "152", "3층"},
        {"", "", ""},
        {"", "152", ""},
        {"서울", "", ""},
        {"\xE3\x80\x80서울", "1", "2\xE3\x80\x80"}, // ideographic spaces at both ends
        {"\xC2\xA0", "", "\xC2\xA0"},               // no-break spaces only
        {"\xE2\x80\xA8x", "", "y\xE2\x80\xAF"},     // line separator, narrow no-break space
        {"a", "\xB8\xDE", "\xFF"},                  // not UTF-8
        {"길", "", "\xEC\x9D\xB8"},                 // a multi-byte character that is no space
        {"\xC2", "", "서울"},                       // a character cut after its first byte
        {"서울", "", "\xA0"},                       // the last byte of a character cut from its first
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QByteArray(c.a1 + '|' + c.a2 + '|' + c.a3).toStdString());
        const QString expected =
            QString(QString::fromUtf8(c.a1) + u' ' + QString::fromUtf8(c.a2) + u' ' + QString::fromUtf8(c.a3))
                .trimmed();
        QByteArray scratch = "left from the row before";
        EXPECT_EQ(QString::fromUtf8(addressUtf8(c.a1, c.a2, c.a3, scratch)), expected);
    }
}

TEST(GridReadTest, CodeNamesAreThoseOfTheTextHelpers)
{
    for (const QByteArray code : {"", "0", "1", "2", "3", "4", "5", "6", "02", "03", "01", "11", " 2"}) {
        SCOPED_TRACE(code.toStdString());
        EXPECT_EQ(QString::fromUtf8(statusNameUtf8(code)), StatusName(QString::fromUtf8(code)));
        EXPECT_EQ(QString::fromUtf8(paymentNameUtf8(code)), PaymentName(QString::fromUtf8(code)));
    }
}

} // namespace

namespace {

struct RowsCase
{
    const char *label;
    QByteArray bytes;
    bool succeeded;
    int rows;
    bool error;
};

void PrintTo(const RowsCase &c, std::ostream *os)
{
    *os << c.label;
}

class GridRowsBothReaders : public ::testing::TestWithParam<RowsCase>
{
};

// Both readers make the same rows and stop at the same fault: the board reads a reply the same whether
// simdjson or RapidJSON took it.
TEST_P(GridRowsBothReaders, MakeTheSameRows)
{
    const RowsCase &c = GetParam();
    const QList<QByteArray> members{"a", "b"};
    // Written as the board writes its rows, taking the reader's word on UTF-8 (a debug build checks it).
    const MakeGridRow make = [](GridRow &row, int, const QByteArrayView *m, bool utf8) {
        row.assign(m, 2, utf8);
        if (m[1] == "bad")
            throw DeskError(QStringLiteral("row not made"));
    };
    GridRead quick = readGridRows(c.bytes, members, make, OrderReply::Reader::Simdjson);
    GridRead general = readGridRows(c.bytes, members, make, OrderReply::Reader::RapidJson);
    EXPECT_EQ(quick.succeeded, c.succeeded);
    EXPECT_EQ(general.succeeded, c.succeeded);
    ASSERT_EQ(quick.rows.size(), size_t(c.rows));
    ASSERT_EQ(general.rows.size(), size_t(c.rows));
    for (size_t r = 0; r < quick.rows.size(); ++r) {
        ASSERT_EQ(quick.rows[r].cellCount(), general.rows[r].cellCount()) << "row " << r;
        for (int col = 0; col < quick.rows[r].cellCount(); ++col)
            EXPECT_EQ(quick.rows[r].utf8(col), general.rows[r].utf8(col)) << "row " << r << " col " << col;
    }
    const auto errorText = [](const std::exception_ptr &error) {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const DeskError &e) {
            return e.text();
        }
        return QString();
    };
    EXPECT_EQ(bool(quick.error), c.error);
    EXPECT_EQ(errorText(quick.error), errorText(general.error));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GridRowsBothReaders,
    ::testing::Values(
        RowsCase{
            "Rows",
            R"({"results":"1","records":"2","returnmsg":"","rows":[{"a":" 1 ","b":"x"},{"b":2,"a":"\uc11c"}]})",
            true, 2, false},
        RowsCase{"Failed", R"({"results":"0","records":"0","returnmsg":"","rows":[{"a":"1","b":"x"}]})",
                 false, 0, false},
        RowsCase{
            "MemberMissingInTheSecondRow",
            R"({"results":"1","records":"3","returnmsg":"","rows":[{"a":"1","b":"x"},{"a":"2"},{"a":"3","b":"z"}]})",
            true, 1, true},
        RowsCase{
            "RowNotMadeThenEmptyRows",
            R"({"results":"1","records":"3","returnmsg":"","rows":[{"a":"1","b":"bad"},{"a":"2","b":"y"},{"a":"3","b":"z"}]})",
            true, 3, true},
        RowsCase{"MemoInAnotherCodePage",
                 "{\"results\":\"1\",\"records\":\"1\",\"returnmsg\":\"\",\"rows\":[{\"a\":"
                 "\"\xB8\xDE\xB8\xF0\",\"b\":\"x\"}]}",
                 true, 1, false},
        RowsCase{"NotJson", "<html>502</html>", false, 0, true},
        RowsCase{"SucceededWithoutRows", R"({"results":"1","records":"1","returnmsg":""})", false, 0, true}),
    [](const ::testing::TestParamInfo<RowsCase> &info) { return std::string(info.param.label); });

} // namespace
