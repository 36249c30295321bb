// The call source on loopback with real sockets: bridges connect, send their lines in any pieces, babble,
// flood or fall silent, and the desk hears one ring for what is a ring, never the number in its log.

#include "Eventually.h"

#include "call/CallSource.h"
#include "common/SupportLog.h"
#include "platform/AppPaths.h"

#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

class CallSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppPaths::setProgramDirForTesting(m_dir.path());
        ASSERT_TRUE(m_source.listen(0));
        QObject::connect(&m_source, &CallSource::ringing, &m_source,
                         [this](const RingLine::Ring &ring) { m_rings.push_back(ring); });
        QObject::connect(&m_source, &CallSource::callLines, &m_source,
                         [this](const QList<RingLine::Ring> &lines) {
                             m_lines.append(lines);
                             m_largestPass = std::max(m_largestPass, int(lines.size()));
                         });
    }
    void TearDown() override { AppPaths::setProgramDirForTesting(QString()); }

    // A bridge connected to the desk, once the desk has taken the connection.
    std::unique_ptr<QTcpSocket> bridge(const QHostAddress &address = QHostAddress::LocalHost)
    {
        const int before = m_source.connectionCount();
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(address, m_source.port());
        EXPECT_TRUE(socket->waitForConnected(5000)) << socket->errorString().toStdString();
        EXPECT_EVENTUALLY(m_source.connectionCount() == before + 1, 5000);
        return socket;
    }

    QString supportLog() const
    {
        QFile file(SupportLog::fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_dir;
    CallSource m_source;
    std::vector<RingLine::Ring> m_rings;
    QList<RingLine::Ring> m_lines;
    int m_largestPass = 0;
};

using RingLine::Kind;

TEST_F(CallSourceTest, AnswersAndEndsAreHandedOnInTheirOrder)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        int ignored;
        QList<RingLine::Ring> lines; // what the desk hears of them, before the closing ring
    };
    const std::vector<Case> cases = {
        {"a ring at an extension",
         "RING|010-2222-3333|204\n",
         0,
         {{u"01022223333"_qs, u"204"_qs, Kind::Ring}}},
        {"an answer", "ANSWER|010-2222-3333|204\n", 0, {{u"01022223333"_qs, u"204"_qs, Kind::Answer}}},
        {"an end", "END|010-2222-3333\r\n", 0, {{u"01022223333"_qs, {}, Kind::End}}},
        {"a whole call",
         "RING|010-2222-3333\nANSWER|010-2222-3333|7\nEND|010-2222-3333\n",
         0,
         {{u"01022223333"_qs, {}, Kind::Ring},
          {u"01022223333"_qs, u"7"_qs, Kind::Answer},
          {u"01022223333"_qs, {}, Kind::End}}},
        {"an answer missing its extension", "ANSWER|010-2222-3333\n", 1, {}},
        {"an end missing its number", "END|\n", 1, {}},
        {"overlong answer", "ANSWER|010-2222-3333|" + QByteArray(300, '7') + "\n", 1, {}},
        {"binary", QByteArray("END|\x00\x01\xff\n", 8), 1, {}},
    };
    auto socket = bridge();
    for (const Case &c : cases) {
        m_lines.clear();
        const int ignoredBefore = m_source.ignoredLines();
        socket->write(c.bytes);
        socket->write("RING|0311112222\n");
        ASSERT_EVENTUALLY(!m_lines.isEmpty() && m_lines.back().digits == u"0311112222", 5000) << c.name;
        m_lines.removeLast();
        EXPECT_EQ(m_lines, c.lines) << c.name;
        EXPECT_EQ(m_source.ignoredLines() - ignoredBefore, c.ignored) << c.name;
    }
}

TEST_F(CallSourceTest, AnAnswerSplitAcrossReadsIsHeardOnceItIsWhole)
{
    auto socket = bridge();
    socket->write("ANSWER|010-98");
    ASSERT_EVENTUALLY(m_source.heldBytes() == 13, 5000);
    socket->write("76-5432|2");
    ASSERT_EVENTUALLY(m_source.heldBytes() == 22, 5000);
    EXPECT_TRUE(m_lines.isEmpty());
    socket->write("04\n");
    ASSERT_EVENTUALLY(m_lines.size() == 1, 5000);
    EXPECT_EQ(m_lines[0], (RingLine::Ring{u"01098765432"_qs, u"204"_qs, Kind::Answer}));
    // An answer is no ring: the card is not told of it.
    EXPECT_TRUE(m_rings.empty());
}

TEST_F(CallSourceTest, AFloodOfLinesFoldsPerNumber)
{
    QByteArray flood;
    for (int i = 0; i < 3000; ++i)
        flood += "RING|010-5000-" + QByteArray::number(1000 + i % 3) + "\n";
    flood += "END|010-5000-1000\n";
    auto socket = bridge();
    socket->write(flood);
    ASSERT_EVENTUALLY(!m_lines.isEmpty() && m_lines.back().kind == Kind::End, 10000);
    // However the flood was cut into reads, each pass holds each number's ring at most once.
    EXPECT_LE(m_largestPass, 4);
    EXPECT_EQ(m_lines.back().digits, u"01050001000");
}

