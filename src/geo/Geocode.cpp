/*
 * Turns an area text and a lot number into the 11-field geocode record. GeocodeAddress builds the
 * request with geocodeUrl, awaits the reply and hands its body to readGeocodeReply, which starts
 * from the defaults and overwrites them element by element. A StopReading thrown by the small
 * readers ends the reading early, so the record keeps what was filled by then. Latitude and
 * longitude are stored as text first and projected afterwards; the fields are cleaned and joined
 * last.
 */
#include "Geocode.h"

#include "GeoConv.h"
#include "XmlFetch.h"
#include "common/DeskError.h"
#include "common/SupportLog.h"
#include "common/func.h"

#include <QStringList>

#include <cmath>

namespace {

constexpr int kMaxNumberText = 20;

QStringList defaults()
{
    return {QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"),
            QStringLiteral("x"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("0"), QStringLiteral("x"), QStringLiteral("x")};
}

// The reading stops at the first element that is not there or a number that does not parse.
struct StopReading
{
};

// The children of "channel/item" the record is read from, in reading order.
enum ItemField {
    LocalName1,
    LocalName2,
    LocalName3,
    Mountain,
    MainAddress,
    SubAddress,
    BuildingAddress,
    NewAddress,
    Lng,
    Lat,
};

// Built once, on the first call. The names must stand in the order of ItemField, since elementText
// uses the enumerator as the index into them.
const std::vector<XmlRecordShape> &itemShape()
{
    static const std::vector<XmlRecordShape> shapes = {
        {QStringLiteral("item"),
         1,
         {QStringLiteral("localName_1"), QStringLiteral("localName_2"), QStringLiteral("localName_3"),
          QStringLiteral("mountain"), QStringLiteral("mainAddress"), QStringLiteral("subAddress"),
          QStringLiteral("buildingAddress"), QStringLiteral("newAddress"), QStringLiteral("lng"),
          QStringLiteral("lat")}},
    };
    return shapes;
}

const QString &elementText(const XmlRecord &item, ItemField field)
{
    // An element that is present but empty has a value and passes; only an absent one stops the
    // reading.
    const std::optional<QString> &text = item.field(field);
    if (!text)
        throw StopReading{};
    return *text;
}

double decimal(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw StopReading{};
    return value;
}

QString generalFormat(double value)
{
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 comes out as 0.3, not
    // 0.30000000000000004.
    return QString::number(value, 'g', 15).left(kMaxNumberText);
}

QString joined(const QStringList &fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString &field : fields)
        out.append(StripSeparators(field));
    return out.join(u'|');
}

} // namespace

PlaceLabel geocodePlace(const QString &record)
{
    const QChar bar(u'|');
    return {GetToken(record, 5, bar), GetToken(record, 6, bar), GetToken(record, 7, bar),
            GetToken(record, 8, bar)};
}

QString defaultGeocodeRecord()
{
    return defaults().join(u'|');
}

std::optional<QUrl> geocodeUrl(const GeocodeService &service, const QString &area, const QString &number)
{
    if (area.size() < 2 || number.isEmpty())
        return std::nullopt;
    const QString query = QString(area.trimmed() + u' ' + number.trimmed()).trimmed();
    const QString text = u"https://" + service.server + u"/local/geo/addr2coord?apikey=" +
                         UrlEncodeText(service.apiKey) + u"&output=xml&q=" + UrlEncodeText(query);
    // The text is taken as already encoded, which is why the key and the query go through
    // UrlEncodeText first.
    return QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
}

GeocodeResult readGeocodeReply(const QByteArray &body, const TGeoConv *conv)
{
    GeocodeResult result;
    const XmlRecords reply = readXmlRecords(body, u"channel", itemShape());
    if (!reply.readable) {
        result.record = defaultGeocodeRecord();
        return result;
    }
    QStringList f = defaults();
    try {
        if (reply.records.empty())
            throw StopReading{};
        const XmlRecord &item = reply.records.front();
        f[0] = elementText(item, LocalName1).trimmed();
        f[1] = elementText(item, LocalName2).trimmed();
        const QString locality = elementText(item, LocalName3).trimmed();
        // A one-word locality replaces the second default with an empty text. Of several words the
        // first two get a field each and a third is dropped.
        if (!locality.contains(u' ')) {
            f[2] = locality;
            f[3] = QString();
        } else {
            f[2] = GetToken(locality, 0, u' ');
            f[3] = GetToken(locality, 1, u' ');
        }
        f[4] = elementText(item, Mountain).trimmed();
        f[4] += elementText(item, MainAddress).trimmed();
        const QString sub = elementText(item, SubAddress).trimmed();
        // Main number 12 with sub-number 3 gives 12-3; a sub-number of 0 leaves 12.
        if (ToInt64Def(sub) > 0)
            f[4] += u'-' + sub;
        elementText(item, BuildingAddress); // carries nothing the desk keeps, but must be there
        const QString road = GetToken(elementText(item, NewAddress).trimmed(), 0, u'|');
        f[9] = GetToken(road, 0, u' ');
        f[10] = GetToken(road, 1, u' ');
        f[0] = GetToken(RegionWithIndex(f[0], QStringLiteral("1")), 0, u'|');
        // Trimmed like every other text: a coordinate followed by a line end would otherwise carry it
        // into the record.
        f[6] = elementText(item, Lng).trimmed().left(kMaxNumberText);
        f[5] = elementText(item, Lat).trimmed().left(kMaxNumberText);

        // The cut texts are parsed, not the originals, so the projected point belongs to the
        // coordinates the record shows.
        const double lng = decimal(f[6]);
        const double lat = decimal(f[5]);
        // Without a converter latitude and longitude stay in the record, the plane fields stay "0"
        // and located stays false.
        if (!conv)
            throw StopReading{};
        double x = 0, y = 0;
        conv->Conv(lng, lat, x, y);
        // Both values are tested before either is stored, so the record never holds half a plane
        // position.
        if (!std::isfinite(x) || !std::isfinite(y))
            throw StopReading{};
        f[7] = generalFormat(x);
        f[8] = generalFormat(y);
        result.located = true;
    } catch (const StopReading &) {
    } catch (const DeskError &) {
        // a sub-number beyond the 64-bit range
    } catch (const GeoConvError &) {
    }
    // Every field keeps its place on the partial path too: an empty field would shift the coordinates
    // that the entry reads by position.
    result.record = joined(f);
    return result;
}

QCoro::Task<GeocodeResult> GeocodeAddress(GeocodeService service, QString area, QString number,
                                          GeoConvSource conv)
{
    GeocodeResult result;
    result.record = defaultGeocodeRecord();
    try {
        const std::optional<QUrl> url = geocodeUrl(service, area, number);
        if (!url)
            co_return result;
        QCoro::Task<XmlFetch::Reply> fetch = XmlFetch::get(*url);
        const XmlFetch::Reply reply = co_await std::move(fetch);
        if (!reply.received())
            co_return result;
        // conv is called only after the wait, and its pointer is used up before the coroutine
        // could suspend again.
        result = readGeocodeReply(reply.body, conv ? conv() : nullptr);
    } catch (...) {
        swallowError("GeocodeAddress");
        result = GeocodeResult{defaultGeocodeRecord(), false};
    }
    co_return result;
}
