// The texts the order grids make from a record's bytes must be exactly those the text helpers make from
// the record's decoded texts: the quick byte paths and the general ones side by side on awkward input.

#include "orders/GridRead.h"
#include "common/func.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(QString::fromUtf8(TimePartUtf8(text, scratch)), GetToken(QString::fromUtf8(text), 1, u' '));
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QByteArray(c.a1 + '|' + c.a2 + '|' + c.a3).toStdString());
        const QString expected =
            QString(QString::fromUtf8(c.a1) + u' ' + QString::fromUtf8(c.a2) + u' ' + QString::fromUtf8(c.a3))
                .trimmed();
        QByteArray scratch = "left from the row before";
        EXPECT_EQ(QString::fromUtf8(AddressUtf8(c.a1, c.a2, c.a3, scratch)), expected);
    }
}

TEST(GridReadTest, CodeNamesAreThoseOfTheTextHelpers)
{
    for (const QByteArray code : {"", "0", "1", "2", "3", "4", "5", "6", "02", "03", "01", "11", " 2"}) {
        SCOPED_TRACE(code.toStdString());
        EXPECT_EQ(QString::fromUtf8(StatusNameUtf8(code)), StatusName(QString::fromUtf8(code)));
        EXPECT_EQ(QString::fromUtf8(PaymentNameUtf8(code)), PaymentName(QString::fromUtf8(code)));
    }
}

} // namespace
