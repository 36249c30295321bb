// The manager server of desk_devserver: greeting, relay within a company group, the centre load, the
// input cap and the activity simulator's notices, over real loopback sockets.

#include "DevServerTestUtil.h"
#include "Options.h"
#include "OrderRecord.h"
#include "Sqlite.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>

#include <optional>

using namespace devserver;

namespace {

// One desk's line connection, read synchronously.
class LineClient
{
public:
    explicit LineClient(const DevServer &server)
    {
        m_socket.connectToHost(server.host(), quint16(server.managerPort()));
        m_connected = m_socket.waitForConnected(5000);
    }

    bool connected() const { return m_connected; }

    void send(const QByteArray &data)
    {
        m_socket.write(data);
        while (m_socket.bytesToWrite() > 0) {
            if (!m_socket.waitForBytesWritten(30000))
                break;
        }
    }

    // The next whole line without its LF, or nothing within the time.
    std::optional<QByteArray> nextLine(int timeoutMs = 10000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const qsizetype lf = m_buffer.indexOf('\n');
            if (lf >= 0) {
                const QByteArray line = m_buffer.left(lf);
                m_buffer.remove(0, lf + 1);
                return line;
            }
            if (deadline.hasExpired() || m_socket.state() != QAbstractSocket::ConnectedState)
                return std::nullopt;
            if (m_socket.waitForReadyRead(int(deadline.remainingTime())))
                m_buffer += m_socket.readAll();
        }
    }

    // The centre-load question; its answer comes after every line the server wrote to this desk
    // before it read the question, so the lines before it are all that was sent so far.
    std::optional<int> askLoad(const QByteArray &center, const QByteArray &company,
                               QList<QByteArray> *before = nullptr)
    {
        send("MR0041|" + center + '|' + company + '\n');
        for (;;) {
            const auto line = nextLine();
            if (!line)
                return std::nullopt;
            if (line->startsWith(QByteArray("MR0041|" + center + '|' + company + '|')))
                return line->mid(line->lastIndexOf('|') + 1).toInt();
            if (before)
                before->append(*line);
        }
    }

    // Announces the desk and waits until the server has taken the greeting.
    bool announce(const QByteArray &group, const QByteArray &agent)
    {
        send("CONN|" + group + '|' + agent + "|1\n");
        return askLoad("SYNC", "SYNC").has_value();
    }

    // The lines that arrived before the answer to a fresh question.
    QList<QByteArray> linesSoFar()
    {
        QList<QByteArray> lines;
        askLoad("SYNC", "SYNC", &lines);
        return lines;
    }

    void close() { m_socket.disconnectFromHost(); }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
    bool m_connected = false;
};

class ManagerServerTest : public DevServerSuite
{
protected:
    // The shop of the least busy centre and that centre's load, so that an order more shows in it.
    static std::pair<Row, int> leastBusyShop(LineClient &desk)
    {
        std::pair<Row, int> least{Row{}, 61};
        for (const Row &shop : allShops(server())) {
            const auto load = desk.askLoad(QByteArray::fromStdString(shop.at("center_id")),
                                           QByteArray::fromStdString(shop.at("company_id")));
            if (load && *load < least.second)
                least = {shop, *load};
        }
        return least;
    }
};

// Puts an order in a state straight in the devserver's database beside the running program: the
// service's own commands only register, change and cancel.
void setOrderState(const DevServer &server, const Row &shop, const std::string &somNo, int state)
{
    SqliteConnection db(
        QDir(server.dataDir()).absoluteFilePath(QStringLiteral("devserver.sqlite3")).toStdString());
    SqliteStatement update(
        db, "UPDATE orders SET state = ? WHERE company_id = ? AND som_no = ? AND center_id = ?");
    update.bind(1, std::int64_t(state)).bind(2, shop.at("company_id")).bind(3, somNo);
    update.bind(4, shop.at("center_id")).run();
    ASSERT_EQ(db.changes(), 1) << "order " << somNo << " is not in the data";
}

// Ten orders on the road fill the gauge of 60.
constexpr int kLoadPerOrder = 6;

