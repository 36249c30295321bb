/*
 * Feeds hand-built XML replies to the reader of geocoding answers, checks the bar-separated record
 * and the located flag that come back, and then checks the request URL. gangnam() gives one
 * complete item as a map from element name to text; a test changes or erases an entry, channel()
 * turns the items into a UTF-8 document, and readGeocodeReply() reads it with a converter from
 * WGS84 degrees to the Bessel KATEC plane. The exact plane values expected come from that same
 * converter, so the rounded metre values in the first test are what pins down its set-up.
 */
#include "geo/Geocode.h"
#include "geo/GeoConv.h"

#include "common/func.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <map>

namespace {

// Built on first use and shared by the tests. The reader receives its address, and the static
// storage keeps that address valid for every call.
const TGeoConv &converter()
{
    static const TGeoConv conv(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
    return conv;
}

using Item = std::map<QString, QString>;

// A complete item with some rules built into its texts: the blanks around the locality must go,
// the empty mountain element must not count as missing, and only the road text before the bar is
// used.
Item gangnam()
{
    return {{QStringLiteral("localName_1"), QStringLiteral("서울특별시")},
            {QStringLiteral("localName_2"), QStringLiteral("강남구")},
            {QStringLiteral("localName_3"), QStringLiteral(" 역삼동 ")},
            {QStringLiteral("mountain"), QString()},
            {QStringLiteral("mainAddress"), QStringLiteral("123")},
            {QStringLiteral("subAddress"), QStringLiteral("4")},
            {QStringLiteral("buildingAddress"), QStringLiteral("라마빌딩")},
            {QStringLiteral("newAddress"), QStringLiteral("테헤란로 152|06236")},
            {QStringLiteral("lat"), QStringLiteral("37.4979")},
            {QStringLiteral("lng"), QStringLiteral("127.0276")}};
}

// Values go in unescaped, so a case that needs a special character has to bring its own entity.
// The map yields the elements sorted by name, buildingAddress first, not in the order gangnam()
// lists them.
QString itemXml(const Item &item)
{
    QString xml = QStringLiteral("<item>");
    for (const auto &[name, value] : item)
        xml += u'<' + name + u'>' + value + u"</" + name + u'>';
    return xml + u"</item>";
}

QByteArray channel(const QList<Item> &items)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><channel><result>1</result>");
    for (const Item &item : items)
        xml += itemXml(item);
    return (xml + u"</channel>").toUtf8();
}

// The record holds the coordinates as text and is compared as text, so the 'g' format and the 15
// digits here must match what the reader writes. Conv takes the longitude first, while the record
// puts the latitude first.
QString katec(double lng, double lat, bool wantX)
{
    double x = 0, y = 0;
    converter().Conv(lng, lat, x, y);
    return QString::number(wantX ? x : y, 'g', 15);
}

TEST(GeocodeRecord, ReadsTheFirstItem)
{
    Item second = gangnam();
    // Only the district differs, so field 1 tells which of the two items was read.
    second[QStringLiteral("localName_2")] = QStringLiteral("서초구");
    const GeocodeResult r = readGeocodeReply(channel({gangnam(), second}), &converter());
    EXPECT_TRUE(r.located);
    const QStringList f = r.record.split(u'|');
    ASSERT_EQ(f.size(), 11);
    EXPECT_EQ(f[0], u"서울");
    EXPECT_EQ(f[1], u"강남구");
    EXPECT_EQ(f[2], u"역삼동");
    EXPECT_EQ(f[3], u" "); // a one-word locality
    EXPECT_EQ(f[4], u"123-4");
    EXPECT_EQ(f[5], u"37.4979");
    EXPECT_EQ(f[6], u"127.0276");
    EXPECT_EQ(f[7], katec(127.0276, 37.4979, true));
    EXPECT_EQ(f[8], katec(127.0276, 37.4979, false));
    EXPECT_EQ(f[9], u"테헤란로");
    EXPECT_EQ(f[10], u"152");
    // Gangnam station lies near 314,000 m east and 544,000 m north on the KATEC grid.
    EXPECT_NEAR(f[7].toDouble(), 314200, 300);
    EXPECT_NEAR(f[8].toDouble(), 544400, 300);
}

TEST(GeocodeRecord, FieldCases)
{
    // Each row replaces one element and checks one field. 인천광역시 contains 인천 and is cut to it,
    // while 경상남도 does not contain 경남 in one piece and stays whole. The long latitude is shortened
    // as text, since its last digits would not survive a double. In the separator row the parser
    // first turns the entity into an ampersand, which is then removed with the caret and the bar.
    const struct
    {
        const char *name;
        const char *element;
        const char16_t *value;
        int field;
        const char16_t *expected;
    } cases[] = {
        {"two-word locality, first word", "localName_3", u"가평읍 읍내리", 2, u"가평읍"},
        {"two-word locality, second word", "localName_3", u"가평읍 읍내리", 3, u"읍내리"},
        {"sub-number 0", "subAddress", u"0", 4, u"123"},
        {"sub-number empty", "subAddress", u"", 4, u"123"},
        {"mountain lot", "mountain", u"산", 4, u"산123-4"},
        {"25-character latitude keeps 20", "lat", u"37.49790000000000012345", 5, u"37.49790000000000012"},
        {"province not in the table", "localName_1", u"도쿄도", 0, u"도쿄도"},
        {"full name holding a short one", "localName_1", u"인천광역시", 0, u"인천"},
        {"full name without a short one stays", "localName_1", u"경상남도", 0, u"경상남도"},
        {"road part before its first bar", "newAddress", u"중앙로|5 7", 10, u" "},
        {"separators taken out", "localName_2", u"강&amp;남^|구", 1, u"강남구"},
    };
    for (const auto &c : cases) {
        Item item = gangnam();
        item[QString::fromUtf8(c.element)] = QString::fromUtf16(c.value);
        const QStringList f = readGeocodeReply(channel({item}), &converter()).record.split(u'|');
        ASSERT_EQ(f.size(), 11) << c.name;
        EXPECT_EQ(f[c.field], QString::fromUtf16(c.expected)) << c.name;
    }
}

TEST(GeocodeRecord, WithoutAnItemEverythingStaysDefault)
{
    const GeocodeResult r = readGeocodeReply(channel({}), &converter());
    EXPECT_FALSE(r.located);
    EXPECT_EQ(r.record, u"x|x|x|x|x|0|0|0|0|x|x");
    EXPECT_EQ(r.record, defaultGeocodeRecord());
}

TEST(GeocodeRecord, AMissingElementKeepsWhatWasReadAndTheDefaultsAfter)
{
    // No field of the record shows buildingAddress, yet its absence ends the reading: the province
    // keeps its full name, where a complete item gives 서울, and the coordinates stay 0 although the
    // document has them.
    Item item = gangnam();
    item.erase(QStringLiteral("buildingAddress"));
    const GeocodeResult r = readGeocodeReply(channel({item}), &converter());
    EXPECT_FALSE(r.located);
    // The one-word locality leaves field 4 as a blank, so the coordinates keep their places.
    EXPECT_EQ(r.record, u"서울특별시|강남구|역삼동| |123-4|0|0|0|0|x|x");
    QStringList label;
    for (int i = 5; i <= 8; ++i)
        label.append(GetToken(r.record, i, u'|'));
    EXPECT_EQ(label.join(u'|'), u"0|0|0|0");
}

// Unlike a missing element, a bad number does not end the reading: the text goes into field 5 as
// it came, the plane fields stay 0 and the road fields are still filled. So located being false
// does not mean an empty record.
TEST(GeocodeRecord, ACoordinateThatIsNoNumberLeavesThePlaneDefaults)
{
    Item item = gangnam();
    item[QStringLiteral("lat")] = QStringLiteral("north");
    const GeocodeResult r = readGeocodeReply(channel({item}), &converter());
    EXPECT_FALSE(r.located);
    const QStringList f = r.record.split(u'|');
    ASSERT_EQ(f.size(), 11);
    EXPECT_EQ(f[0], u"서울");
    EXPECT_EQ(f[5], u"north");
    EXPECT_EQ(f[7], u"0");
    EXPECT_EQ(f[8], u"0");
    EXPECT_EQ(f[9], u"테헤란로");
}

TEST(GeocodeRecord, NoConverterNoPlaneCoordinates)
{
    const GeocodeResult r = readGeocodeReply(channel({gangnam()}), nullptr);
    EXPECT_FALSE(r.located);
    EXPECT_EQ(GetToken(r.record, 7, u'|'), u"0");
    EXPECT_EQ(GetToken(r.record, 5, u'|'), u"37.4979");
}

TEST(GeocodeRecord, HostileDocumentsGiveTheDefaults)
{
    const QByteArray good = channel({gangnam()});
    // Entity b stands for six copies of a ten-character text, so lat would grow to 60 characters
    // if it were expanded.
    const QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE channel [<!ENTITY a \"1234567890\"><!ENTITY "
                              "b \"&a;&a;&a;&a;&a;&a;\">]>"
                              "<channel><item><lat>&b;</lat></item></channel>";
    // Two more levels inside lat are the only difference from the good document, so the nesting
    // alone must cause the defaults.
    QByteArray deep = good;
    deep.replace("<lat>", "<lat><i><j>");
    deep.replace("</lat>", "</j></i></lat>");
    for (const QByteArray &body : {laughs, deep, good.left(good.size() / 2), QByteArray("{\"json\":1}")}) {
        const GeocodeResult r = readGeocodeReply(body, &converter());
        EXPECT_FALSE(r.located);
        EXPECT_EQ(r.record, defaultGeocodeRecord()) << body.left(60).toStdString();
    }
}

TEST(GeocodeUrl, IsTheServicesRequest)
{
    const GeocodeService service{QStringLiteral("127.0.0.1:8443"),
                                 QStringLiteral("0123456789abcdef0123456789abcdef")};
    EXPECT_EQ(
        geocodeUrl(service, QStringLiteral(" 서울 강남구 테헤란로 "), QStringLiteral("152"))
            .value()
            .toEncoded()
            .toStdString(),
        "https://127.0.0.1:8443/local/geo/addr2coord?apikey=0123456789abcdef0123456789abcdef&output=xml&q="
        "%EC%84%9C%EC%9A%B8+%EA%B0%95%EB%82%A8%EA%B5%AC+%ED%85%8C%ED%97%A4%EB%9E%80%EB%A1%9C+152");
    // Too short an area or no number: nothing is asked.
    EXPECT_FALSE(geocodeUrl(service, QStringLiteral("서"), QStringLiteral("1")).has_value());
    EXPECT_FALSE(geocodeUrl(service, QStringLiteral("서울 강남구"), QString()).has_value());
}

} // namespace
