// Any bytes as a reply of the geocoding service: the reading never fails and always gives 11 fields,
// with nothing inside that splits the record where no "|" stands.
#include "geo/GeoConv.h"
#include "geo/Geocode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const TGeoConv conv(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const GeocodeResult result = readGeocodeReply(bytes, &conv);
    if (result.record.split(u'|').size() != 11)
        std::abort();
    for (QChar c : result.record) {
        if (c.unicode() < 0x20)
            std::abort();
    }
    return 0;
}
