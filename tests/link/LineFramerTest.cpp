// The manager connection's framing on its own: lines cut at LF however the bytes arrive, the cap on a
// line, the drop of an overlong line up to its LF, and the reset of a new connection.

#include "link/LineFramer.h"

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds the chunks one after the other and gathers every line handed out.
QList<QByteArray> feedAll(LineFramer &framer, const std::vector<QByteArray> &chunks)
{
    QList<QByteArray> lines;
    for (const QByteArray &chunk : chunks)
        lines += framer.feed(chunk);
    return lines;
}

struct FramingCase
{
    const char *name;
    std::vector<QByteArray> chunks;
    QList<QByteArray> lines;
    qsizetype buffered; // held back at the end
    bool discarding;
    qsizetype dropped = 0; // overlong lines dropped
};

TEST(LineFramerTest, CutsLinesAsTheTableSays)
{
    // A cap of 8 keeps the overlong cases short.
    const std::vector<FramingCase> cases = {
        {"one line", {"MR0002|C\n"}, {"MR0002|C"}, 0, false},
        {"two lines in one chunk", {"a\nbb\n"}, {"a", "bb"}, 0, false},
        {"line split over chunks", {"MR00", "02|C", "\n"}, {"MR0002|C"}, 0, false},
        {"tail held back", {"a\nbc"}, {"a"}, 2, false},
        {"empty lines", {"\n\n"}, {"", ""}, 0, false},
        {"CR stays in the line", {"a\r\n"}, {"a\r"}, 0, false},
        {"exactly the cap", {"12345678\n"}, {"12345678"}, 0, false},
        {"exactly the cap, split", {"1234", "5678", "\n"}, {"12345678"}, 0, false},
        {"cap held without its LF", {"12345678"}, {}, 8, false},
        {"one past the cap", {"123456789\nok\n"}, {"ok"}, 0, false, 1},
        {"past the cap across chunks", {"12345", "6789", "xyz\nok\n"}, {"ok"}, 0, false, 1},
        {"overlong tail then its LF later", {"a\n123456789", "more", "\nok\n"}, {"a", "ok"}, 0, false, 1},
        {"still discarding", {"123456789", "abc"}, {}, 0, true, 1},
        {"LF ends the discard, next line held", {"123456789", "x\nok"}, {}, 2, false, 1},
        {"nothing", {""}, {}, 0, false},
    };
    for (const FramingCase &c : cases) {
        LineFramer framer(8);
        EXPECT_EQ(feedAll(framer, c.chunks), c.lines) << c.name;
        EXPECT_EQ(framer.bufferedBytes(), c.buffered) << c.name;
        EXPECT_EQ(framer.discarding(), c.discarding) << c.name;
        EXPECT_EQ(framer.droppedLines(), c.dropped) << c.name;
        EXPECT_LE(framer.bufferedBytes(), framer.maxLineLength()) << c.name;
    }
}

TEST(LineFramerTest, ResetForgetsHeldBytesAndTheDiscard)
{
    LineFramer framer(8);
    EXPECT_TRUE(framer.feed("MR0002|C1|").isEmpty());
    EXPECT_TRUE(framer.discarding());
    framer.reset();
    EXPECT_FALSE(framer.discarding());
    // The first line of the new connection is not taken for the rest of the old one.
    EXPECT_EQ(framer.feed("ok\n"), QList<QByteArray>{"ok"});

    EXPECT_TRUE(framer.feed("half").isEmpty());
    framer.reset();
    EXPECT_EQ(framer.bufferedBytes(), 0);
    EXPECT_EQ(framer.feed("new\n"), QList<QByteArray>{"new"});
}

TEST(LineFramerTest, EveryChunkingGivesTheSameLines)
{
    const QByteArray stream = "MR0001|C|K|N\nMR0041|C|K|41\n0123456789abcdef\n\nx\ntail";
    LineFramer whole(14);
    const QList<QByteArray> expected = whole.feed(stream);
    ASSERT_EQ(expected, (QList<QByteArray>{"MR0001|C|K|N", "MR0041|C|K|41", "", "x"}));
    // Every cut into two pieces and byte by byte.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        LineFramer framer(14);
        EXPECT_EQ(feedAll(framer, {stream.left(cut), stream.mid(cut)}), expected) << cut;
        EXPECT_EQ(framer.bufferedBytes(), 4) << cut;
        EXPECT_EQ(framer.droppedLines(), 1) << cut;
    }
    LineFramer bytes(14);
    QList<QByteArray> lines;
    for (char c : stream)
        lines += bytes.feed(QByteArrayView(&c, 1));
    EXPECT_EQ(lines, expected);
}

} // namespace