TEST_F(CallSourceTest, EachLineFromABridgeRingsOrIsIgnoredAsTheTableSays)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        int ignored;       // lines the desk ignored for it
        const char *rings; // the digits heard, or null for none
    };
    const std::vector<Case> cases = {
        {"good line", "RING|01012345678\n", 0, "01012345678"},
        {"extension", "RING|010-2222-3333|204\n", 0, "01022223333"},
        {"blanks and dashes", "RING|(02) 555-1234 \n", 0, "025551234"},
        {"CR LF", "RING|010-4444-5555\r\n", 0, "01044445555"},
        // The longest line taken, its number padded with blanks, ended either way.
        {"256 bytes, LF", "RING|010-4444-6666" + QByteArray(256 - 18, ' ') + "\n", 0, "01044446666"},
        {"256 bytes, CR LF", "RING|010-4444-7777" + QByteArray(256 - 18, ' ') + "\r\n", 0, "01044447777"},
        {"257 bytes, CR LF", "RING|010-4444-8888" + QByteArray(257 - 18, ' ') + "\r\n", 1, nullptr},
        {"seven digits", "RING|555-1234\n", 1, nullptr},
        {"overlong", "RING|" + QByteArray(400, '1') + "\n", 1, nullptr},
        {"binary", QByteArray("\x00\x01\xff\xfe\n", 5), 1, nullptr},
        {"another word", "HELLO\n", 1, nullptr},
        {"keep-alive blank lines", "\n\r\n", 0, nullptr},
    };
    auto socket = bridge();
    for (const Case &c : cases) {
        m_rings.clear();
        const int ignoredBefore = m_source.ignoredLines();
        socket->write(c.bytes);
        // A good line after each case: the connection survives whatever came before it.
        socket->write("RING|0311112222\n");
        ASSERT_EVENTUALLY(!m_rings.empty() && m_rings.back().digits == u"0311112222", 5000) << c.name;
        EXPECT_EQ(m_source.ignoredLines() - ignoredBefore, c.ignored) << c.name;
        if (c.rings) {
            const bool heard = std::any_of(m_rings.begin(), m_rings.end(), [&c](const RingLine::Ring &r) {
                return r.digits == QString::fromLatin1(c.rings);
            });
            // Rings of one pass fold into the newest, so the case's ring may have been folded away;
            // it is then at least not lost in favour of an older one.
            EXPECT_TRUE(heard || m_rings.size() == 1) << c.name;
        }
    }
    EXPECT_EQ(m_source.connectionCount(), 1);
}

TEST_F(CallSourceTest, ALineSplitAcrossReadsRingsOnceItIsWhole)
{
    auto socket = bridge();
    socket->write("RING|010-98");
    ASSERT_EVENTUALLY(m_source.heldBytes() == 11, 5000);
    EXPECT_TRUE(m_rings.empty());
    socket->write("76-5432|1");
    ASSERT_EVENTUALLY(m_source.heldBytes() == 20, 5000);
    EXPECT_TRUE(m_rings.empty());
    socket->write("2\n");
    ASSERT_EVENTUALLY(m_rings.size() == 1, 5000);
    EXPECT_EQ(m_rings[0].digits, u"01098765432");
    EXPECT_EQ(m_rings[0].extension, u"12");
    EXPECT_EQ(m_source.heldBytes(), 0);
}

TEST_F(CallSourceTest, TwoBridgesRingTheSameDesk)
{
    auto first = bridge();
    auto second = bridge();
    first->write("RING|010-1111-2222\n");
    ASSERT_EVENTUALLY(m_rings.size() == 1, 5000);
    second->write("RING|010-3333-4444\n");
    ASSERT_EVENTUALLY(m_rings.size() == 2, 5000);
    EXPECT_EQ(m_rings[0].digits, u"01011112222");
    EXPECT_EQ(m_rings[1].digits, u"01033334444");
    EXPECT_EQ(m_source.connectionCount(), 2);

    // A bridge that hangs up leaves the other one ringing.
    first->disconnectFromHost();
    ASSERT_EVENTUALLY(m_source.connectionCount() == 1, 5000);
    second->write("RING|010-5555-6666\n");
    ASSERT_EVENTUALLY(m_rings.size() == 3, 5000);
}

TEST_F(CallSourceTest, TheDeskListensOnTheIpv6LoopbackToo)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHostIPv6, m_source.port());
    if (!probe.waitForConnected(2000))
        GTEST_SKIP() << "no IPv6 loopback here: " << probe.errorString().toStdString();
    ASSERT_EVENTUALLY(m_source.connectionCount() == 1, 5000);
    probe.write("RING|010-7777-8888\n");
    ASSERT_EVENTUALLY(m_rings.size() == 1, 5000);
    EXPECT_EQ(m_rings[0].digits, u"01077778888");
}

