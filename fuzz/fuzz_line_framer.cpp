// The manager connection's framing under any bytes cut into any chunks. The first byte picks the line
// cap (a small one, so that overlong lines are common, or the real one), the next four seed the cuts, the
// rest is the stream. Checked: no line over the cap, the held bytes never over the cap, and the same
// lines and the same end state whether the stream comes whole, cut at random or byte by byte.
#include "link/LineFramer.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace {

struct Result
{
    QList<QByteArray> lines;
    qsizetype buffered = 0;
    bool discarding = false;
};

Result feedInPieces(QByteArrayView stream, qsizetype cap, std::uint32_t seed, bool byteByByte)
{
    LineFramer framer(cap);
    Result result;
    std::minstd_rand cuts(seed ? seed : 1);
    qsizetype at = 0;
    while (at < stream.size()) {
        // Mostly short pieces, now and then one longer than the cap.
        const qsizetype piece = byteByByte ? 1 : 1 + qsizetype(cuts() % std::uint32_t(2 * cap + 2));
        const QByteArrayView chunk = stream.sliced(at, std::min(piece, stream.size() - at));
        at += chunk.size();
        for (const QByteArray &line : framer.feed(chunk)) {
            if (line.size() > cap || line.contains('\n'))
                std::abort();
            result.lines.append(line);
        }
        if (framer.bufferedBytes() > cap)
            std::abort();
    }
    result.buffered = framer.bufferedBytes();
    result.discarding = framer.discarding();
    return result;
}

// What the framer must give, worked out from the whole stream at once: every finished line within the
// cap; the unfinished tail held when it fits, otherwise being dropped.
Result expectedOf(QByteArrayView stream, qsizetype cap)
{
    Result result;
    qsizetype start = 0;
    for (qsizetype lf = stream.indexOf('\n'); lf >= 0; lf = stream.indexOf('\n', start)) {
        if (lf - start <= cap)
            result.lines.append(stream.sliced(start, lf - start).toByteArray());
        start = lf + 1;
    }
    const qsizetype tail = stream.size() - start;
    result.discarding = tail > cap;
    result.buffered = result.discarding ? 0 : tail;
    return result;
}

bool same(const Result &a, const Result &b)
{
    return a.lines == b.lines && a.buffered == b.buffered && a.discarding == b.discarding;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 5)
        return 0;
    const qsizetype cap = data[0] == 0xff ? LineFramer::kDefaultMaxLineLength : 1 + data[0] % 64;
    const std::uint32_t seed = std::uint32_t(data[1]) | std::uint32_t(data[2]) << 8 |
                               std::uint32_t(data[3]) << 16 | std::uint32_t(data[4]) << 24;
    const QByteArrayView stream(reinterpret_cast<const char *>(data + 5), qsizetype(size - 5));

    const Result expected = expectedOf(stream, cap);
    if (!same(feedInPieces(stream, cap, seed, false), expected))
        std::abort();
    if (!same(feedInPieces(stream, cap, seed, true), expected))
        std::abort();
    LineFramer whole(cap);
    Result once;
    once.lines = whole.feed(stream);
    once.buffered = whole.bufferedBytes();
    once.discarding = whole.discarding();
    if (!same(once, expected))
        std::abort();
    return 0;
}
