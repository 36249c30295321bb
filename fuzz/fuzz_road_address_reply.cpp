// Any bytes as a reply of the road-name address service: the reading never fails, keeps at most one page
// of matches, and every record it gives has its 14 fields in place, with nothing inside that splits a
// record where no "|" stands.
#include "geo/RoadAddress.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const RoadAddressResult result = readRoadAddressReply(bytes);
    if (result.records.size() > kMaxRoadAddressMatches)
        std::abort();
    for (const QString &record : result.records) {
        if (record.split(u'|').size() != 14)
            std::abort();
        for (QChar c : record) {
            if (c.unicode() < 0x20)
                std::abort();
        }
    }
    (void)roadAddressNote(result);
    return 0;
}
