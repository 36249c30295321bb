/*
 * Checks how a service's JSON reply becomes an OrderReply: first the head members results, records
 * and returnmsg, then the texts of its rows. Three tables feed parameterised tests: replies that
 * are read, replies that must throw a DeskError naming the fault, and successes that carry no
 * rows. A further group reads small boards through text, row, rowTexts and streamRows and holds
 * the results against each other. The last test takes no parameter and compares the outcome of
 * both readers within one body, down to the error text.
 */
#include "service/OrderReply.h"
#include "QStringPrinter.h"
#include "common/DeskError.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

// Every case is read by both readers: simdjson, with RapidJSON behind it for what simdjson leaves, and
// RapidJSON alone. Both must read it the same.
using Reader = OrderReply::Reader;

// The result becomes part of test names, where GoogleTest accepts only letters, digits and
// underscores.
const char *readerName(Reader reader)
{
    return reader == Reader::Simdjson ? "Simdjson" : "RapidJson";
}

// Stands outside the unnamed namespace because GoogleTest finds PrintTo by argument-dependent
// lookup, which searches the namespace OrderReply belongs to and would miss it in there.
void PrintTo(Reader reader, std::ostream *os)
{
    *os << readerName(reader);
}

namespace {

// Combined with a case table, this gives two tests for each case, one per reader.
const auto kReaders = ::testing::Values(Reader::Simdjson, Reader::RapidJson);

// A case's name and the reader, as the test's name and as what a failure prints.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<std::tuple<Case, Reader>> &info)
{
    // CountsAsText read by RapidJSON alone becomes CountsAsText_RapidJson. Labels must therefore
    // be unique within their table and free of blanks and dashes.
    return std::string(std::get<0>(info.param).label) + "_" + readerName(std::get<1>(info.param));
}

// The reader that should have read a reply: simdjson reads every reply it was asked to read first,
// except those it must leave to RapidJSON.
Reader expectedReader(Reader first, bool simdjsonReadsIt)
{
    // When RapidJSON is asked first the flag has no effect: there is no way from it to simdjson.
    return first == Reader::Simdjson && simdjsonReadsIt ? Reader::Simdjson : Reader::RapidJson;
}

// One reply that must be read, with the value each accessor must then give.
struct ReadCase
{
    const char *label;
    QByteArray bytes;
    qint64 results;
    qint64 records;
    QString returnMsg;
    // In these cases a reply succeeds when both counts are above zero: results 1 with records 0 is
    // a failure, and so is results 1 with records -3.
    bool succeeded;
    // Is 0 for a failed reply whatever its rows member holds, because rows are not looked at then:
    // the text "garbage" in their place is no error.
    int rowCount;
    // Bytes that are not UTF-8, and a shape simdjson does not read as RapidJSON does, are RapidJSON's.
    bool simdjsonReadsIt = true;
};

// Without this, GoogleTest would print the raw bytes of the struct when a case fails.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.label;
}

class OrderReplyReadTest : public ::testing::TestWithParam<std::tuple<ReadCase, Reader>>
{
};

