// The readers of the two address services' replies: every field keeps its place whatever characters an
// element holds, and what a reply can make the reader keep stays bounded.
#include "geo/GeoConv.h"
#include "geo/Geocode.h"
#include "geo/RoadAddress.h"
#include "geo/XmlFetch.h"

#include "common/func.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <map>

namespace {

// Fields read back as the grid and the entry read them: by position, with GetToken.
QStringList tokens(const QString &record, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(GetToken(record, i, u'|'));
    return out;
}

using Elements = std::map<QString, QString>;

QString elementsXml(const char *name, const Elements &elements)
{
    QString xml = u'<' + QString::fromLatin1(name) + u'>';
    for (const auto &[element, text] : elements)
        xml += u'<' + element + u'>' + text + u"</" + element + u'>';
    return xml + u"</" + QString::fromLatin1(name) + u'>';
}

Elements cleanJuso()
{
    return {{QStringLiteral("roadAddr"), QStringLiteral("서울특별시 가나구 다라로 15 (마바동)")},
            {QStringLiteral("roadAddrPart1"), QStringLiteral("서울특별시 가나구 다라로 15")},
            {QStringLiteral("roadAddrPart2"), QStringLiteral("(마바동)")},
            {QStringLiteral("jibunAddr"), QStringLiteral("서울특별시 가나구 마바동 12-3")},
            {QStringLiteral("zipNo"), QStringLiteral("06236")}};
}

QByteArray jusoReply(const QString &matches)
{
    return (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><results><common><errorCode>0</errorCode>"
            u"<errorMessage>정상</errorMessage></common>" +
            matches + u"</results>")
        .toUtf8();
}

TEST(XmlReaders, LineEndsAndTabsInsideAnAddressKeepEveryFieldInPlace)
{
    const struct
    {
        const char *name;
        const char *element;
        const char16_t *text; // as it stands in the reply
        int column;
        const char16_t *cell; // what that column then holds
    } cases[] = {
        {"line feed in the road-name address", "roadAddr", u"서울특별시 가나구\n다라로 15 (마바동)", 0,
         u"서울특별시 가나구 다라로 15 (마바동)"},
        {"CR LF as character references", "roadAddr", u"서울특별시 가나구&#13;&#10;다라로 15 (마바동)", 0,
         u"서울특별시 가나구  다라로 15 (마바동)"},
        {"trailing line feed", "roadAddr", u"서울특별시 가나구 다라로 15 (마바동)\r\n", 0,
         u"서울특별시 가나구 다라로 15 (마바동)"},
        {"line feed in the lot-number address", "jibunAddr", u"서울특별시 가나구\n마바동 12-3", 1,
         u"서울특별시 가나구 마바동 12-3"},
        {"postal code with a line end", "zipNo", u"06236&#13;&#10;", 2, u"06236"},
        {"postal code after a tab", "zipNo", u"\t06236", 2, u"06236"},
        {"tab and line feed between the words", "roadAddrPart1", u"서울특별시\t가나구&#10;다라로 15", 4,
         u"가나구"},
        {"line feed before the number", "roadAddrPart1", u"서울특별시 가나구 다라로\n15", 7, u"15"},
        {"line feed inside the detail", "roadAddrPart2", u"(마바\n동)", 13, u"(마바 동)"},
        {"carriage return alone as the detail", "roadAddrPart2", u"&#13;", 13, u""},
    };
    const QString cleanRecord =
        readRoadAddressReply(jusoReply(elementsXml("juso", cleanJuso()))).records.value(0);
    const QStringList clean = tokens(cleanRecord, 14);
    ASSERT_EQ(clean[2], u"06236");
    const AddressCommit cleanCommit = composeAddressCommit(clean, true).value();
    for (const auto &c : cases) {
        Elements e = cleanJuso();
        e[QString::fromLatin1(c.element)] = QString::fromUtf16(c.text);
        const RoadAddressResult r = readRoadAddressReply(jusoReply(elementsXml("juso", e)));
        ASSERT_EQ(r.outcome, RoadAddressResult::Outcome::Matches) << c.name;
        ASSERT_EQ(r.records.size(), 1) << c.name;
        EXPECT_EQ(r.records[0].split(u'|').size(), 14) << c.name;
        QStringList expected = clean;
        expected[c.column] = QString::fromUtf16(c.cell);
        EXPECT_EQ(tokens(r.records[0], 14), expected) << c.name;
        // The commit of the road-name form writes the address, never the postal code.
        const std::optional<AddressCommit> commit = composeAddressCommit(tokens(r.records[0], 14), true);
        ASSERT_TRUE(commit.has_value()) << c.name;
        EXPECT_EQ(commit->addressLine, cleanCommit.addressLine) << c.name;
        EXPECT_EQ(commit->split, cleanCommit.split) << c.name;
    }
}

const TGeoConv &converter()
{
    static const TGeoConv conv(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
    return conv;
}

Elements cleanItem()
{
    return {{QStringLiteral("localName_1"), QStringLiteral("서울특별시")},
            {QStringLiteral("localName_2"), QStringLiteral("강남구")},
            {QStringLiteral("localName_3"), QStringLiteral("역삼동")},
            {QStringLiteral("mountain"), QString()},
            {QStringLiteral("mainAddress"), QStringLiteral("123")},
            {QStringLiteral("subAddress"), QStringLiteral("4")},
            {QStringLiteral("buildingAddress"), QStringLiteral("라마빌딩")},
            {QStringLiteral("newAddress"), QStringLiteral("테헤란로 152|06236")},
            {QStringLiteral("lat"), QStringLiteral("37.4979")},
            {QStringLiteral("lng"), QStringLiteral("127.0276")}};
}

QByteArray geocodeReply(const QString &items)
{
    return (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><channel><result>1</result>" + items + u"</channel>")
        .toUtf8();
}

TEST(XmlReaders, LineEndsAndTabsInsideAGeocodeReplyKeepEveryFieldInPlace)
{
    const struct
    {
        const char *name;
        const char *element;
        const char16_t *text;
        std::map<int, const char16_t *> changed; // field index to its text, where it differs
    } cases[] = {
        {"latitude with a trailing line feed", "lat", u"37.4979\n", {}},
        {"latitude between line-feed references", "lat", u"&#10;37.4979&#10;", {}},
        {"longitude after a tab, before CR LF", "lng", u"\t127.0276\r\n", {}},
        {"district with a line end", "localName_2", u"강남구&#13;&#10;", {}},
        {"two-word locality split by a line feed",
         "localName_3",
         u"역삼동\n1가",
         {{2, u"역삼동"}, {3, u"1가"}}},
        {"road name and number split by a carriage return", "newAddress", u"테헤란로&#13;152|06236", {}},
        {"province split by a line feed", "localName_1", u"서울\n특별시", {{0, u"서울"}}},
    };
    const GeocodeResult cleanResult =
        readGeocodeReply(geocodeReply(elementsXml("item", cleanItem())), &converter());
    ASSERT_TRUE(cleanResult.located);
    const QStringList clean = tokens(cleanResult.record, 11);
    for (const auto &c : cases) {
        Elements item = cleanItem();
        item[QString::fromLatin1(c.element)] = QString::fromUtf16(c.text);
        const GeocodeResult r = readGeocodeReply(geocodeReply(elementsXml("item", item)), &converter());
        EXPECT_TRUE(r.located) << c.name;
        EXPECT_EQ(r.record.split(u'|').size(), 11) << c.name;
        QStringList expected = clean;
        for (const auto &[field, text] : c.changed)
            expected[field] = QString::fromUtf16(text);
        EXPECT_EQ(tokens(r.record, 11), expected) << c.name;
        // The coordinate label the entry builds from fields 6 to 9.
        EXPECT_EQ(tokens(r.record, 11).mid(5, 4), clean.mid(5, 4)) << c.name;
    }
}

TEST(XmlReaders, ASwarmOfElementsStopsTheReadingAtTheCap)
{
    const std::vector<XmlRecordShape> shapes = {{QStringLiteral("juso"), 100, {QStringLiteral("roadAddr")}}};
    const struct
    {
        const char *name;
        QByteArray body;
        int elementsRead;
    } cases[] = {
        {"4 MiB of empty elements",
         "<results>" + QByteArray("<a/>").repeated((4 << 20) / 4 - 5) + "</results>", kMaxXmlElements + 1},
        {"empty records past the cap", "<results>" + QByteArray("<juso/>").repeated(200000) + "</results>",
         kMaxXmlElements + 1},
        {"nesting without end", "<results>" + QByteArray("<juso>").repeated(500000) + "</results>",
         kMaxXmlDepth + 1},
    };
    for (const auto &c : cases) {
        ASSERT_LE(c.body.size(), XmlFetch::kMaxReplyBytes) << c.name;
        const XmlRecords read = readXmlRecords(c.body, u"results", shapes);
        EXPECT_FALSE(read.readable) << c.name;
        EXPECT_TRUE(read.records.empty()) << c.name;
        EXPECT_EQ(read.elementsRead, c.elementsRead) << c.name;
        EXPECT_EQ(read.textsKept, 0) << c.name;
        EXPECT_EQ(readRoadAddressReply(c.body).outcome, RoadAddressResult::Outcome::Unreadable) << c.name;
        EXPECT_EQ(readGeocodeReply(c.body, &converter()).record, defaultGeocodeRecord()) << c.name;
    }
    const QByteArray tooLarge = "<results>" + QByteArray(XmlFetch::kMaxReplyBytes, ' ') + "</results>";
    EXPECT_FALSE(readXmlRecords(tooLarge, u"results", shapes).readable);
}

TEST(XmlReaders, OnlyWhatIsReadIsKept)
{
    QString matches;
    for (int i = 1; i <= 150; ++i) {
        Elements e = cleanJuso();
        e[QStringLiteral("roadAddrPart1")] = QStringLiteral("서울특별시 가나구 다라로 %1").arg(i);
        e[QStringLiteral("engAddr")] = QStringLiteral("not kept ").repeated(50);
        matches += elementsXml("juso", e);
    }
    const QByteArray body = jusoReply(matches);

    // The page the request asks for reaches the grid, the rest of the reply does not.
    const RoadAddressResult r = readRoadAddressReply(body);
    EXPECT_EQ(r.outcome, RoadAddressResult::Outcome::Matches);
    ASSERT_EQ(r.records.size(), kMaxRoadAddressMatches);
    EXPECT_EQ(GetToken(r.records.last(), 7, u'|'), u"100");

    const std::vector<XmlRecordShape> shapes = {
        {QStringLiteral("common"), 1, {QStringLiteral("errorCode")}},
        {QStringLiteral("juso"), 100, {QStringLiteral("zipNo"), QStringLiteral("roadAddrPart1")}},
    };
    const XmlRecords read = readXmlRecords(body, u"results", shapes);
    ASSERT_TRUE(read.readable);
    EXPECT_EQ(read.elementsRead, 1 + 3 + 150 * 7);
    EXPECT_EQ(read.records.size(), 1 + 100);
    EXPECT_EQ(read.textsKept, 1 + 100 * 2);

    // The whole document is still checked past the last record kept.
    QByteArray broken = body;
    broken.replace("</results>", "<juso></results>");
    EXPECT_FALSE(readXmlRecords(broken, u"results", shapes).readable);
    EXPECT_EQ(readRoadAddressReply(broken).outcome, RoadAddressResult::Outcome::Unreadable);

    // Of the geocoding reply only the first item is kept.
    QString items;
    for (int i = 0; i < 500; ++i)
        items += elementsXml("item", cleanItem());
    const QByteArray geocode = geocodeReply(items);
    const XmlRecords first =
        readXmlRecords(geocode, u"channel", {{QStringLiteral("item"), 1, {QStringLiteral("lat")}}});
    ASSERT_TRUE(first.readable);
    EXPECT_EQ(first.records.size(), 1);
    EXPECT_EQ(first.textsKept, 1);
    EXPECT_TRUE(readGeocodeReply(geocode, &converter()).located);
}

TEST(XmlReaders, ARecordKeepsTheFirstOfTwinChildrenAndTellsAMissingOne)
{
    const XmlRecords read = readXmlRecords(
        "<results><juso><zipNo>1</zipNo><zipNo>2</zipNo></juso><other><zipNo>3</zipNo></other></results>",
        u"results", {{QStringLiteral("juso"), 5, {QStringLiteral("zipNo"), QStringLiteral("roadAddr")}}});
    ASSERT_TRUE(read.readable);
    ASSERT_EQ(read.records.size(), 1);
    EXPECT_EQ(read.records[0].field(0), QStringLiteral("1"));
    EXPECT_FALSE(read.records[0].field(1).has_value());
    EXPECT_FALSE(readXmlRecords("<channel/>", u"results", {}).readable); // another root
}

} // namespace
