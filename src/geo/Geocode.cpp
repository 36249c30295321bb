#include "Geocode.h"

#include "GeoConv.h"
#include "XmlFetch.h"
#include "common/DeskError.h"
#include "common/SupportLog.h"
#include "common/func.h"

#include <QStringList>

#include <cmath>

namespace {

constexpr int kFieldCount = 11;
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

const QString &elementText(const XmlElement &item, const char16_t *name)
{
    const XmlElement *element = item.child(name);
    if (!element)
        throw StopReading{};
    return element->text;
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

QString DefaultGeocodeRecord()
{
    return defaults().join(u'|');
}

std::optional<QUrl> GeocodeUrl(const GeocodeService &service, const QString &area, const QString &number)
{
    if (area.size() < 2 || number.isEmpty())
        return std::nullopt;
    const QString query = QString(area.trimmed() + u' ' + number.trimmed()).trimmed();
    const QString text = u"https://" + service.server + u"/local/geo/addr2coord?apikey=" +
                         UrlEncodeText(service.apiKey) + u"&output=xml&q=" + UrlEncodeText(query);
    return QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
}

GeocodeResult ReadGeocodeReply(const QByteArray &body, const TGeoConv *conv)
{
    GeocodeResult result;
    // channel / item / lat is as deep as the reply goes.
    const std::optional<XmlElement> root = ParseXmlReply(body, 3);
    if (!root || root->name != u"channel") {
        result.record = DefaultGeocodeRecord();
        return result;
    }
    QStringList f = defaults();
    try {
        const XmlElement *item = root->child(u"item");
        if (!item)
            throw StopReading{};
        f[0] = elementText(*item, u"localName_1").trimmed();
        f[1] = elementText(*item, u"localName_2").trimmed();
        const QString locality = elementText(*item, u"localName_3").trimmed();
        if (!locality.contains(u' ')) {
            f[2] = locality;
            f[3] = QString();
        } else {
            f[2] = GetToken(locality, 0, u' ');
            f[3] = GetToken(locality, 1, u' ');
        }
        f[4] = elementText(*item, u"mountain").trimmed();
        f[4] += elementText(*item, u"mainAddress").trimmed();
        const QString sub = elementText(*item, u"subAddress").trimmed();
        if (ToInt64Def(sub) > 0)
            f[4] += u'-' + sub;
        elementText(*item, u"buildingAddress"); // carries nothing the desk keeps, but must be there
        const QString road = GetToken(elementText(*item, u"newAddress").trimmed(), 0, u'|');
        f[9] = GetToken(road, 0, u' ');
        f[10] = GetToken(road, 1, u' ');
        f[0] = GetToken(RegionWithIndex(f[0], QStringLiteral("1")), 0, u'|');
        f[6] = elementText(*item, u"lng").left(kMaxNumberText);
        f[5] = elementText(*item, u"lat").left(kMaxNumberText);

        const double lng = decimal(f[6]);
        const double lat = decimal(f[5]);
        if (!conv)
            throw StopReading{};
        double x = 0, y = 0;
        conv->Conv(lng, lat, x, y);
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
    result.record = DefaultGeocodeRecord();
    try {
        const std::optional<QUrl> url = GeocodeUrl(service, area, number);
        if (!url)
            co_return result;
        QCoro::Task<XmlFetch::Reply> fetch = XmlFetch::get(*url);
        const XmlFetch::Reply reply = co_await std::move(fetch);
        if (!reply.received())
            co_return result;
        result = ReadGeocodeReply(reply.body, conv ? conv() : nullptr);
    } catch (...) {
        SwallowError("GeocodeAddress");
        result = GeocodeResult{DefaultGeocodeRecord(), false};
    }
    co_return result;
}