TEST_P(OrderReplyReadTest, ReadsTheHeadMembers)
{
    const auto &[c, first] = GetParam();
    const OrderReply reply = OrderReply::read(c.bytes, first);
    // The reader is checked beside the values, because a fall back to RapidJSON gives the same
    // values and would otherwise go unnoticed.
    EXPECT_EQ(reply.reader(), expectedReader(first, c.simdjsonReadsIt));
    EXPECT_EQ(reply.results(), c.results);
    EXPECT_EQ(reply.records(), c.records);
    EXPECT_EQ(reply.returnMsg(), c.returnMsg);
    EXPECT_EQ(reply.succeeded(), c.succeeded);
    EXPECT_EQ(reply.rowCount(), c.rowCount);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderReplyReadTest,
    ::testing::Combine(
        ::testing::Values(
            ReadCase{"CountsAsText", R"({"results":"1","records":"2","returnmsg":"ok","rows":[{},{}]})", 1, 2,
                     u"ok"_qs, true, 2},
            ReadCase{"ResultsAsJsonNumber", R"({"results":1,"records":1,"returnmsg":"","rows":[{}]})", 1, 1,
                     QString(), true, 1},
            ReadCase{"RecordsZeroIsAFailure", R"({"results":"1","records":"0","returnmsg":"none"})", 1, 0,
                     u"none"_qs, false, 0},
            ReadCase{"ResultsWithoutDigitsReadsZero",
                     R"({"results":"OK","records":"1","returnmsg":"","rows":[{}]})", 0, 1, QString(), false,
                     0},
            ReadCase{"NegativeRecords", R"({"results":"1","records":"-3","returnmsg":""})", 1, -3, QString(),
                     false, 0},
            ReadCase{"HeadTextsTrimmed",
                     "{\"results\":\" 2 \",\"records\":\"\\t1\",\"returnmsg\":\"\\t 저장되었습니다 \\r\\n\","
                     "\"rows\":[{}]}",
                     2, 1, u"저장되었습니다"_qs, true, 1},
            ReadCase{
                "DuplicateNamesFirstCounts",
                R"({"results":"1","results":"0","records":"1","returnmsg":"a","returnmsg":"b","rows":[{}],"rows":5})",
                1, 1, u"a"_qs, true, 1},
            ReadCase{"RowsNotReadOnFailure",
                     R"({"results":"0","records":"5","returnmsg":"x","rows":"garbage"})", 0, 5, u"x"_qs,
                     false, 0},
            ReadCase{"HangulRaw", R"({"results":"0","records":"0","returnmsg":"서울 😀"})", 0, 0, u"서울 😀"_qs,
                     false, 0},
            ReadCase{"HangulEscaped",
                     R"({"results":"0","records":"0","returnmsg":"\uc11c\uc6b8 \ud83d\ude00"})", 0, 0,
                     u"서울 😀"_qs, false, 0},
            ReadCase{"InvalidUtf8InATextIsReplaced",
                     "{\"results\":\"0\",\"records\":\"0\",\"returnmsg\":\"\xBC\xAD\xBF\xEF memo\"}", 0, 0,
                     u"\uFFFD\uFFFD\uFFFD\uFFFD memo"_qs, false, 0, false},
            ReadCase{"RowsUpToTheCap",
                     "{\"results\":\"1\",\"records\":\"1\",\"returnmsg\":\"\",\"rows\":[" +
                         QByteArray("{},").repeated(OrderReply::kMaxRows - 1) + "{}]}",
                     1, 1, QString(), true, OrderReply::kMaxRows},
            ReadCase{"NumberKeepsItsText", R"({"results":"0","records":"0","returnmsg":1.50e3})", 0, 0,
                     u"1.50e3"_qs, false, 0},
            ReadCase{"ByteOrderMarkAndBlanksAround",
                     "\xEF\xBB\xBF \r\n{\"results\":\"1\",\"records\":\"1\",\"returnmsg\":\"\","
                     "\"rows\":[]} \r\n",
                     1, 1, QString(), true, 0},
            // Reading stops at a NUL byte after the object, as it always has.
            ReadCase{"NulAfterTheObject",
                     QByteArray(R"({"results":"1","records":"1","returnmsg":"","rows":[]})") +
                         QByteArray(1, '\0') + "x",
                     1, 1, QString(), true, 0, false},
            ReadCase{"RowsBeforeTheHead", R"({"rows":[{}],"results":"1","records":"1","returnmsg":""})", 1, 1,
                     QString(), true, 1, false},
            ReadCase{"EscapedName",
                     R"({"\u0072esults":"1","results":"2","records":"1","returnmsg":"","rows":[]})", 1, 1,
                     QString(), true, 0, false},
            ReadCase{"LoneLowSurrogateEscape", R"({"results":"0","records":"0","returnmsg":"a\udc00b"})", 0,
                     0, u"a\uFFFD\uFFFD\uFFFDb"_qs, false, 0, false},
            ReadCase{
                "NumberForms",
                R"({"results":1E+2,"records":-0,"returnmsg":-12.5e-3,"rows":[{"a":[1,{"b":[true,false,null]}]}]})",
                12, 0, u"-12.5e-3"_qs, false, 0},
            ReadCase{
                "EscapesAndNestedValuesInRows",
                R"({"results":"1","records":"1","returnmsg":"\"quoted\"\n","rows":[{"a":{"b":[1,2]},"c":"\t"}, []]})",
                1, 1, u"\"quoted\""_qs, true, 2}),
        kReaders),
    caseName<ReadCase>);