TEST_F(ManagerServerTest, RelaysOrderNoticesWithinTheGroupOnly)
{
    LineClient a(server()), b(server()), c(server()), d(server()), e(server());
    ASSERT_TRUE(a.connected() && b.connected() && c.connected() && d.connected() && e.connected());
    ASSERT_TRUE(a.announce("G01", "demo"));
    ASSERT_TRUE(b.announce("G01", "agent2"));
    ASSERT_TRUE(c.announce("G02", "agent3"));
    ASSERT_TRUE(e.announce("G02", "agent4"));
    // d never announces itself.

    const struct
    {
        LineClient *sender;
        QByteArray line;
        LineClient *receiver;
        std::vector<LineClient *> others;
    } cases[] = {
        {&a, "MR0001|C1100|S10001|260101120000", &b, {&a, &c, &d, &e}},
        {&b, "MR0002|C1200|S10002|260101120001", &a, {&b, &c, &d, &e}},
        {&a, "MR0003|C1100|S10001|260101120002", &b, {&a, &c, &d, &e}},
        {&c, "MR0001|C3900|S99001|260101120003", &e, {&a, &b, &c, &d}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.line.toStdString());
        k.sender->send(k.line + '\n');
        EXPECT_EQ(k.receiver->nextLine().value_or("(nothing)"), k.line);
        for (LineClient *other : k.others)
            EXPECT_TRUE(other->linesSoFar().isEmpty());
    }
}

TEST_F(ManagerServerTest, OnlyOrderNoticesOfAnnouncedDesksAreRelayed)
{
    LineClient a(server()), b(server()), stranger(server());
    ASSERT_TRUE(a.announce("G01", "demo"));
    ASSERT_TRUE(b.announce("G01", "agent2"));
    const struct
    {
        LineClient *sender;
        QByteArray line;
    } cases[] = {
        {&a, "MR0011|C1100|S10001|1"},
        {&a, "MR0021|C1100|S10001|1"},
        {&a, "MR0004|C1100|S10001|1"},
        {&a, "MR0099|C1100|S10001|1"},
        {&a, "mr0001|C1100|S10001|1"},
        {&a, ""},
        {&a, "CONN"},
        {&a, "|||"},
        {&stranger, "MR0001|C1100|S10001|1"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.line.toStdString());
        k.sender->send(k.line + '\n');
        EXPECT_TRUE(b.linesSoFar().isEmpty());
    }
    // A greeting without a group leaves the desk unannounced.
    stranger.send("CONN||nobody|1\n");
    stranger.send("MR0002|C1100|S10001|2\n");
    EXPECT_TRUE(b.linesSoFar().isEmpty());
    // And "a" still relays after all that.
    a.send("MR0002|C1100|S10001|3\n");
    EXPECT_EQ(b.nextLine().value_or("(nothing)"), "MR0002|C1100|S10001|3");
}

TEST_F(ManagerServerTest, LinesAreFramedByLineFeeds)
{
    LineClient a(server()), b(server());
    ASSERT_TRUE(a.announce("G01", "demo"));
    ASSERT_TRUE(b.announce("G01", "agent2"));

    a.send("MR0001|C1100|S10001|1\r\n");
    EXPECT_EQ(b.nextLine().value_or("(nothing)"), "MR0001|C1100|S10001|1");

    a.send("MR0002|C1100|");
    EXPECT_TRUE(b.linesSoFar().isEmpty()) << "half a line is not a line";
    a.send("S10001|2\n");
    EXPECT_EQ(b.nextLine().value_or("(nothing)"), "MR0002|C1100|S10001|2");

    a.send("MR0001|C1100|S10001|3\nMR0003|C1100|S10001|3\n");
    EXPECT_EQ(b.nextLine().value_or("(nothing)"), "MR0001|C1100|S10001|3");
    EXPECT_EQ(b.nextLine().value_or("(nothing)"), "MR0003|C1100|S10001|3");
}

