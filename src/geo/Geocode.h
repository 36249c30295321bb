#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include "common/OrderLabels.h"

#include <functional>
#include <optional>

class TGeoConv;

// Geocoding of a chosen address. The geocode record is 11 fields joined by "|": short province,
// district, the two words of the locality, lot number, latitude, longitude, KATEC X, KATEC Y and the two
// words of the road-name address. Before an answer every field holds its default ("x" for the names, "0"
// for the numbers).

struct GeocodeService
{
    QString server; // host or host:port, spoken to over HTTPS
    QString apiKey;
};

// The converter the record's plane coordinates come from: WGS84 longitude and latitude in, KATEC metres
// out. It is asked for when the answer is in, since its owner may be gone by then (null: no plane
// coordinates).
using GeoConvSource = std::function<const TGeoConv *()>;

struct GeocodeResult
{
    QString record;
    // True when the answer gave a position, so fields 6 to 9 hold coordinates.
    bool located = false;
};

QString defaultGeocodeRecord();

// The place a geocode record gives: its fields 6 to 9.
PlaceLabel geocodePlace(const QString &record);

// The request for an address's area and number; empty when the area has fewer than 2 characters or the
// number is empty, since such an address is never asked for.
std::optional<QUrl> geocodeUrl(const GeocodeService &service, const QString &area, const QString &number);

// The record of a reply: the first "channel/item" only. A reply that cannot be read gives the defaults;
// an item that lacks an element, or a coordinate that is not a number, gives the fields read so far and
// the defaults for the rest.
GeocodeResult readGeocodeReply(const QByteArray &body, const TGeoConv *conv);

// Asks the service and builds the record. Never throws; always 11 fields.
QCoro::Task<GeocodeResult> GeocodeAddress(GeocodeService service, QString area, QString number,
                                          GeoConvSource conv);