// Puts depth copies of open before inner and as many of close after it: with "[", "1", "]" and 2
// the result is [[1]]. An empty close leaves the nesting open. The table uses a depth of 100000,
// at which a parser that calls itself once per level could run out of stack.
QByteArray nested(const QByteArray &open, const QByteArray &inner, const QByteArray &close, int depth)
{
    return open.repeated(depth) + inner + close.repeated(depth);
}

// One reply that must be refused, whichever reader is asked first.
struct ErrorCase
{
    const char *label;
    QByteArray bytes;
    // Only a part of the text is compared: broken syntax must mention JSON, while a missing or
    // unusable member must be named, or the kind of value found in its place.
    QString mentions; // the reading error's text names what is wrong
};

void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.label;
}

class OrderReplyErrorTest : public ::testing::TestWithParam<std::tuple<ErrorCase, Reader>>
{
};

TEST_P(OrderReplyErrorTest, IsAReadingError)
{
    const auto &[c, first] = GetParam();
    // Written out instead of EXPECT_THROW because the error's text is checked as well. An
    // exception of another type passes this catch and GoogleTest then fails the test for it.
    try {
        OrderReply::read(c.bytes, first);
        ADD_FAILURE() << "read without an error";
    } catch (const DeskError &e) {
        EXPECT_TRUE(e.text().contains(c.mentions)) << e.text().toStdString();
    }
}

// Syntax is checked through the whole reply at reading time, so a bad word or number in a row
// member that nobody asks for is refused at once and not when the row is used. A count outside 64
// bits is an error and never a wrapped value: 99999999999999999999 lies above 9223372036854775807.
// The cap case has kMaxRows rows and one more, and its error must name the limit, 500000. Deep but
// well-formed nesting must be refused for its type, not for its depth.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderReplyErrorTest,
    ::testing::Combine(
        ::testing::Values(
            ErrorCase{"HtmlErrorPage", "<html><body>500 Internal Server Error</body></html>", u"JSON"_qs},
            ErrorCase{"Empty", "", u"JSON"_qs},
            ErrorCase{"TopLevelArray", R"([{"results":"1"}])", u"not an object"_qs},
            ErrorCase{"TopLevelString", R"("results")", u"not an object"_qs},
            ErrorCase{"MissingResults", R"({"records":"1","returnmsg":""})", u"\"results\""_qs},
            ErrorCase{"MissingRecords", R"({"results":"1","returnmsg":""})", u"\"records\""_qs},
            ErrorCase{"MissingReturnmsg", R"({"results":"1","records":"1"})", u"\"returnmsg\""_qs},
            ErrorCase{"ResultsNull", R"({"results":null,"records":"1","returnmsg":""})", u"null"_qs},
            ErrorCase{"ResultsTrue", R"({"results":true,"records":"1","returnmsg":""})", u"true"_qs},
            ErrorCase{"RecordsFalse", R"({"results":"1","records":false,"returnmsg":""})", u"false"_qs},
            ErrorCase{"ResultsObject", R"({"results":{"v":"1"},"records":"1","returnmsg":""})", u"object"_qs},
            ErrorCase{"ReturnmsgArray", R"({"results":"1","records":"1","returnmsg":["a"]})", u"array"_qs},
            ErrorCase{"RowsNotAnArrayOnSuccess", R"({"results":"1","records":"1","returnmsg":"","rows":{}})",
                      u"\"rows\""_qs},
            ErrorCase{"TrailingGarbage", R"({"results":"1","records":"1","returnmsg":"","rows":[]} x)",
                      u"JSON"_qs},
            ErrorCase{"InvalidUtf8OutsideAText",
                      "{\"results\":\"1\",\"records\":\"1\",\"returnmsg\":\"\"\xFF}", u"JSON"_qs},
            ErrorCase{"MoreRowsThanTheCap",
                      "{\"results\":\"1\",\"records\":\"1\",\"returnmsg\":\"\",\"rows\":[" +
                          QByteArray("{},").repeated(OrderReply::kMaxRows) + "{}]}",
                      u"500000"_qs},
            ErrorCase{"LoneSurrogateEscape",
                      R"({"results":"1","records":"1","returnmsg":"\ud800","rows":[]})", u"JSON"_qs},
            ErrorCase{"ArraysNested100000Deep", nested("[", "", "]", 100000), u"not an object"_qs},
            ErrorCase{"ObjectsNested100000Deep",
                      "{\"results\":" + nested("{\"a\":", "\"1\"", "}", 100000) +
                          ",\"records\":\"1\",\"returnmsg\":\"\"}",
                      u"object"_qs},
            ErrorCase{"ResultsBeyond64Bits",
                      R"({"results":"99999999999999999999","records":"1","returnmsg":"","rows":[]})",
                      u"\"results\""_qs},
            ErrorCase{"RecordsBeyond64Bits",
                      R"({"results":"1","records":-99999999999999999999,"returnmsg":""})", u"\"records\""_qs},
            ErrorCase{"UnclosedNesting", nested("[", "", "", 100000), u"JSON"_qs},
            ErrorCase{"SecondObjectAfter",
                      R"({"results":"1","records":"1","returnmsg":"","rows":[]}{"a":"1"})", u"JSON"_qs},
            ErrorCase{"ClosedTwice", R"({"results":"1","records":"1","returnmsg":"","rows":[]}})",
                      u"JSON"_qs},
            ErrorCase{"MissingComma", R"({"results":"1" "records":"1","returnmsg":"","rows":[]})",
                      u"JSON"_qs},
            ErrorCase{"MissingColon", R"({"results":"1","records" "1","returnmsg":"","rows":[]})",
                      u"JSON"_qs},
            ErrorCase{"MissingCommaInARow",
                      R"({"results":"1","records":"1","returnmsg":"","rows":[{"a":"1" "b":"2"}]})",
                      u"JSON"_qs},
            ErrorCase{"BadWordInAMemberNotAsked",
                      R"({"results":"1","records":"1","returnmsg":"","rows":[{"a":"1","b":[1,tru]}]})",
                      u"JSON"_qs},
            ErrorCase{"BadNumberInAMemberNotAsked",
                      R"({"results":"1","records":"1","returnmsg":"","rows":[{"a":"1","b":01}]})",
                      u"JSON"_qs},
            ErrorCase{"BadEscape", R"({"results":"1","records":"1","returnmsg":"\x41","rows":[]})",
                      u"JSON"_qs},
            ErrorCase{"ControlCharacterInAText",
                      "{\"results\":\"1\",\"records\":\"1\",\"returnmsg\":\"a\x01\",\"rows\":[]}",
                      u"JSON"_qs},
            ErrorCase{"TrailingComma", R"({"results":"1","records":"1","returnmsg":"","rows":[{},]})",
                      u"JSON"_qs}),
        kReaders),
    caseName<ErrorCase>);