TEST_F(CallSourceTest, ASilentConnectionIsClosed)
{
    m_source.setIdleLimit(200ms);
    auto silent = bridge();
    ASSERT_EVENTUALLY(m_source.connectionCount() == 0, 10000);
    ASSERT_EVENTUALLY(silent->state() == QAbstractSocket::UnconnectedState, 5000);
    // The port itself stays open for the next bridge.
    m_source.setIdleLimit(CallSource::kIdleLimit);
    auto next = bridge();
    next->write("RING|010-1212-3434\n");
    ASSERT_EVENTUALLY(m_rings.size() == 1, 5000);
}

// Connections that never say a line cannot keep the bridge out: each has a short limit of its own, and
// a connection past the limit of connections takes the place of the one silent longest.
TEST_F(CallSourceTest, SixteenSilentConnectionsCannotShutTheBridgeOut)
{
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < CallSource::kMaxConnections; ++i)
        silent.push_back(bridge());
    ASSERT_EQ(m_source.connectionCount(), CallSource::kMaxConnections);
    // The short limit is in force, give or take the twentieth a coarse timer may run late.
    const auto underFirstLineLimit = [this](int i) {
        const auto left = m_source.closesIn(i);
        return left >= 0ms && left <= std::chrono::milliseconds(CallSource::kFirstLineLimit) * 21 / 20;
    };
    for (int i = 0; i < CallSource::kMaxConnections; ++i)
        EXPECT_TRUE(underFirstLineLimit(i)) << i << ": " << m_source.closesIn(i).count() << " ms";
    // The first one has spoken: a bridge that keeps its connection between calls has the long limit.
    silent[0]->write("\n");
    ASSERT_EVENTUALLY(m_source.closesIn(0) > CallSource::kFirstLineLimit * 2, 5000);
    EXPECT_LE(m_source.closesIn(0), std::chrono::milliseconds(CallSource::kIdleLimit) * 21 / 20);
    // Bytes that make no line are no sign of life.
    silent[2]->write("RING|010");
    ASSERT_EVENTUALLY(m_source.heldBytes() == 8, 5000);
    EXPECT_TRUE(underFirstLineLimit(2)) << m_source.closesIn(2).count() << " ms";

    // The bridge connects for a call: it is taken, in place of the second connection, silent longest.
    QTcpSocket ringing;
    ringing.connectToHost(QHostAddress::LocalHost, m_source.port());
    ASSERT_TRUE(ringing.waitForConnected(5000));
    ringing.write("RING|010-2468-1357\n");
    ASSERT_EVENTUALLY(m_rings.size() == 1, 5000);
    EXPECT_EQ(m_rings[0].digits, u"01024681357");
    EXPECT_EQ(m_source.connectionCount(), CallSource::kMaxConnections);
    ASSERT_EVENTUALLY(silent[1]->state() == QAbstractSocket::UnconnectedState, 5000);
    for (int i = 0; i < CallSource::kMaxConnections; ++i) {
        if (i != 1) {
            EXPECT_EQ(silent[size_t(i)]->state(), QAbstractSocket::ConnectedState) << i;
        }
    }
    EXPECT_EQ(ringing.state(), QAbstractSocket::ConnectedState);
}

TEST_F(CallSourceTest, AFloodFoldsIntoTheNewestRing)
{
    constexpr int kLines = 2000;
    QByteArray flood;
    for (int i = 0; i < kLines; ++i)
        flood += "RING|010-5000-" + QByteArray::number(1000 + i % 9000) + "\n";
    flood += "RING|010-9999-0000\n";
    auto socket = bridge();
    socket->write(flood);
    ASSERT_EVENTUALLY(!m_rings.empty() && m_rings.back().digits == u"01099990000", 10000);
    // The window heard far fewer rings than the bridge sent: each pass of the event loop gives one.
    EXPECT_LT(int(m_rings.size()), kLines / 10);
}

TEST_F(CallSourceTest, IgnoredLinesLeaveATraceWithoutTheNumberAndABabblerCannotFillTheLog)
{
    auto socket = bridge();
    QByteArray babble;
    for (int i = 0; i < 50; ++i)
        babble += "RING|555-" + QByteArray::number(1000 + i) + "\n"; // seven digits each
    socket->write(babble);
    socket->write("RING|010-8765-4321\n");
    ASSERT_EVENTUALLY(!m_rings.empty(), 5000);
    EXPECT_EQ(m_source.ignoredLines(), 50);
    // Three lines, then one saying the rest were not written.
    EXPECT_EQ(m_source.loggedLines(), CallSource::kLoggedPerConnection + 1);
    const QString log = supportLog();
    EXPECT_EQ(log.count(u"CallSource"), CallSource::kLoggedPerConnection + 1) << log.toStdString();
    EXPECT_TRUE(log.contains(u"too few digits")) << log.toStdString();
    // Nothing of a number: neither the short ones (which the log's own scrub would let through) nor the
    // ring's.
    for (const char *part : {"555-", "RING|", "8765", "4321"})
        EXPECT_FALSE(log.contains(QString::fromLatin1(part))) << log.toStdString();
}

} // namespace
