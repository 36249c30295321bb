/*
 * Follows a road address search from the typed words to the texts written for a chosen match.
 * roadAddressQueryOf() parts the province from the keyword, roadAddressUrl() forms the request,
 * and readRoadAddressReply() turns the XML answer into records of the kind
 * buildRoadAddressRecord() makes from one match. A record has 14 bar-separated fields that are
 * read back by position, so an empty text must be held open by a blank. composeAddressCommit()
 * takes those fields as cells and gives the address line, the detail and two split texts.
 */
#include "geo/RoadAddress.h"

#include "common/func.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <ostream>
#include <string>

namespace {

// The fields are: 0 the whole address, 1 the lot-number address, 2 the postal code, 3 to 7 the
// parts of the road-name form, 8 to 12 those of the lot-number form, and 13 the detail.
QStringList fieldsOf(const QString &record)
{
    return record.split(u'|'); // every field keeps its place, an empty one as a blank
}

// One row of the splitting table; parts[i] is expected in field 3 + i of the record. PrintTo has
// to stay in the same namespace as this type, because googletest finds it by argument-dependent
// lookup.
struct RecordCase
{
    const char *name; // the test's name, so letters and digits only
    const char16_t *roadAddrPart1;
    const char16_t *jibunAddr;
    // Province, district, locality, village, number of the road-name form, then of the lot-number form.
    const char16_t *parts[10];
};

// The word count of the road-name form picks the row. With five words, a third word ending in 구
// joins the second as the district; otherwise the third is the locality and the fourth the
// village. 서울특별시 가나구 다라로 15 지하 also has five words, but the last is not numeric, so it is split
// like four: the number is 15 and 지하 is dropped. Where the two forms differ, as 다라읍 against 다라구,
// the lot form decides on the join by its own third word. A quoted stretch counts as one word and
// keeps its quotes.
const RecordCase kRecordCases[] = {
    {"FourWordsLastNumeric",
     u"서울특별시 가나구 다라로 15",
     u"서울특별시 가나구 마바동 12-3",
     {u"서울특별시", u"가나구", u"다라로", u" ", u"15", u"서울특별시", u"가나구", u"마바동", u" ", u"12-3"}},
    {"FiveWordsThirdEndsInGu",
     u"경기도 가나시 다라구 마바로 23",
     u"경기도 가나시 다라구 사아동 45",
     {u"경기도", u"가나시 다라구", u"마바로", u" ", u"23", u"경기도", u"가나시 다라구", u"사아동", u" ",
      u"45"}},
    {"CountyWithTownshipAndVillage",
     u"경기도 가나군 다라읍 마바로 23",
     u"경기도 가나군 다라읍 사아리 123",
     {u"경기도", u"가나군", u"다라읍", u"마바로", u"23", u"경기도", u"가나군", u"다라읍", u"사아리", u"123"}},
    {"SejongWithATownship",
     u"세종특별자치시 가나읍 다라로 7",
     u"세종특별자치시 가나읍 마바리 88",
     {u"세종특별자치시", u" ", u"가나읍", u"다라로", u"7", u"세종특별자치시", u" ", u"가나읍", u"마바리",
      u"88"}},
    {"SejongInThreeWords",
     u"세종특별자치시 가나로 7",
     u"세종특별자치시 다라동 55",
     {u"세종특별자치시", u" ", u"가나로", u" ", u"7", u"세종특별자치시", u" ", u"다라동", u" ", u"55"}},
    {"SixWords",
     u"경기도 가나시 다라구 마바읍 사아로 9",
     u"경기도 가나시 다라구 마바읍 자차리 100",
     {u"경기도", u"가나시 다라구", u"마바읍", u"사아로", u"9", u"경기도", u"가나시 다라구", u"마바읍",
      u"자차리", u"100"}},
    {"LastWordNotNumericTakesTheRowForOneWordFewer",
     u"서울특별시 가나구 다라로 15 지하",
     u"서울특별시 가나구 마바동 12 지하",
     {u"서울특별시", u"가나구", u"다라로", u" ", u"15", u"서울특별시", u"가나구", u"마바동", u" ", u"12"}},
    {"LotFormTestsTheRowConditionOnItsOwnWords",
     u"경기도 가나군 다라읍 마바로 23",
     u"경기도 가나시 다라구 사아동 45",
     {u"경기도", u"가나군", u"다라읍", u"마바로", u"23", u"경기도", u"가나시 다라구", u"사아동", u" ",
      u"45"}},
    {"ShortProvinceBecomesTheFullName",
     u"서울 가나구 다라로 15",
     u"부산 가나구 마바동 1",
     {u"서울특별시", u"가나구", u"다라로", u" ", u"15", u"부산광역시", u"가나구", u"마바동", u" ", u"1"}},
    {"UnknownProvinceStays",
     u"도쿄도 가나구 다라로 15",
     u"도쿄도 가나구 마바동 1",
     {u"도쿄도", u"가나구", u"다라로", u" ", u"15", u"도쿄도", u"가나구", u"마바동", u" ", u"1"}},
    {"RunsOfBlanksAndAQuotedStretch",
     u"  서울특별시   가나구 '다라 로'  15 ",
     u"서울특별시 가나구 \"마 바동\" 1",
     {u"서울특별시", u"가나구", u"'다라 로'", u" ", u"15", u"서울특별시", u"가나구", u"\"마 바동\"", u" ",
      u"1"}},
    {"SeparatorsLeaveTheParts",
     u"서울특별시 가나|구 다라&로 1^5",
     u"서울특별시 가나구 마바동 1",
     {u"서울특별시", u"가나구", u"다라로", u" ", u"15", u"서울특별시", u"가나구", u"마바동", u" ", u"1"}},
};

// A failing case names itself and shows its two addresses as text.
void PrintTo(const RecordCase &c, std::ostream *os)
{
    *os << c.name << ": " << QString::fromUtf16(c.roadAddrPart1).toStdString() << " / "
        << QString::fromUtf16(c.jibunAddr).toStdString();
}

class RecordTable : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(RecordTable, SplitsBothFormsByTheRoadNameRow)
{
    const RecordCase &c = GetParam();
    JusoElements e;
    e.zipNo = QStringLiteral("06236");
    e.roadAddrPart1 = QString::fromUtf16(c.roadAddrPart1);
    // The bracketed text is added to the whole address only, so the words of part 1 alone decide
    // the split.
    e.roadAddr = e.roadAddrPart1 + u" (가나동, 라마빌딩)";
    e.jibunAddr = QString::fromUtf16(c.jibunAddr);
    e.roadAddrPart2 = QStringLiteral("(가나동, 라마빌딩)");
    const std::optional<QString> record = buildRoadAddressRecord(e);
    ASSERT_TRUE(record.has_value());
    const QStringList fields = fieldsOf(*record);
    ASSERT_EQ(fields.size(), 14) << record->toStdString();
    // The whole address loses only its bars, which would shift the later fields; an ampersand or
    // caret stays in it, although both are taken out of the parts. remove() changes the string in
    // place, hence the copy.
    EXPECT_EQ(fields[0], QString(e.roadAddr).remove(u'|'));
    EXPECT_EQ(fields[1], e.jibunAddr);
    EXPECT_EQ(fields[2], e.zipNo);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(fields[3 + i], QString::fromUtf16(c.parts[i])) << "field " << 4 + i << " of " << c.name;
    EXPECT_EQ(fields[13], e.roadAddrPart2);
}

// The generator puts the case name into the test name, so the names must also differ from one
// another: googletest refuses duplicates.
INSTANTIATE_TEST_SUITE_P(Cases, RecordTable, ::testing::ValuesIn(kRecordCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RoadAddressRecord, EmptyTextsKeepTheirPlace)
{
    JusoElements e;
    e.roadAddrPart1 = QStringLiteral("서울특별시 가나구 다라로 15");
    e.roadAddr = e.roadAddrPart1;
    e.jibunAddr = QStringLiteral("서울특별시 가나구 마바동 1");
    const QStringList fields = fieldsOf(buildRoadAddressRecord(e).value());
    ASSERT_EQ(fields.size(), 14);
    EXPECT_EQ(fields[2], u" ");  // no postal code
    EXPECT_EQ(fields[13], u" "); // no detail
    // The grid reads every column back by position.
    EXPECT_EQ(GetToken(fields.join(u'|'), 7, u'|'), u"15");
}

TEST(RoadAddressRecord, AMissingWordGivesNoRecord)
{
    // Both forms must split or there is no record at all, not even one with the good form filled
    // in. In the third row the road form has five words and so asks for five, but the lot form has
    // three.
    const struct
    {
        const char16_t *road;
        const char16_t *lot;
    } cases[] = {
        {u"", u"서울특별시 가나구 마바동 1"},                         // nothing to split
        {u"   ", u"서울특별시 가나구 마바동 1"},                      // blanks only
        {u"경기도 가나군 다라읍 마바로 23", u"경기도 가나군 다라읍"}, // the lot form lacks the row's words
        {u"서울특별시 가나구 다라로 15", u""},
    };
    for (const auto &c : cases) {
        JusoElements e;
        e.roadAddrPart1 = QString::fromUtf16(c.road);
        e.roadAddr = e.roadAddrPart1;
        e.jibunAddr = QString::fromUtf16(c.lot);
        EXPECT_FALSE(buildRoadAddressRecord(e).has_value()) << QString::fromUtf16(c.road).toStdString();
    }
}

// The grid cells of a record, as the search window fills them.
QStringList cellsOf(const JusoElements &e)
{
    // value() throws when there is no record, so callers must pass addresses that split. GetToken
    // gives a field holding just a blank back as empty text, so these cells differ from what
    // fieldsOf() returns.
    const QString record = buildRoadAddressRecord(e).value();
    QStringList cells;
    for (int col = 0; col < 14; ++col)
        cells.append(GetToken(record, col, u'|'));
    return cells;
}

// The suffix goes on the whole address and not on part 1, which lets a case leave part 2 empty and
// still have building text that can be found in the whole address.
JusoElements elements(const char16_t *part1, const char16_t *lot, const char16_t *part2,
                      const char16_t *suffix = u"")
{
    JusoElements e;
    e.roadAddrPart1 = QString::fromUtf16(part1);
    e.roadAddrPart2 = QString::fromUtf16(part2);
    e.roadAddr = e.roadAddrPart1 + QString::fromUtf16(suffix);
    e.jibunAddr = QString::fromUtf16(lot);
    e.zipNo = QStringLiteral("12345");
    return e;
}

TEST(AddressCommit, WritesTheChosenFormSplit)
{
    // split is the area and number of the chosen form. roadSplit, whatever its name says, belongs
    // to the form not chosen and holds only its last place name and number: 마바로|23 for the
    // township, without 다라읍, but 다라로|15 where there is no village. The province is shortened here,
    // 서울특별시 to 서울, the reverse of what the record does. With an empty detail, 서울특별시 가나구 다라로 15
    // 라마빌딩 less its area and number leaves 라마빌딩.
    const struct
    {
        const char *name;
        JusoElements e;
        bool roadForm;
        const char16_t *line, *detail, *split, *roadSplit;
    } cases[] = {
        {"road form in a city district",
         elements(u"서울특별시 가나구 다라로 15", u"서울특별시 가나구 마바동 12-3", u"(마바동)"), true,
         u"서울 가나구 다라로 15", u"(마바동)", u"서울 가나구 다라로|15", u"마바동|12-3"},
        {"lot form in a city district",
         elements(u"서울특별시 가나구 다라로 15", u"서울특별시 가나구 마바동 12-3", u"(마바동)"), false,
         u"서울 가나구 마바동 12-3", u"(마바동)", u"서울 가나구 마바동|12-3", u"다라로|15"},
        {"lot form of the township",
         elements(u"경기도 가나군 다라읍 마바로 23", u"경기도 가나군 다라읍 사아리 123", u""), false,
         u"경기 가나군 다라읍 사아리 123", u"", u"경기 가나군 다라읍 사아리|123", u"마바로|23"},
        {"road form of the township",
         elements(u"경기도 가나군 다라읍 마바로 23", u"경기도 가나군 다라읍 사아리 123", u""), true,
         u"경기 가나군 다라읍 마바로 23", u"", u"경기 가나군 다라읍 마바로|23", u"사아리|123"},
        {"sejong without a district",
         elements(u"세종특별자치시 가나읍 다라로 7", u"세종특별자치시 가나읍 마바리 88", u""), true,
         u"세종 가나읍 다라로 7", u"", u"세종 가나읍 다라로|7", u"마바리|88"},
        {"empty detail: what the whole address holds beyond area and number",
         elements(u"서울특별시 가나구 다라로 15", u"서울특별시 가나구 마바동 1", u"", u" 라마빌딩"), true,
         u"서울 가나구 다라로 15", u"라마빌딩", u"서울 가나구 다라로|15", u"마바동|1"},
    };
    for (const auto &c : cases) {
        const std::optional<AddressCommit> commit = composeAddressCommit(cellsOf(c.e), c.roadForm);
        ASSERT_TRUE(commit.has_value()) << c.name;
        EXPECT_EQ(commit->addressLine, QString::fromUtf16(c.line)) << c.name;
        EXPECT_EQ(commit->detailLine, QString::fromUtf16(c.detail)) << c.name;
        EXPECT_EQ(commit->split, QString::fromUtf16(c.split)) << c.name;
        EXPECT_EQ(commit->roadSplit, QString::fromUtf16(c.roadSplit)) << c.name;
    }
}

TEST(AddressCommit, EmptyNumberStillSplitsInTwo)
{
    QStringList cells = cellsOf(elements(u"서울특별시 가나구 다라로 15", u"서울특별시 가나구 마바동 1", u""));
    // Cell 7 is the number of the road-name form. A blank takes its place after the bar, so the
    // text still has two parts and the second reads back as empty.
    cells[7] = QString();
    const AddressCommit commit = composeAddressCommit(cells, true).value();
    EXPECT_EQ(commit.split, u"서울 가나구 다라로| ");
    EXPECT_EQ(GetToken(commit.split, 1, u'|'), QString());
}

TEST(AddressCommit, NeedsProvinceAndLocality)
{
    QStringList cells = cellsOf(elements(u"서울특별시 가나구 다라로 15", u"서울특별시 가나구 마바동 1", u""));
    QStringList noProvince = cells;
    // Cell 3 is the province of the road-name form. The lot form reads its own in cell 8, so only
    // the chosen form has to be complete.
    noProvince[3] = QString();
    EXPECT_FALSE(composeAddressCommit(noProvince, true).has_value());
    EXPECT_TRUE(composeAddressCommit(noProvince, false).has_value()); // the lot form has its own
    QStringList noLocality = cells;
    // Cell 10 is the locality of the lot-number form; blanks alone count as missing.
    noLocality[10] = QStringLiteral("  ");
    EXPECT_FALSE(composeAddressCommit(noLocality, false).has_value());
    EXPECT_FALSE(composeAddressCommit(QStringList(14, QString()), true).has_value());
}

TEST(RoadAddressUrl, IsTheServicesRequestWithItsDoubleAmpersand)
{
    // The key holds a plus and an equals sign on purpose. They must arrive as %2B and %3D, because
    // a bare plus in a query stands for a blank, as it does in the keyword.
    const RoadAddressService service{QStringLiteral("127.0.0.1:8080"), QStringLiteral("ZGVtby1qdXNv+a=")};
    const QUrl url =
        roadAddressUrl(service, QStringLiteral(" 서울특별시 "), QStringLiteral(" 테헤란로 15 ")).value();
    EXPECT_EQ(url.toEncoded().toStdString(),
              "http://127.0.0.1:8080/addrlink/addrLinkApi.do?confmKey=ZGVtby1qdXNv%2Ba%3D"
              "&currentPage=1&countPerPage=100&&keyword="
              "%EC%84%9C%EC%9A%B8%ED%8A%B9%EB%B3%84%EC%8B%9C+%ED%85%8C%ED%97%A4%EB%9E%80%EB%A1%9C+15");
    // Both the province and the keyword are required; without either one there is no URL to ask.
    EXPECT_FALSE(roadAddressUrl(service, QString(), QStringLiteral("테헤란로")).has_value());
    EXPECT_FALSE(roadAddressUrl(service, QStringLiteral("서울특별시"), QString()).has_value());
}

// The province taken from the keyword's first word, as agents type it.
TEST(RoadAddressQuery, TheKeywordsFirstWordIsTheProvinceWhenTheBoxIsEmpty)
{
    // The first two texts go in and the last two are expected back. The first word must be a
    // province's whole name, short or full, and it comes out in full: 경기 서현로 gives 경기도 and 서현로.
    // Blanks at the ends and after the province are dropped.
    const struct
    {
        const char16_t *box, *keyword, *province, *rest;
    } cases[] = {
        {u"", u"서울 테헤란로 152", u"서울특별시", u"테헤란로 152"},
        {u"", u" 서울특별시   테헤란로 152 ", u"서울특별시", u"테헤란로 152"},
        {u"", u"경기 서현로", u"경기도", u"서현로"},
        {u"", u"세종 나성로 7", u"세종특별자치시", u"나성로 7"},
        {u"", u"제주특별자치도 신대로", u"제주특별자치도", u"신대로"},
        // A word that only holds a province's name is a place of its own.
        {u"", u"서울역 한강대로", u"", u"서울역 한강대로"},
        {u"", u"경기도청 효원로", u"", u"경기도청 효원로"},
        // A province alone leaves nothing to search for: it stays the keyword.
        {u"", u"서울", u"", u"서울"},
        {u"", u" 서울 ", u"", u"서울"},
        // A province chosen in the box is the province; the keyword goes whole.
        {u"경기도", u"서울 테헤란로", u"경기도", u"서울 테헤란로"},
        {u" 서울특별시 ", u" 테헤란로 ", u"서울특별시", u"테헤란로"},
    };
    for (const auto &c : cases) {
        const RoadAddressQuery q =
            roadAddressQueryOf(QString::fromUtf16(c.box), QString::fromUtf16(c.keyword));
        EXPECT_EQ(q.province, QString::fromUtf16(c.province)) << QString::fromUtf16(c.keyword).toStdString();
        EXPECT_EQ(q.keyword, QString::fromUtf16(c.rest)) << QString::fromUtf16(c.keyword).toStdString();
    }
    // The request is the one the province box gives.
    const RoadAddressService service{QStringLiteral("127.0.0.1:8080"), QStringLiteral("key")};
    const RoadAddressQuery typed = roadAddressQueryOf(QString(), QStringLiteral("서울 테헤란로 15"));
    // Both sides need a province and a keyword, or the arrow would reach into an empty optional.
    EXPECT_EQ(
        roadAddressUrl(service, typed.province, typed.keyword)->toEncoded(),
        roadAddressUrl(service, QStringLiteral("서울특별시"), QStringLiteral("테헤란로 15"))->toEncoded());
}

// A reply of the service's shape with the given matches.
QByteArray reply(const QString &matches, const char *code = "0", const char *message = "정상")
{
    // totalCount says 1 whatever is passed in, so the tests with two matches or none show that the
    // reader goes by the juso elements it finds. The matches go in as raw XML and must be
    // well-formed; the default code 0 means success.
    return (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><results><common><totalCount>1</totalCount>"
            u"<errorCode>" +
            QString::fromUtf8(code) + u"</errorCode><errorMessage>" + QString::fromUtf8(message) +
            u"</errorMessage></common>" + matches + u"</results>")
        .toUtf8();
}

// engAddr and bdNm are elements the record does not use, and the reader must pass over them,
// entity included. The blanks around the postal code and the detail check the trimming. Without
// withZip the element is absent, which is not the same as an empty one.
QString juso(const char16_t *part1, const char16_t *lot, bool withZip = true)
{
    QString xml =
        u"<juso><roadAddr>" + QString::fromUtf16(part1) + u" (가나동)</roadAddr><roadAddrPart1>" +
        QString::fromUtf16(part1) + u"</roadAddrPart1><roadAddrPart2> (가나동)</roadAddrPart2><jibunAddr>" +
        QString::fromUtf16(lot) + u"</jibunAddr><engAddr>15, Darda-ro</engAddr><bdNm>A&amp;B</bdNm>";
    if (withZip)
        xml += u"<zipNo> 06236 </zipNo>";
    return xml + u"</juso>";
}

TEST(RoadAddressReply, ReadsTheMatchesInOrder)
{
    const RoadAddressResult r =
        readRoadAddressReply(reply(juso(u"서울특별시 가나구 다라로 15", u"서울특별시 가나구 마바동 1") +
                                   juso(u"세종특별자치시 가나로 7", u"세종특별자치시 다라동 55")));
    EXPECT_EQ(r.outcome, RoadAddressResult::Outcome::Matches);
    ASSERT_EQ(r.records.size(), 2);
    EXPECT_EQ(GetToken(r.records[0], 2, u'|'), u"06236");
    EXPECT_EQ(GetToken(r.records[0], 13, u'|'), u"(가나동)");
    // This address has only three words, so its district field is a blank and the road name still
    // lands in field 5.
    EXPECT_EQ(GetToken(r.records[1], 5, u'|'), u"가나로");
    EXPECT_TRUE(roadAddressNote(r).isEmpty());
}

TEST(RoadAddressReply, StopsAtTheFirstMatchItCannotRead)
{
    const QString good = juso(u"서울특별시 가나구 다라로 15", u"서울특별시 가나구 마바동 1");
    // The bad match stands between two good ones, so a count of 1 shows that reading stops there;
    // skipping the bad one would give 2.
    const RoadAddressResult missingElement = readRoadAddressReply(
        reply(good + juso(u"서울특별시 가나구 다라로 16", u"서울특별시 가나구 마바동 2", false) + good));
    EXPECT_EQ(missingElement.outcome, RoadAddressResult::Outcome::Incomplete);
    EXPECT_EQ(missingElement.records.size(), 1);
    // Here roadAddrPart1 is present but empty, so the element is found and it is the split that
    // fails. The record before it is kept, and the note is not empty, so the user can be told the
    // list is cut short.
    const RoadAddressResult missingWord =
        readRoadAddressReply(reply(good + juso(u"", u"서울특별시 가나구 마바동 2") + good));
    EXPECT_EQ(missingWord.records.size(), 1);
    EXPECT_FALSE(roadAddressNote(missingWord).isEmpty());
}

TEST(RoadAddressReply, TellsARefusalFromNoMatch)
{
    // An answer without matches has the same outcome as one with them, so a caller has to look at
    // the records to tell the two apart.
    const RoadAddressResult none = readRoadAddressReply(reply(QString()));
    EXPECT_EQ(none.outcome, RoadAddressResult::Outcome::Matches);
    EXPECT_TRUE(none.records.isEmpty());
    // A code other than 0 makes it a service error, and the note passes on the service's own
    // message unchanged.
    const RoadAddressResult refused =
        readRoadAddressReply(reply(QString(), "E0001", "승인되지 않은 KEY 입니다."));
    EXPECT_EQ(refused.outcome, RoadAddressResult::Outcome::ServiceError);
    EXPECT_EQ(roadAddressNote(refused), u"승인되지 않은 KEY 입니다.");
}

TEST(RoadAddressReply, HostileDocumentsGiveNoRecord)
{
    const QString good = juso(u"서울특별시 가나구 다라로 15", u"서울특별시 가나구 마바동 1");
    // Each entity repeats the one before it eight times: a has 10 characters, b 80, c 640 and d
    // 5120.
    const QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE results [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<results><juso><roadAddr>&d;</roadAddr></juso></results>";
    // An XML declaration may stand only at the very start of a document, so the reply's own is cut
    // off before the new one and the DOCTYPE go in front. What follows is a good reply, which
    // leaves the DOCTYPE as the reason for refusing it.
    const QByteArray external =
        "<?xml version=\"1.0\"?><!DOCTYPE results SYSTEM \"file:///etc/passwd\">" +
        reply(good).mid(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>").size());
    QByteArray deep = reply(good);
    deep.replace("<zipNo>", "<zipNo><b><c>");
    deep.replace("</zipNo>", "</c></b></zipNo>");
    const QByteArray full = reply(good);
    // Cutting 20 bytes takes the closing tags of juso and results, 17 bytes together, and the last
    // three bytes of the one for zipNo. The case with another root wraps a good match, so the
    // root's name alone must turn it away.
    const QByteArray cases[] = {laughs,
                                external,
                                deep,
                                full.left(full.size() - 20),
                                QByteArray("not xml"),
                                QByteArray("<other>" + good.toUtf8() + "</other>"),
                                QByteArray()};
    // An unreadable document keeps no records, even if a match came before the fault, whereas an
    // incomplete one keeps those already read.
    for (const QByteArray &body : cases) {
        const RoadAddressResult r = readRoadAddressReply(body);
        EXPECT_EQ(r.outcome, RoadAddressResult::Outcome::Unreadable) << body.left(80).toStdString();
        EXPECT_TRUE(r.records.isEmpty());
    }
}

} // namespace