// The parameter is the reader alone; the tests bring their own replies, and several share kBoard.
class OrderReplyRows : public ::testing::TestWithParam<Reader>
{
};

// The two rows spell the same members differently on purpose: company_name is escaped in row 0 and
// raw in row 1, amount is a number and then a padded text, and memo1 is null in row 0 and absent
// from row 1.
const QByteArray kBoard = R"({"results":"1","records":"2","returnmsg":"",
  "rows":[{"state2":" 1 ","company_name":"\ud55c\uc194 \uce58\ud0a8","amount":15000,"start_x":1.50,"memo1":null},
          {"state2":"3","company_name":" 바다횟집\t","amount":"  9000 ","start_x":"2"}]})";

TEST_P(OrderReplyRows, MemberTextsAreTrimmedAndNumbersKeepTheirText)
{
    const OrderReply reply = OrderReply::read(kBoard, GetParam());
    // Stops here on a wrong count, since the lines below read rows 0 and 1.
    ASSERT_EQ(reply.rowCount(), 2);
    EXPECT_EQ(reply.text(0, "state2"), QStringLiteral("1"));
    EXPECT_EQ(reply.text(0, "company_name"), QStringLiteral("한솔 치킨"));
    EXPECT_EQ(reply.text(0, "amount"), QStringLiteral("15000"));
    // The characters of the number are kept: going through a floating-point value would turn 1.50
    // into 1.5.
    EXPECT_EQ(reply.text(0, "start_x"), QStringLiteral("1.50"));
    EXPECT_EQ(reply.text(1, "company_name"), QStringLiteral("바다횟집"));
    EXPECT_EQ(reply.text(1, "amount"), QStringLiteral("9000"));
}

