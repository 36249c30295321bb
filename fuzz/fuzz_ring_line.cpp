// The telephone system's RING lines under any bytes. Checked: a line read as a ring has between the
// least and the most digits, digits only, and an extension of ASCII letters and digits; whatever the
// line, the text said of it for the support log holds nothing of the line.
#include "call/RingLine.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView line(reinterpret_cast<const char *>(data), qsizetype(size));
    const RingLine::Parsed parsed = RingLine::parse(line);
    const char *said = RingLine::faultText(parsed.fault);
    if (std::strpbrk(said, "0123456789|") != nullptr)
        std::abort();
    if (parsed.fault != RingLine::Fault::None)
        return 0;
    const QString &digits = parsed.ring.digits;
    if (digits.size() < RingLine::kMinDigits || digits.size() > RingLine::kMaxDigits)
        std::abort();
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            std::abort();
    }
    for (const QChar c : parsed.ring.extension) {
        if (c.unicode() > 0x7f || !c.isLetterOrNumber())
            std::abort();
    }
    return 0;
}