TEST_F(ManagerServerTest, CentreLoadFollowsItsOrdersInProgress)
{
    LineClient a(server()), b(server());
    ASSERT_TRUE(a.announce("G01", "demo"));
    ASSERT_TRUE(b.announce("G01", "agent2"));
    const auto [shop, idle] = leastBusyShop(a);
    ASSERT_LT(idle, 60) << "every centre starts full, so no order more could show";
    const QByteArray center = QByteArray::fromStdString(shop.at("center_id"));
    const QByteArray company = QByteArray::fromStdString(shop.at("company_id"));

    a.send("MR0041|" + center + '|' + company + '\n');
    const auto answer = a.nextLine();
    ASSERT_TRUE(answer);
    const QList<QByteArray> fields = answer->split('|');
    ASSERT_EQ(fields.size(), 4) << answer->toStdString();
    EXPECT_EQ(fields[0], "MR0041");
    EXPECT_EQ(fields[1], center);
    EXPECT_EQ(fields[2], company);
    bool numeric = false;
    const int before = fields[3].toInt(&numeric);
    ASSERT_TRUE(numeric) << fields[3].toStdString();
    EXPECT_EQ(before, idle);
    EXPECT_TRUE(b.linesSoFar().isEmpty()) << "the answer goes to the asking desk only";

    std::vector<std::string> added;
    for (int i = 0; i < 3; ++i) {
        added.push_back(nextOrderNumber());
        ASSERT_TRUE(server().command("ordermasteradd", orderForm(shop, added.back())).succeeded());
    }
    const auto busier = a.askLoad(center, company);
    ASSERT_TRUE(busier);
    EXPECT_EQ(*busier, std::min(60, before + 3 * kLoadPerOrder));

    for (const std::string &somNo : added)
        ASSERT_TRUE(server().command("ordermastercancel", orderKeyForm(shop, somNo)).succeeded());
    EXPECT_EQ(a.askLoad(center, company).value_or(-1), before);

    EXPECT_EQ(a.askLoad("NO-SUCH-CENTRE", "X").value_or(-1), 0);
    a.send("MR0041\n");
    EXPECT_EQ(a.nextLine().value_or("(nothing)"), "MR0041|||0");
}

// One added order in each state in turn: the orders in progress (1 ordered, 2 rider assigned, 3 picked
// up, 4 paying) count in its centre's load, the delivered (5) and cancelled (9) ones do not.
TEST_F(ManagerServerTest, CentreLoadCountsEachStateOfAnOrderInProgress)
{
    LineClient desk(server());
    ASSERT_TRUE(desk.announce("G01", "demo"));
    const auto [shop, idle] = leastBusyShop(desk);
    ASSERT_LE(idle, 60 - kLoadPerOrder) << "every centre starts full, so no order more could show";
    const QByteArray center = QByteArray::fromStdString(shop.at("center_id"));
    const QByteArray company = QByteArray::fromStdString(shop.at("company_id"));
    const std::string somNo = nextOrderNumber();
    ASSERT_TRUE(server().command("ordermasteradd", orderForm(shop, somNo)).succeeded());

    const struct
    {
        int state;
        bool inProgress;
    } cases[] = {
        {OrderState::Ordered, true}, {OrderState::RiderAssigned, true}, {OrderState::PickedUp, true},
        {OrderState::Paying, true},  {OrderState::Delivered, false},    {OrderState::Cancelled, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state));
        ASSERT_NO_FATAL_FAILURE(setOrderState(server(), shop, somNo, c.state));
        EXPECT_EQ(desk.askLoad(center, company).value_or(-1), idle + (c.inProgress ? kLoadPerOrder : 0));
        // A centre the service does not know has nothing in progress, whatever the others hold.
        EXPECT_EQ(desk.askLoad("NO-SUCH-CENTRE", company).value_or(-1), 0);
    }
}

TEST_F(ManagerServerTest, DepartedDesksAreForgotten)
{
    auto a = std::make_unique<LineClient>(server());
    LineClient b(server()), c(server());
    ASSERT_TRUE(a->announce("G01", "demo"));
    ASSERT_TRUE(b.announce("G01", "agent2"));
    ASSERT_TRUE(c.announce("G01", "agent5"));
    a->close();
    a.reset();
    b.send("MR0001|C1100|S10001|9\n");
    EXPECT_EQ(c.nextLine().value_or("(nothing)"), "MR0001|C1100|S10001|9");
    EXPECT_TRUE(b.askLoad("C1100", "S10001").has_value());
}