// Covers the ways a request for a row's text can fail after the reply itself was read: an absent
// member, a null one, an index outside the rows, a row that is no object, and a failed reply.
TEST_P(OrderReplyRows, MissingRowMemberOrTextlessMemberIsAReadingError)
{
    const OrderReply reply = OrderReply::read(kBoard, GetParam());
    EXPECT_THROW(reply.text(0, "som_no"), DeskError);
    EXPECT_THROW(reply.text(0, "memo1"), DeskError);
    // The board has rows 0 and 1, so 2 is the first index past the end.
    EXPECT_THROW(reply.text(2, "state2"), DeskError);
    EXPECT_THROW(reply.row(-1), DeskError);
    // Without a second argument rowTexts throws for the whole table, even though other members
    // could be read; compare the call with stoppedBy further down.
    EXPECT_THROW(reply.rowTexts({"state2", "memo1"}), DeskError);

    // A row that is a plain text passes the reading, which does not check the kind of each row;
    // the error comes when a member of it is asked.
    const OrderReply notObjects =
        OrderReply::read(R"({"results":"1","records":"1","returnmsg":"","rows":["a"]})", GetParam());
    EXPECT_THROW(notObjects.text(0, "state2"), DeskError);
    // A failed reply counts no rows, so even row 0 is out of range.
    const OrderReply failed = OrderReply::read(R"({"results":"0","records":"0","returnmsg":""})", GetParam());
    EXPECT_THROW(failed.row(0), DeskError);
}

// The commands that change orders read no row: their succeeded reply without "rows" is a success, and
// only a reader that asks for rows is told that they are missing.
struct WithoutRowsCase
{
    const char *label;
    QByteArray bytes;
    qint64 results;
    qint64 records;
    QString returnMsg;
};

void PrintTo(const WithoutRowsCase &c, std::ostream *os)
{
    *os << c.label;
}

class OrderReplyWithoutRowsTest : public ::testing::TestWithParam<std::tuple<WithoutRowsCase, Reader>>
{
};

TEST_P(OrderReplyWithoutRowsTest, ReadsAsASuccessUntilARowIsAsked)
{
    const auto &[c, first] = GetParam();
    // An optional lets the reply be filled inside the ASSERT_NO_THROW statement and used after it.
    std::optional<OrderReply> read;
    ASSERT_NO_THROW(read = OrderReply::read(c.bytes, first));
    // Missing rows are no reason for simdjson to leave the reply to RapidJSON, so the reader asked
    // first is the one that read it.
    EXPECT_EQ(read->reader(), first);
    const OrderReply &reply = *read;
    EXPECT_TRUE(reply.succeeded());
    EXPECT_EQ(reply.results(), c.results);
    EXPECT_EQ(reply.records(), c.records);
    EXPECT_EQ(reply.returnMsg(), c.returnMsg);

    // Holds each way of asking for rows as a separate call, so that one that throws does not keep
    // the others from being tried and a failure can name the one at fault.
    const std::vector<std::pair<const char *, std::function<void()>>> readers{
        {"rowCount",
         [&] {
             (void)reply.rowCount();
         }},
        {"text",
         [&] {
             (void)reply.text(0, "som_no");
         }},
        {"row",
         [&] {
             (void)reply.row(0);
         }},
        {"rowTexts",
         [&] {
             (void)reply.rowTexts({"som_no"});
         }},
        {"rowTexts with stoppedBy",
         [&] {
             // With this argument the error can arrive in the pointer instead of being thrown;
             // rethrowing it brings both ways to the same catch.
             std::exception_ptr stopped;
             (void)reply.rowTexts({"som_no"}, &stopped);
             if (stopped)
                 std::rethrow_exception(stopped);
         }},
        {"forEachRow",
         [&] {
             reply.forEachRow({"som_no"}, [](int, const QByteArrayView *) {});
         }},
    };
    for (const auto &[name, ask] : readers) {
        try {
            ask();
            // Reached only when the call returned, which would mean that missing rows were passed
            // off as an empty board.
            ADD_FAILURE() << name << " read rows the reply does not hold";
        } catch (const DeskError &e) {
            // The error must name the member, so that a missing "rows" can be told from a bad
            // index or a missing row member.
            EXPECT_TRUE(e.text().contains(u"\"rows\""_qs)) << name << ": " << e.text().toStdString();
        }
    }
}

