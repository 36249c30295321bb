#include "ReplyBuffer.h"

#include <simdjson.h>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace ReplyBuffer {

static_assert(kReadingRoom >= qsizetype(simdjson::SIMDJSON_PADDING),
              "a reply must leave the room simdjson reads past its end");

namespace {

void preferLargePages(char *data, qsizetype size)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr quintptr kLarge = quintptr(2) << 20;
    const quintptr begin = (reinterpret_cast<quintptr>(data) + kLarge - 1) & ~(kLarge - 1);
    const quintptr end = (reinterpret_cast<quintptr>(data) + quintptr(size)) & ~(kLarge - 1);
    if (end > begin)
        (void)::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE); // only a hint
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

} // namespace

void reserve(QByteArray &bytes, qint64 length)
{
    bytes.reserve(length + kReadingRoom);
    preferLargePages(bytes.data(), bytes.capacity());
}

} // namespace ReplyBuffer