TEST(ManagerServerInput, OverlongLineIsDroppedWithoutHoldingIt)
{
    DevServer server;
    // The sanitizer build keeps freed memory aside for a while; without that the resident size shows
    // what the server actually holds.
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    server.setEnvironmentValue(QStringLiteral("ASAN_OPTIONS"), (asan.isEmpty() ? QString() : asan + u':') +
                                                                   QStringLiteral("quarantine_size_mb=0"));
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const auto residentKiB = [&server] {
        QFile status(QStringLiteral("/proc/%1/status").arg(server.process().processId()));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return qint64(-1);
    };

    LineClient a(server), b(server);
    ASSERT_TRUE(a.announce("G01", "demo"));
    ASSERT_TRUE(b.announce("G01", "agent2"));
    const qint64 before = residentKiB();
    ASSERT_GT(before, 0);

    constexpr qint64 kSent = 64LL * 1024 * 1024;
    const QByteArray block(1024 * 1024, 'z');
    a.send("MR0001|C1100|S10001|");
    for (qint64 sent = 0; sent < kSent; sent += block.size())
        a.send(block);
    // Everything was read by the server once it answers the next question.
    a.send("\n");
    EXPECT_TRUE(a.askLoad("C1100", "S10001").has_value()) << "the server still answers";
    const qint64 after = residentKiB();
    EXPECT_LT(after - before, 24 * 1024) << "resident KiB before " << before << ", after " << after;

    EXPECT_TRUE(b.linesSoFar().isEmpty()) << "the overlong line is not relayed, nor its tail";
    a.send("MR0001|C1100|S10001|after\n");
    EXPECT_EQ(b.nextLine().value_or("(nothing)"), "MR0001|C1100|S10001|after");
}

TEST(ManagerServerSimulator, IsOffByDefault)
{
    Options options;
    ASSERT_EQ(options.parse({QStringLiteral("desk_devserver")}).outcome, Options::Outcome::Run);
    EXPECT_FALSE(options.simulate);

    // A quick interval alone does not start it: round after round, no notice and no order moves.
    DevServer server({QStringLiteral("--simulate-interval"), QStringLiteral("50")});
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    LineClient a(server);
    ASSERT_TRUE(a.announce("G01", "demo"));
    const auto board = server.command("ordermasterlist", {{"param1", ""}, {"param3", ""}});
    ASSERT_TRUE(board.succeeded()) << board.body;
    for (int round = 0; round < 5; ++round) {
        EXPECT_TRUE(a.linesSoFar().isEmpty()) << round;
        EXPECT_EQ(server.command("ordermasterlist", {{"param1", ""}, {"param3", ""}}).body, board.body)
            << round;
    }
}

TEST(ManagerServerSimulator, NoticesMatchTheStoredOrders)
{
    DevServer server({QStringLiteral("--simulate"), QStringLiteral("--simulate-interval"),
                      QStringLiteral("100"), QStringLiteral("--seed"), QStringLiteral("20240305")});
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    LineClient g01(server), g02(server);
    ASSERT_TRUE(g01.announce("G01", "demo"));
    ASSERT_TRUE(g02.announce("G02", "agent3"));

    // What each notice says about the order it names: the least state, and the times that must be set.
    const std::map<QByteArray, int> leastState = {
        {"MR0001", 1}, {"MR0011", 2}, {"MR0012", 3}, {"MR0013", 4}, {"MR0021", 5}};
    std::set<QByteArray> codesSeen;
    std::set<QByteArray> g01Orders;
    int notices = 0;
    while (notices < 25) {
        const auto line = g01.nextLine(5000);
        ASSERT_TRUE(line) << "a notice every tenth of a second";
        const QList<QByteArray> f = line->split('|');
        ASSERT_EQ(f.size(), 4) << line->toStdString();
        ASSERT_TRUE(leastState.count(f[0])) << line->toStdString();
        ++notices;
        codesSeen.insert(f[0]);
        g01Orders.insert(f[1] + '|' + f[2] + '|' + f[3]);

        const auto info = server.command(
            "ordermasterinfo",
            {{"param1", f[2].toStdString()}, {"param2", f[3].toStdString()}, {"param3", f[1].toStdString()}});
        ASSERT_TRUE(info.succeeded()) << line->toStdString();
        const auto &row = info.rows.at(0);
        const int state = std::stoi(row.at("state2"));
        SCOPED_TRACE(line->toStdString() + " state " + row.at("state2"));
        EXPECT_GE(state, leastState.at(f[0]));
        EXPECT_LE(state, 5);
        if (state >= 3) {
            EXPECT_FALSE(row.at("pickup_time").empty());
        }
        if (state == 5) {
            EXPECT_FALSE(row.at("complete_time").empty());
        }
    }
    EXPECT_GE(codesSeen.size(), 3u) << "several kinds of notice";

    // The other group heard only of its own orders.
    for (const QByteArray &line : g02.linesSoFar()) {
        const QList<QByteArray> f = line.split('|');
        ASSERT_EQ(f.size(), 4);
        EXPECT_FALSE(g01Orders.count(f[1] + '|' + f[2] + '|' + f[3])) << line.toStdString();
    }
    EXPECT_TRUE(server.stop()) << "a clean stop while the simulator runs";
}

} // namespace