// The cancel case has its head members in reverse order and its counts as numbers, and still
// succeeds. In the last case "row" and "Rows" must not stand in for "rows": names are compared
// exactly, case included.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderReplyWithoutRowsTest,
    ::testing::Combine(
        ::testing::Values(
            WithoutRowsCase{"OrderMasterAdd", R"({"results":"1","records":"1","returnmsg":"등록되었습니다"})",
                            1, 1, u"등록되었습니다"_qs},
            WithoutRowsCase{"OrderMasterEdit",
                            R"({"results":"1","records":"1","returnmsg":" 수정되었습니다 "})", 1, 1,
                            u"수정되었습니다"_qs},
            WithoutRowsCase{"OrderMasterCancel", R"({"returnmsg":"취소되었습니다","records":2,"results":3})",
                            3, 2, u"취소되었습니다"_qs},
            WithoutRowsCase{"OnlyTheExactNameCounts",
                            R"({"results":"1","records":"1","returnmsg":"","row":[{}],"Rows":[{}]})", 1, 1,
                            QString()}),
        kReaders),
    caseName<WithoutRowsCase>);

TEST_P(OrderReplyRows, RowOutlivesTheReplyItCameFrom)
{
    // The reply is a temporary that ends with this statement, so the row must itself keep alive
    // whatever its texts are read from.
    const OrderReply::Row row = OrderReply::read(kBoard, GetParam()).row(1);
    EXPECT_EQ(row.text("state2"), QStringLiteral("3"));
    EXPECT_THROW(row.text("end_tel"), DeskError);
}

TEST_P(OrderReplyRows, RowTextsGivesTheNamedMembersOfEveryRowInOrder)
{
    const OrderReply reply = OrderReply::read(kBoard, GetParam());
    // Columns follow the order of the names asked, not that of the JSON: amount comes first here
    // although state2 stands first in both rows.
    const auto table = reply.rowTexts({"amount", "state2", "company_name"});
    const std::vector<std::vector<QString>> expected{
        {u"15000"_qs, u"1"_qs, u"한솔 치킨"_qs},
        {u"9000"_qs, u"3"_qs, u"바다횟집"_qs},
    };
    EXPECT_EQ(table, expected);
    // A failed reply gives an empty table and no error, unlike row(0), which throws on one.
    EXPECT_TRUE(OrderReply::read(R"({"results":"1","records":"0","returnmsg":""})", GetParam())
                    .rowTexts({"state2"})
                    .empty());
}

TEST_P(OrderReplyRows, EachRowIsReadAsASearchOfTheRowReadsIt)
{
    // Rows walked member by member must give what a search of the row gives: the first member of a
    // name, whatever follows it, and a name asked twice read twice.
    const QByteArray reply = R"({"results":"1","records":"4","returnmsg":"","rows":[
        {"a":"1","b":"2","a":"later"},
        {"b":" 3 ","a":"4","c":"x"},
        {"a":null,"b":"5","a":"text after null"},
        {"b":"6"}]})";
    // Receives the error that ended the table, so the rows before it can still be used.
    std::exception_ptr stopped;
    const auto table = OrderReply::read(reply, GetParam()).rowTexts({"a", "b", "a"}, &stopped);
    // Row 0 gives 1 for "a", not "later", and row 1 gives its members by name although "b" stands
    // first. Row 2 ends the table because its first "a" is null, whatever text follows, so row 3
    // is not reached and two rows remain.
    const std::vector<std::vector<QString>> expected{{u"1"_qs, u"2"_qs, u"1"_qs},
                                                     {u"4"_qs, u"3"_qs, u"4"_qs}};
    EXPECT_EQ(table, expected);
    // Must hold before the rethrow, since rethrowing an empty exception_ptr is undefined.
    ASSERT_TRUE(stopped) << "the first \"a\" of row 2 is null, not text";
    try {
        std::rethrow_exception(stopped);
    } catch (const DeskError &e) {
        // Rows are counted from 0 in the error's text, so the third row is row 2.
        EXPECT_TRUE(e.text().contains(u"row 2"_qs)) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(u"null"_qs)) << e.text().toStdString();
    }
    // With many names asked, more than the quick table holds, every one is still found.
    QByteArray wide = R"({"results":"1","records":"1","returnmsg":"","rows":[{)";
    QList<QByteArray> names;
    // Each value is seven times its index, so a mix-up of names shows: member_3 holds "21". The
    // comma goes before each member but the first.
    for (int i = 0; i < 200; ++i) {
        names << "member_" + QByteArray::number(i);
        wide += (i ? "," : "") + QByteArray("\"member_") + QByteArray::number(i) + "\":\"" +
                QByteArray::number(i * 7) + "\"";
    }
    wide += "}]}";
    const auto wideTable = OrderReply::read(wide, GetParam()).rowTexts(names);
    ASSERT_EQ(wideTable.size(), 1u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(wideTable[0][static_cast<size_t>(i)], QString::number(i * 7)) << i;
}

TEST_P(OrderReplyRows, StreamedRowsAreTheRowsReadOrNone)
{
    // The one pass that reads a whole board gives what forEachRow gives, or declines the reply when a row
    // cannot be read whole, leaving it to the reading that says why.
    const QList<QByteArray> names{"amount", "state2", "company_name", "state2"};
    // Collects what the callback receives, in the shape rowTexts returns, so the two can be
    // compared directly.
    std::vector<std::vector<QString>> streamed;
    const auto take = [&](int row, const QByteArrayView *texts) {
        // Rows must arrive in order and without gaps: the number passed has to equal the count
        // already taken.
        EXPECT_EQ(row, int(streamed.size()));
        // The texts are turned into QStrings within the call, so nothing here depends on how long
        // the views stay valid. There is one text for each name asked, the repeated state2
        // included.
        std::vector<QString> &line = streamed.emplace_back();
        for (qsizetype m = 0; m < names.size(); ++m)
            line.push_back(QString::fromUtf8(texts[m]));
    };
    // Blanks between every token, escapes of every kind, numbers and a nested value among the rows' texts.
    const QByteArray spelled =
        " {\r\n \"results\" : \"1\" , \"records\":\"2\",\t\"returnmsg\":\"\" ,\n\"rows\" : [ "
        R"({ "amount" : "1\/2\t" , "state2":"\u0031" , "company_name" : " \"a\" \\ b\n" , "x" : {"y":[1,null]} } ,)"
        R"( {"amount":-1.5e3,"state2":"2","company_name":"\ud83d\ude00 \u00e9\u0000z","company_name":"second"} ] } )";
    for (const QByteArray &bytes : {kBoard, spelled}) {
        streamed.clear();
        // The answer has three values: true when the rows were handed over, false for a reply that
        // reports a failure, and nullopt when this pass declines and OrderReply::read has to
        // decide.
        ASSERT_EQ(OrderReply::streamRows(bytes, names, take), std::optional<bool>(true))
            << bytes.toStdString();
        EXPECT_EQ(streamed, OrderReply::read(bytes, GetParam()).rowTexts(names)) << bytes.toStdString();
    }
    // The list is emptied at the start of each round, so it now holds the two rows of the second
    // input, spelled.
    ASSERT_EQ(streamed.size(), 2u);
    EXPECT_EQ(streamed[0], (std::vector<QString>{u"1/2"_qs, u"1"_qs, u"\"a\" \\ b"_qs, u"1"_qs}));
    // The length is given because the text holds a NUL: 4 bytes for the emoji, a blank, 2 for the
    // accented letter, the NUL and the z make 9. It is also the first company_name of that row,
    // not "second".
    EXPECT_EQ(streamed[1][2], QString::fromUtf8("\xF0\x9F\x98\x80 \xC3\xA9\0z", 9));

    streamed.clear();
    // The reply is readable but reports a failure, so the answer is false and its one row is not
    // handed over.
    EXPECT_EQ(
        OrderReply::streamRows(R"({"results":"0","records":"0","returnmsg":"","rows":[{}]})", names, take),
        std::optional<bool>(false));
    EXPECT_TRUE(streamed.empty());
    // Declined does not mean unreadable: a success without rows, for instance, is read by
    // OrderReply::read, which complains only once a row is asked.
    const QByteArray unreadable[] = {
        R"({"results":"1","records":"2","returnmsg":"","rows":[{"amount":"1","state2":"1","company_name":"a"},{"amount":"1"}]})",
        R"({"results":"1","records":"1","returnmsg":"","rows":["a"]})",
        R"({"results":"1","records":"1","returnmsg":""})",
        "{\"results\":\"1\",\"records\":\"1\",\"returnmsg\":\"\xBC\",\"rows\":[]}",
        // Named as the row before, but a member asked is no text.
        R"({"results":"1","records":"2","returnmsg":"","rows":[{"amount":"1","state2":"1","company_name":"a"},{"amount":"1","state2":true,"company_name":"a"}]})",
        // A failure whose other count is out of range is a reading error, which the general reading names.
        R"({"results":"0","records":"28888888888888888888888","returnmsg":"ok","rows":[]})",
    };
    for (const QByteArray &bytes : unreadable) {
        streamed.clear();
        // Only the answer is checked, not what the callback took before: in the first input row 0
        // is whole and row 1 lacks members. A caller should therefore not count on having received
        // nothing when the answer is nullopt.
        EXPECT_EQ(OrderReply::streamRows(bytes, names, take), std::nullopt) << bytes.toStdString();
    }
}

// The parameter is a bare Reader and not a tuple with a case, so readerName alone gives the test's
// name.
INSTANTIATE_TEST_SUITE_P(Readers, OrderReplyRows, kReaders,
                         [](const ::testing::TestParamInfo<Reader> &info) { return readerName(info.param); });

} // namespace

namespace {

// Inputs on which the two readers once parted: both must end the same way, to the error's text.
TEST(OrderReplyReaders, AgreeOnInputsTheFuzzerFound)
{
    // The inputs spelled out here misplace separators and brackets: a colon after an array element
    // or after a finished value, an array closed with a brace, an object closed with a square
    // bracket. Some do so in "other", a member no accessor asks for, because broken syntax there
    // must be judged alike too.
    const QByteArray inputs[] = {
        QByteArray::fromBase64("eyJyZXN1bHRzIjoyLCJyZWNvcmRzIjoxLCJyZXR1cm5tc2ciOiIiLCJyb3dzIjpbIn1dLF02Y29tc"
                               "GFueV9uYW1lIjp0cnVlfV19"),
        R"({"results":1,"records":1,"returnmsg":"","rows":["a":true}]})",
        R"({"results":1,"records":1,"returnmsg":"","rows":[{"a":"1"}:true}]})",
        R"({"results":2,"records":1,"returnmsg":"","other":["a":true}]})",
        R"({"results":2,"records":1,"returnmsg":"","other":{"a":["b":1]}})",
        R"({"results":2,"records":1,"returnmsg":"","other":["a"}})",
        R"({"results":2,"records":1,"returnmsg":"","other":{"a":"1"]]})",
        R"({"results":"1":"2","records":1,"returnmsg":""})",
        R"({"results":1,"records":1,"returnmsg":"","rows":[{"a":1:2}]})",
        R"({"results":1,"records":1,"returnmsg":"","rows":[null:1]})",
        QByteArray::fromBase64(
            "eyJyZXN1bHRzIjoyLjIyMjIsInJlY29yZHsiOi0yMjIyMjIyMjIxMjIyMjIyMjIyMjIyMjIyMTIyMi4yMjIyLCJyZWNvcmR7"
            "IjotMjIyMjIyMTIyMjIyMjEyMjIyMSwicmVjb3JkcyI6MSwicmV0dXJubXNnIjoiIiwicm93cyI6W3sic3NhdGUyIjoyLCJj"
            "b19ueXBtYWlkIjpudWxsLCJzb21fbm8iOjEuNWUzMTksImFycm9tcGFueV9uYW1lIjp0cnVlfV19"),
    };
    for (const QByteArray &bytes : inputs) {
        // Folds both endings into one text. The prefixes keep a reply that was read from ever
        // matching an error, and returnMsg is filled in last so that a percent marker within it is
        // not taken for a place to fill.
        const auto outcome = [&bytes](Reader first) -> QString {
            try {
                const OrderReply reply = OrderReply::read(bytes, first);
                return QStringLiteral("read: %1 %2 %3")
                    .arg(reply.results())
                    .arg(reply.records())
                    .arg(reply.returnMsg());
            } catch (const DeskError &e) {
                return QStringLiteral("error: ") + e.text();
            }
        };
        // Compares the two readers with each other and not with a fixed result: an input may be
        // read or refused, as long as both do the same.
        EXPECT_EQ(outcome(Reader::Simdjson).toStdString(), outcome(Reader::RapidJson).toStdString())
            << bytes.toStdString();
    }
}

} // namespace
