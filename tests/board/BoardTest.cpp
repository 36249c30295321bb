// The order board against a scripted order service on loopback: the refresh forms as a table of cases,
// the row layout, the minute column, the row colours and the edit action.

#include "BoardTestSupport.h"
#include "support/Eventually.h"

#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/Async.h"
#include "common/DeployConfig.h"
#include "common/DeskError.h"
#include "platform/AppClock.h"
#include "service/WebPost.h"
#include "widgets/StringGrid.h"
#include "widgets/uifunc.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <optional>

using namespace boardtest;

namespace {

// Checks the order board by driving it and reading back the grid cells it wrote. Most cases set a
// handler on the scripted service, launch a refresh, wait for it to finish and then compare the
// cells; a few hand a reply body straight to the board or set cells by hand. The fixture owns the
// clock, the service, the queue, the grid and the board, and the board's time comes from the
// fixture's `now`, so a test moves time by assigning to it. Clock and service address must be in
// place before a load, since the load uses both.
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 30, 0));

class BoardTest : public ::testing::Test
{
protected:
    // Installs the clock and the deploy configuration before a test body runs. Both are set
    // through static functions rather than on a fixture member, so every test starts by setting
    // them again.
    void SetUp() override
    {
        now = kNow;
        // The lambda reads `now` at each call, so a later assignment to `now` moves the board's
        // time without installing a new source. It captures the fixture, which is why TearDown
        // takes it out again before the fixture goes.
        AppClock::setSourceForTesting([this] { return now; });
        useService(true);
        // Whole-board loads follow each other at once here; their interval has a test of its own.
        queue.setWholeBoardInterval(std::chrono::milliseconds::zero());
        // A whole load that fails is not tried again within a case; the tries have tests of their own.
        board.setWholeLoadRetryDelays(std::chrono::hours(1), std::chrono::hours(1));
    }
    void TearDown() override { AppClock::setSourceForTesting({}); }

    // Points the order server at the scripted service, or at a port where nothing answers.
    void useService(bool reachable)
    {
        // The whole configuration is built anew and replaced on each call, so switching to the
        // refused port and back keeps the same addend. The addend shows up in the key2 check of
        // the refresh table.
        DeployConfig config;
        config.orderServer = QStringLiteral("127.0.0.1");
        config.orderPort = reachable ? service.port() : refusedPort();
        config.requestKeyAddend = 1000;
        DeployConfig::setCurrent(config);
    }

    std::shared_ptr<Outcome> refresh(const QString &C, const QString &K, const QString &N)
    {
        // Returns before the refresh has ended. The caller passes the outcome to finish() and may
        // read `failed`, `error` or the grid after that.
        return launch(board.RefreshOrderBoard(C, K, N));
    }

    // Fills the board with these orders through an ordinary whole-board load.
    void loadBoard(const std::vector<Order> &orders)
    {
        // The orders are captured by value because the handler stays installed after this function
        // has returned.
        service.setHandler([orders](const ScriptedOrderService::Request &) { return rowsReply(orders); });
        const auto outcome = refresh({}, {}, {});
        // The ASSERT macros need a function returning void, and a failure here leaves this helper
        // but not the test that called it.
        ASSERT_TRUE(finish(outcome));
        ASSERT_FALSE(outcome->failed) << outcome->error.toStdString();
        // Drops the load's own request, so a test that counts requests afterwards sees just those
        // of the refresh it is checking.
        service.clearRequests();
    }

    // Each data row as "K/N" (columns 11 and 12); "/" for an empty row.
    QStringList boardRows() const
    {
        QStringList rows;
        // Starts at 1 because row 0 of the grid holds the column headers.
        for (int row = 1; row < grid.rowCount(); ++row)
            rows << grid.cell(OrderBoard::ColCompanyId, row) + u'/' + grid.cell(OrderBoard::ColOrderNo, row);
        return rows;
    }

    // Texts come in column order, hidden columns included, so the position in the list is the
    // column number.
    QStringList rowTexts(int row) const
    {
        QStringList texts;
        for (int col = 0; col < OrderBoard::ColumnCount; ++col)
            texts << grid.cell(col, row);
        return texts;
    }

    QDateTime now;
    ScriptedOrderService service;
    TWebPost post;
    // Declaration order matters from here on: the queue points at `post`, and the board points at
    // the grid and the queue. Members are destroyed in reverse, so the board goes before what it
    // uses.
    PostQueue queue{&post};
    StringGrid grid;
    // Follows the model's signals during every test. In Fatal mode an inconsistent row insertion,
    // removal or change ends the test program through qFatal instead of failing a single
    // expectation.
    QAbstractItemModelTester tester{grid.gridModel(), QAbstractItemModelTester::FailureReportingMode::Fatal};
    OrderBoard board{&grid, &queue};
};

TEST_F(BoardTest, SetsUpNineteenColumns)
{
    struct Expected
    {
        const char *header;
        int width;
        Qt::Alignment alignment;
    };
    // The position in this table is the column number. A width of 0 also means that the column
    // must be hidden, which the loop checks from the same entry.
    const Expected columns[] = {
        {"상태", 70, Qt::AlignLeft},        {"매장명", 160, Qt::AlignLeft},
        {"지점코드", 0, Qt::AlignLeft},     {"매장전화", 120, Qt::AlignLeft},
        {"주문시간", 80, Qt::AlignRight},   {"배달시간", 80, Qt::AlignRight},
        {"고객전화", 120, Qt::AlignLeft},   {"고객안심번호", 120, Qt::AlignLeft},
        {"배달주소", 210, Qt::AlignRight},  {"매장분류", 0, Qt::AlignLeft},
        {"지사아이디", 0, Qt::AlignLeft},   {"업소아이디", 0, Qt::AlignLeft},
        {"주문번호", 0, Qt::AlignLeft},     {"픽업시간", 80, Qt::AlignLeft},
        {"결제금액", 80, Qt::AlignRight},   {"결제방법", 70, Qt::AlignLeft},
        {"처리상태", 0, Qt::AlignLeft},     {"C", 40, Qt::AlignRight},
        {"배달시간전체", 0, Qt::AlignLeft},
    };
    ASSERT_EQ(grid.colCount(), 19);
    // A fresh board has the header row and one empty data row, so it is never down to the header
    // alone.
    ASSERT_EQ(grid.rowCount(), 2);
    StringGridModel *model = grid.gridModel();
    for (int col = 0; col < 19; ++col) {
        SCOPED_TRACE(col);
        EXPECT_EQ(grid.cell(col, 0), QString::fromUtf8(columns[col].header));
        EXPECT_EQ(grid.colWidth(col), columns[col].width);
        EXPECT_EQ(grid.isColumnHidden(col), columns[col].width == 0);
        const auto cellAlignment =
            model->data(model->index(0, col), Qt::TextAlignmentRole).value<Qt::Alignment>();
        // The mask drops the vertical part of the alignment, so the comparison is about left,
        // right or centre alone.
        EXPECT_EQ(cellAlignment & Qt::AlignHorizontal_Mask, columns[col].alignment);
        const auto headerAlignment =
            model->headerData(col, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        // The minute column is the one exception: its cells are right-aligned but its header is
        // centred.
        EXPECT_EQ(headerAlignment & Qt::AlignHorizontal_Mask,
                  col == OrderBoard::ColMinutes ? Qt::AlignHCenter : columns[col].alignment);
    }
    EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), 22);
}

// Uses values that differ from their cell text: " C7 " and " 23,500 " lose their outer blanks,
// empty address parts add no trailing blanks, and the codes "3" and "02" become words. Column 5
// shows the time alone, while column 18 keeps the full text the minute count needs. With 35
// minutes 30 seconds to go the count is "-35", as the part minute is dropped.
TEST_F(BoardTest, WritesEveryColumnOfARow)
{
    Order o = order("K1", "N1", "3");
    o.centerId = " C7 ";
    o.regdate = "2024-03-05 14:07:09";
    o.arriveTime = "2024-03-05 15:05:30";
    o.pickupTime = "2024-03-05 14:40:00";
    o.endAddr1 = "서울특별시 강남구";
    o.endAddr2 = "";
    o.endAddr3 = "";
    o.paymentType = "02";
    o.amount = " 23,500 ";
    loadBoard({o});

    const QStringList expected = {
        "상품픽업",
        "행복치킨 역삼점",
        "S-01",
        "02-555-0101",
        "14:07:09",
        "15:05:30",
        "010-1234-5678",
        "050-7000-1234",
        "서울특별시 강남구",
        "치킨",
        "C7",
        "K1",
        "N1",
        "14:40:00",
        "23,500",
        "현장카드",
        "3",
        "-35",
        "2024-03-05 15:05:30",
    };
    EXPECT_EQ(rowTexts(1), expected);
}

// One refresh with the board before and after it. `throws` comes last with a default, so only the
// cases whose refresh must end in an error spell it out.
struct RefreshCase
{
    const char *name;
    std::vector<Order> before; // loaded first; empty: the fresh board with its one empty row
    QString C, K, N;
    std::string reply;                       // the service's answer; empty: the exchange itself fails
    std::map<std::string, std::string> sent; // every field after "key1" and "key2"
    QStringList after;                       // the board's rows as K/N
    bool throws = false;
};

TEST_F(BoardTest, RefreshFormsAsTheTableSays)
{
    // The shared records differ in their keys, so the K/N texts show which rows moved, left or
    // arrived.
    const Order a = order("K1", "N1"), b = order("K2", "N2"), c = order("K3", "N3");
    Order bChanged = order("K2", "N2", "4");
    Order badTime = order("K9", "N9");
    badTime.arriveTime = "내일 저녁";
    // Same keys as `a` but an hour of 25, so the refresh finds the known row and fails while
    // updating it. `badTime` has keys of its own and text that is no date.
    Order aBadTime = a;
    aBadTime.arriveTime = "2024-03-05 25:00:00";
    const std::string bad = "<html>500 Internal Server Error</html>";
    // A whole load sends no param2 at all, not even an empty one; the exact map comparison below
    // would catch it.
    const std::map<std::string, std::string> whole = {{"param1", ""}, {"param3", ""}};
    const auto one = [](const char *k, const char *n, const char *center = "C1") {
        return std::map<std::string, std::string>{{"param1", k}, {"param2", n}, {"param3", center}};
    };

    // Without both K and N the refresh is a whole load, so "C5", "K2", "" sends param1 "K2" and an
    // empty param3, and C5 is not sent. A refused post or results 0 ends quietly with the rows
    // kept; an unreadable reply ends in an error. Asking for "n1" does not match the row "N1", so
    // the reply is inserted on top and K1/N1 stands twice. A bad time in the second of three rows
    // leaves the third one empty, as the grid already has its full size.
    const std::vector<RefreshCase> cases = {
        {"whole load in the service's order",
         {a},
         "",
         "",
         "",
         rowsReply({c, a, b}),
         whole,
         {"K3/N3", "K1/N1", "K2/N2"}},
        {"whole load with no rows leaves one empty row", {a, b}, "", "", "", reply("1", "1"), whole, {"/"}},
        // The rows stay until a load brings new ones: a failed load leaves the board as the agent saw it.
        {"whole load failing to post keeps the rows", {a, b}, "", "", "", "", whole, {"K1/N1", "K2/N2"}},
        {"whole load with results 0 keeps the rows",
         {a, b},
         "",
         "",
         "",
         reply("0", "0"),
         whole,
         {"K1/N1", "K2/N2"}},
        {"whole load reply unreadable keeps the rows",
         {a, b},
         "",
         "",
         "",
         bad,
         whole,
         {"K1/N1", "K2/N2"},
         true},
        {"whole load of no order in progress empties the board",
         {a, b},
         "",
         "",
         "",
         reply("1", "0"),
         whole,
         {"/"}},
        {"K without N: no record leaves the rows",
         {a, b},
         "C5",
         "K2",
         "",
         reply("1", "0"),
         {{"param1", "K2"}, {"param3", ""}},
         {"K1/N1", "K2/N2"}},
        {"K without N: whole load, not cleared first",
         {a, b},
         "C5",
         "K2",
         "",
         reply("0", "0"),
         {{"param1", "K2"}, {"param3", ""}},
         {"K1/N1", "K2/N2"}},
        {"K without N: whole load replaces the rows",
         {a, b},
         "C5",
         "K2",
         "",
         rowsReply({b}),
         {{"param1", "K2"}, {"param3", ""}},
         {"K2/N2"}},
        {"N without K is sent as param3",
         {a},
         "",
         "",
         "N7",
         reply("0", "0"),
         {{"param1", ""}, {"param3", "N7"}},
         {"K1/N1"}},
        {"new order on the empty board fills row 1",
         {},
         "C1",
         "K1",
         "N1",
         rowsReply({a}),
         one("K1", "N1"),
         {"K1/N1"}},
        {"new order heads a board with rows",
         {a, b},
         "C1",
         "K3",
         "N3",
         rowsReply({c}),
         one("K3", "N3"),
         {"K3/N3", "K1/N1", "K2/N2"}},
        {"known order is updated in place",
         {a, b, c},
         "C1",
         "K2",
         "N2",
         rowsReply({bChanged}),
         one("K2", "N2"),
         {"K1/N1", "K2/N2", "K3/N3"}},
        {"finished order leaves the board",
         {a, b, c},
         "C1",
         "K2",
         "N2",
         reply("1", "0"),
         one("K2", "N2"),
         {"K1/N1", "K3/N3"}},
        {"finished last order is blanked, its row stays",
         {b},
         "C1",
         "K2",
         "N2",
         reply("1", "0"),
         one("K2", "N2"),
         {"/"}},
        {"finished order not on the board changes nothing",
         {a},
         "C1",
         "K2",
         "N2",
         reply("1", "0"),
         one("K2", "N2"),
         {"K1/N1"}},
        {"one order with results 0 changes nothing",
         {a, b},
         "C1",
         "K2",
         "N2",
         reply("0", "0"),
         one("K2", "N2"),
         {"K1/N1", "K2/N2"}},
        {"one order failing to post changes nothing",
         {a, b},
         "C1",
         "K2",
         "N2",
         "",
         one("K2", "N2"),
         {"K1/N1", "K2/N2"}},
        {"one order reply unreadable",
         {a, b},
         "C1",
         "K2",
         "N2",
         bad,
         one("K2", "N2"),
         {"K1/N1", "K2/N2"},
         true},
        {"row matched on K and N exactly",
         {a},
         "C1",
         "K1",
         "n1",
         rowsReply({a}),
         one("K1", "n1"),
         {"K1/N1", "K1/N1"}},
        {"centre identifier is sent as param3",
         {},
         "C8",
         "K1",
         "N1",
         reply("0", "0"),
         one("K1", "N1", "C8"),
         {"/"}},
        {"bad arrive_time on a new top row is swallowed",
         {a},
         "C1",
         "K9",
         "N9",
         rowsReply({badTime}),
         one("K9", "N9"),
         {"K9/N9", "K1/N1"}},
        {"bad arrive_time on a known row leaves the refresh",
         {a, b},
         "C1",
         "K1",
         "N1",
         rowsReply({aBadTime}),
         one("K1", "N1"),
         {"K1/N1", "K2/N2"},
         true},
        {"bad arrive_time in a whole load leaves it",
         {},
         "",
         "",
         "",
         rowsReply({a, badTime, c}),
         whole,
         {"K1/N1", "K9/N9", "/"},
         true},
    };

    for (const RefreshCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Takes away the previous case's rows, so a case with an empty `before` starts from the
        // single empty row.
        ClearGrid(&grid);
        if (!testCase.before.empty())
            loadBoard(testCase.before);

        // Switched after loadBoard, which needs the service to answer. An empty reply points the
        // board at the refused port, so the post itself fails and no request reaches the service.
        useService(!testCase.reply.empty());
        const std::string body = testCase.reply;
        service.setHandler([body](const ScriptedOrderService::Request &) { return body; });
        const auto outcome = refresh(testCase.C, testCase.K, testCase.N);
        ASSERT_TRUE(finish(outcome));
        // Back to the live service at once, because the next case may load its starting rows.
        useService(true);

        EXPECT_EQ(outcome->failed, testCase.throws) << outcome->error.toStdString();
        EXPECT_EQ(boardRows(), testCase.after);
        const auto requests = service.requests();
        if (testCase.reply.empty()) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        const ScriptedOrderService::Request &request = requests.front();
        EXPECT_EQ(request.path, "/app.delivery/app.vrn/app.vrn.manager.load.asp");
        EXPECT_EQ(request.field("key1"), "ordermasterlist");
        // key2 is the clock's date read as one number plus the configured addend: 20240305 + 1000
        // = 20241305.
        EXPECT_EQ(request.field("key2"), std::to_string(20240305 + 1000));
        // Works on a copy without the two keys already checked. Comparing the whole map also fails
        // on a field that should not have been sent.
        std::map<std::string, std::string> sent = request.fields;
        sent.erase("key1");
        sent.erase("key2");
        EXPECT_EQ(sent, testCase.sent);
        // Without this the next case would count this request too if it has no starting load to
        // clear it.
        service.clearRequests();
    }
}

// Row 2 is the middle one of three, so a write that lands a row too high or too low shows up in
// its neighbours.
TEST_F(BoardTest, UpdatedRowTakesTheNewValues)
{
    loadBoard({order("K1", "N1"), order("K2", "N2"), order("K3", "N3")});
    Order changed = order("K2", "N2", "2");
    changed.amount = "99000";
    changed.pickupTime = "2024-03-05 14:28:00";
    service.setHandler([changed](const ScriptedOrderService::Request &) { return rowsReply({changed}); });
    const auto outcome = refresh("C1", "K2", "N2");
    ASSERT_TRUE(finish(outcome));
    EXPECT_EQ(grid.cell(OrderBoard::ColState, 2), QStringLiteral("기사배정"));
    EXPECT_EQ(grid.cell(OrderBoard::ColStateCode, 2), QStringLiteral("2"));
    EXPECT_EQ(grid.cell(OrderBoard::ColAmount, 2), QStringLiteral("99000"));
    EXPECT_EQ(grid.cell(OrderBoard::ColPickupTime, 2), QStringLiteral("14:28:00"));
    // The rows around it are untouched.
    EXPECT_EQ(grid.cell(OrderBoard::ColStateCode, 1), QStringLiteral("1"));
    EXPECT_EQ(grid.cell(OrderBoard::ColStateCode, 3), QStringLiteral("1"));
}

TEST_F(BoardTest, UnreadableArriveTimeKeepsWhatWasWritten)
{
    Order o = order("K1", "N1");
    o.arriveTime = "2024-02-30 10:00:00"; // no such day
    loadBoard({order("K0", "N0")});
    service.setHandler([o](const ScriptedOrderService::Request &) {
        return rowsReply({o, order("K2", "N2")});
    });
    const auto outcome = refresh("", "", "");
    ASSERT_TRUE(finish(outcome));
    ASSERT_TRUE(outcome->failed);
    EXPECT_TRUE(outcome->error.contains(QStringLiteral("2024-02-30 10:00:00")));
    // Columns before 17 and column 18 are in; 17 is not; the next row was never written.
    EXPECT_EQ(grid.cell(OrderBoard::ColState, 1), QStringLiteral("배달지시"));
    EXPECT_EQ(grid.cell(OrderBoard::ColArriveFull, 1), QStringLiteral("2024-02-30 10:00:00"));
    // The first load left "-30" in this cell (15:00 against 14:30), so an empty text proves that
    // the old count does not survive under the new order.
    EXPECT_EQ(grid.cell(OrderBoard::ColMinutes, 1), QString());
    EXPECT_EQ(grid.cell(OrderBoard::ColCompanyId, 2), QString());
}

// Differs from an unreadable time: a missing member is found before the row is written, so the
// second order leaves no trace, and the third is not taken although it is complete.
TEST_F(BoardTest, RowLackingAMemberLeavesTheRowsBeforeIt)
{
    QJsonArray rows = toRows({order("K1", "N1"), order("K2", "N2"), order("K3", "N3")});
    // toObject() returns a copy, so the shortened object has to be put back into the array to have
    // an effect.
    QJsonObject second = rows[1].toObject();
    second.remove("amount");
    rows[1] = second;
    service.setHandler([rows](const ScriptedOrderService::Request &) { return reply("1", "3", rows); });
    const auto outcome = refresh("", "", "");
    ASSERT_TRUE(finish(outcome));
    EXPECT_TRUE(outcome->failed);
    // The grid holds the rows that could be read, not three rows of which two stay empty.
    EXPECT_EQ(boardRows(), (QStringList{"K1/N1"}));
}

TEST_F(BoardTest, FloodOfEmptyRowsNeverSizesTheGrid)
{
    // A broken service's reply of many rows that cannot be read: the rows are checked before the grid
    // is sized, so the board keeps its one empty row instead of a hundred thousand.
    const QByteArray flood = "{\"results\":\"1\",\"records\":\"1\",\"returnmsg\":\"\",\"rows\":[" +
                             QByteArray("{},").repeated(99999) + "{}]}";
    // Replaces the fresh board with a loaded one, so the check covers a board that already held an
    // order when the flood came in.
    loadBoard({order("K0", "N0")});
    EXPECT_THROW(board.writeWholeBoardReply(flood, QDateTime::currentDateTime()), DeskError);
    EXPECT_EQ(grid.rowCount(), 2);
}

// Both offsets count from 14:30:00, not from each other: a minute offset of 60000 means 14:31:00
// whatever the refresh offset was.
struct MinuteCase
{
    const char *name;
    QString arrive;        // column 18
    qint64 nowOffsetMs;    // the clock at the refresh, relative to 2024-03-05 14:30:00
    QString atWrite;       // column 17 as the refresh writes it
    qint64 minuteOffsetMs; // the clock at the minute event
    QString atMinute;      // column 17 after the minute event
};

TEST_F(BoardTest, MinuteColumnAtWriteAndAtEachMinute)
{
    const std::vector<MinuteCase> cases = {
        {"90 seconds ahead", "2024-03-05 14:31:30", 0, "-1", 0, "-1"},
        {"70 seconds past at the minute", "2024-03-05 14:31:30", 0, "-1", 160000, "1"},
        {"35 minutes to go", "2024-03-05 15:05:00", 0, "-35", 60000, "-34"},
        {"12 minutes past", "2024-03-05 14:18:00", 0, "", 0, "12"},
        {"exactly at the requested time", "2024-03-05 14:30:00", 0, "", 0, "0"},
        {"half a minute ahead", "2024-03-05 14:30:30", 0, "-0", 0, "-0"},
        {"milliseconds of the clock count", "2024-03-05 14:31:00", 500, "-0", 60500, "0"},
        {"form without seconds", "2024-03-05 14:45", 0, "-15", 0, "-15"},
        {"fields without leading zeros", "2024-3-5 9:05:00", 0, "", 0, "325"},
        {"days ahead", "2024-03-07 14:30:00", 0, "-2880", 0, "-2880"},
        {"across a year end", "2025-01-01 00:00:00", 0, "-434010", 0, "-434010"},
    };
    for (const MinuteCase &c : cases) {
        SCOPED_TRACE(c.name);
        Order o = order("K1", "N1");
        o.arriveTime = c.arrive;
        // The clock must be set before the load, because the refresh computes column 17 from it as
        // it writes the row.
        now = kNow.addMSecs(c.nowOffsetMs);
        loadBoard({o});
        EXPECT_EQ(grid.cell(OrderBoard::ColMinutes, 1), c.atWrite);
        now = kNow.addMSecs(c.minuteOffsetMs);
        // Called directly in place of a real minute tick. One row fits in the first share, so the
        // result can be read right after the call.
        board.VrClock1MinutesChanged();
        EXPECT_EQ(grid.cell(OrderBoard::ColMinutes, 1), c.atMinute);
    }
}

TEST_F(BoardTest, MinutePassStopsAtAnUnreadableTime)
{
    Order first = order("K1", "N1"), second = order("K2", "N2"), third = order("K3", "N3");
    first.arriveTime = "2024-03-05 14:40:00";
    second.arriveTime = "2024-03-05 14:50:00";
    third.arriveTime = "2024-03-05 15:00:00";
    loadBoard({first, second, third});
    // Put into the grid by hand after the load, since a reply with such a time would already fail
    // in the refresh.
    grid.setCell(OrderBoard::ColArriveFull, 2, QStringLiteral("곧"));
    now = kNow.addSecs(5 * 60);
    board.VrClock1MinutesChanged();
    EXPECT_EQ(grid.cell(OrderBoard::ColMinutes, 1), QStringLiteral("-5"));
    EXPECT_EQ(grid.cell(OrderBoard::ColMinutes, 2), QStringLiteral("-20")); // as written at the load
    // At 14:35 the third order would show "-25" had the pass gone on, so the old "-30" shows that
    // it ended at row 2.
    EXPECT_EQ(grid.cell(OrderBoard::ColMinutes, 3), QStringLiteral("-30"));
}

TEST_F(BoardTest, WritesReachTheViewAsOneChangePerBlock)
{
    loadBoard({order("K1", "N1"), order("K2", "N2"), order("K3", "N3")});
    StringGridModel *model = grid.gridModel();
    // Created after the load, so the signals of the load itself are not counted.
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);

    now = kNow.addSecs(60);
    board.VrClock1MinutesChanged();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex(), model->index(0, OrderBoard::ColMinutes));
    // The model has no header row, so its row is the grid row less one: model rows 0 to 2 are grid
    // rows 1 to 3.
    EXPECT_EQ(changes[0][1].toModelIndex(), model->index(2, OrderBoard::ColMinutes));

    changes.clear();
    service.setHandler(
        [](const ScriptedOrderService::Request &) { return rowsReply({order("K2", "N2", "3")}); });
    const auto outcome = refresh("C1", "K2", "N2");
    ASSERT_TRUE(finish(outcome));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex(), model->index(1, 0));
    EXPECT_EQ(changes[0][1].toModelIndex(), model->index(1, OrderBoard::ColumnCount - 1));
    // The row's colour depends on its state code, so the change must name the background role as
    // well for the view to repaint it.
    EXPECT_TRUE(changes[0][2].value<QList<int>>().contains(Qt::BackgroundRole));
}

TEST_F(BoardTest, MinutePassOfALargeBoardGoesAShareAtATurn)
{
    // Past one share of rows the pass goes on in the next turns of the event loop: right after the
    // minute event only the first share holds the new count, and a newer pass takes over from an older.
    const int rows = OrderBoard::kMinuteRowsPerTurn + 50;
    std::vector<Order> orders;
    orders.reserve(rows);
    for (int i = 0; i < rows; ++i)
        orders.push_back(order(QStringLiteral("K%1").arg(i), QStringLiteral("N%1").arg(i)));
    board.writeWholeBoardReply(QByteArray::fromStdString(rowsReply(orders)), kNow);
    ASSERT_EQ(grid.rowCount(), rows + 1);
    // Data rows start at 1, so the last row of the first share has the same number as the share's
    // size.
    const int lastOfShare = OrderBoard::kMinuteRowsPerTurn;
    ASSERT_EQ(grid.cell(OrderBoard::ColMinutes, rows), QStringLiteral("-30"));

    now = kNow.addSecs(60);
    // The event loop does not run between this call and the next one, so the first pass still has
    // 50 rows left when the second takes over.
    board.VrClock1MinutesChanged();
    EXPECT_EQ(grid.cell(OrderBoard::ColMinutes, 1), QStringLiteral("-29"));
    EXPECT_EQ(grid.cell(OrderBoard::ColMinutes, lastOfShare), QStringLiteral("-29"));
    EXPECT_EQ(grid.cell(OrderBoard::ColMinutes, lastOfShare + 1), QStringLiteral("-30"));
    now = kNow.addSecs(120);
    board.VrClock1MinutesChanged();
    // Waits on the bottom row because it is written last; once it shows "-28" the rows above it
    // can be checked without waiting.
    EXPECT_EVENTUALLY(grid.cell(OrderBoard::ColMinutes, rows) == QStringLiteral("-28"), 10000);
    for (const int row : {1, lastOfShare, lastOfShare + 1, rows})
        EXPECT_EQ(grid.cell(OrderBoard::ColMinutes, row), QStringLiteral("-28")) << row;
}

TEST_F(BoardTest, MinutePassOverSeveralTurnsCountsEveryRowOnceWhileOrdersComeAndGo)
{
    const int rows = OrderBoard::kMinuteRowsPerTurn + 50;
    std::vector<Order> orders;
    orders.reserve(rows);
    for (int i = 0; i < rows; ++i)
        orders.push_back(order(QStringLiteral("K%1").arg(i), QStringLiteral("N%1").arg(i)));
    board.writeWholeBoardReply(QByteArray::fromStdString(rowsReply(orders)), kNow);
    // Every data row from `first` on shows `minutes`.
    const auto countedFrom = [this](int first, const QString &minutes) {
        for (int row = first; row < grid.rowCount(); ++row) {
            if (grid.cell(OrderBoard::ColMinutes, row) != minutes) {
                // Reports the first wrong row and stops, so a pass that went astray gives one
                // message instead of one for each row.
                ADD_FAILURE() << "row " << row << ", order "
                              << grid.cell(OrderBoard::ColCompanyId, row).toStdString() << " shows "
                              << grid.cell(OrderBoard::ColMinutes, row).toStdString();
                return;
            }
        }
    };

    // Between the turns of a pass the first order leaves.
    now = kNow.addSecs(60);
    board.VrClock1MinutesChanged();
    // Makes sure the pass really is halfway; had it finished in one go, removing a row now would
    // prove nothing.
    ASSERT_EQ(grid.cell(OrderBoard::ColMinutes, OrderBoard::kMinuteRowsPerTurn + 1), QStringLiteral("-30"))
        << "the pass goes on in the next turn";
    // Results 1 with no records means the order is finished, so row 1 goes and the rest move up.
    // The first uncounted order slips from row kMinuteRowsPerTurn + 1 into the last row of the
    // share already done, where a pass that kept a plain row number would miss it.
    board.writeOneOrderReply(QByteArray::fromStdString(reply("1", "0")),
                             {QString(), QStringLiteral("K0"), QStringLiteral("N0")}, now);
    ASSERT_EQ(grid.cell(OrderBoard::ColCompanyId, 1), QStringLiteral("K1"));
    // One order has left, so the last data row is now rows - 1.
    EXPECT_EVENTUALLY(grid.cell(OrderBoard::ColMinutes, rows - 1) == QStringLiteral("-29"), 10000);
    countedFrom(1, QStringLiteral("-29"));

    // Between the turns of the next one an order arrives on top, already past its time: it keeps what
    // its refresh wrote until the next minute, and the rows it pushed down are counted once each.
    now = kNow.addSecs(120);
    board.VrClock1MinutesChanged();
    Order late = order(QStringLiteral("K-new"), QStringLiteral("N-new"));
    // Thirty-two minutes past at 14:32, so its refresh leaves the minute cell blank, which tells
    // it apart from a row the pass has counted.
    late.arriveTime = QStringLiteral("2024-03-05 14:00:00");
    board.writeOneOrderReply(QByteArray::fromStdString(rowsReply({late})),
                             {QString(), late.companyId, late.orderNo}, now);
    ASSERT_EQ(grid.cell(OrderBoard::ColCompanyId, 1), QStringLiteral("K-new"));
    // The arrival makes up for the order that left, so the last data row is `rows` again.
    EXPECT_EVENTUALLY(grid.cell(OrderBoard::ColMinutes, rows) == QStringLiteral("-28"), 10000);
    countedFrom(2, QStringLiteral("-28"));
    EXPECT_EQ(grid.cell(OrderBoard::ColMinutes, 1), QString());
    now = kNow.addSecs(180);
    board.VrClock1MinutesChanged();
    // The next event counts the new order like the others: 14:33 less 14:00 is 33 minutes past.
    EXPECT_EQ(grid.cell(OrderBoard::ColMinutes, 1), QStringLiteral("33"));
}

TEST_F(BoardTest, MinutePassSkipsAnEmptyBoard)
{
    // A row whose order column is blank counts as the empty board, whatever else it holds.
    grid.setCell(OrderBoard::ColCompanyId, 1, QStringLiteral("  "));
    grid.setCell(OrderBoard::ColArriveFull, 1, QStringLiteral("2024-03-05 14:00:00"));
    board.VrClock1MinutesChanged();
    EXPECT_EQ(grid.cell(OrderBoard::ColMinutes, 1), QString());
    // The same row with the same time now counts, 14:00 to 14:30 being 30 minutes, so the blank
    // order column alone had held the pass back.
    grid.setCell(OrderBoard::ColCompanyId, 1, QStringLiteral("K1"));
    board.VrClock1MinutesChanged();
    EXPECT_EQ(grid.cell(OrderBoard::ColMinutes, 1), QStringLiteral("30"));
}

TEST_F(BoardTest, RowColourFollowsTheStateCode)
{
    // "02" and "22" must stay white: the code is compared as a whole text, neither as a number nor
    // by a character it contains.
    const std::vector<std::pair<QString, QColor>> cases = {
        {"2", QColor(185, 255, 185)},
        {"3", QColor(231, 204, 122)},
        {"4", QColor(255, 223, 249)},
        {"1", Qt::white},
        {"5", Qt::white},
        {"", Qt::white},
        {"02", Qt::white},
        {"22", Qt::white},
    };
    std::vector<Order> orders;
    for (size_t i = 0; i < cases.size(); ++i)
        orders.push_back(order("K" + QString::number(i), "N", cases[i].first));
    loadBoard(orders);
    StringGridModel *model = grid.gridModel();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first.toStdString());
        const int viewRow = static_cast<int>(i);
        // The colour function takes a grid row, which counts the header, while the model index
        // below takes a row without it.
        EXPECT_EQ(board.grid_master_nowGetCellColor(viewRow + 1), cases[i].second);
        for (int col = 0; col < OrderBoard::ColumnCount; ++col) {
            const QVariant colour = model->data(model->index(viewRow, col), Qt::BackgroundRole);
            EXPECT_EQ(colour.value<QColor>(), cases[i].second) << "column " << col;
        }
    }
    // The header keeps the grid's own look.
    EXPECT_FALSE(model->headerData(0, Qt::Horizontal, Qt::BackgroundRole).isValid());
}

TEST_F(BoardTest, EditActionReadsTheSelectedOrder)
{
    std::vector<QStringList> opened;
    QObject::connect(&board, &OrderBoard::orderOpened, &board, [&opened](const OrderKey &key) {
        opened.push_back({key.C, key.K, key.N});
    });
    // Blanks around the stored parts must be gone from the key that is sent out, or the opened
    // order would not match "C2" and "K2".
    Order withBlanks = order(" K2 ", "N2");
    withBlanks.centerId = " C2";
    loadBoard({order("K1", "N1"), withBlanks});

    grid.selectRow(2);
    board.btn_orderedit1Click();
    grid.selectRow(1);
    // Emits the grid's own signal, so this also checks that the board is connected to it. The
    // arguments are column, then row.
    emit grid.cellDoubleClicked(3, 1);
    // Has to be an ASSERT, as the next two lines index into the list.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], (QStringList{"C2", "K2", "N2"}));
    EXPECT_EQ(opened[1], (QStringList{"C1", "K1", "N1"}));

    // The empty row, and a row that lost one part of its triple, open nothing.
    const std::vector<int> blankColumns = {OrderBoard::ColCenterId, OrderBoard::ColCompanyId,
                                           OrderBoard::ColOrderNo};
    for (int col : blankColumns) {
        // Reloaded on each round so that exactly one part is blank; otherwise the blanks of
        // earlier rounds would hide a part that is not checked.
        loadBoard({order("K1", "N1")});
        grid.setCell(col, 1, QStringLiteral(" "));
        grid.selectRow(1);
        board.btn_orderedit1Click();
    }
    ClearGrid(&grid);
    grid.selectRow(1);
    board.grid_master_nowDblClickCell(0, 1);
    // Still the two keys from before: neither the three incomplete rows nor the empty board has
    // sent one.
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(BoardTest, EditActionSwallowsItsFailure)
{
    int calls = 0;
    // The main window's receiver starts the action as a coroutine whose failure nobody awaits.
    QObject::connect(&board, &OrderBoard::orderOpened, &board, [&calls](const OrderKey &) {
        ++calls;
        Async::start(
            []() -> QCoro::Task<> {
                // The co_return after the throw is unreachable but makes the lambda a coroutine.
                // The error is then kept in the task for Async::start to handle; in a plain lambda
                // it would be thrown straight through the signal into the click.
                throw DeskError(QStringLiteral("the dialog could not load the order"));
                co_return;
            }(),
            Async::OnError::Swallow, "edit action");
    });
    loadBoard({order("K1", "N1")});
    grid.selectRow(1);
    EXPECT_NO_THROW(board.btn_orderedit1Click());
    // Shows that the receiver did run, so the missing exception is not down to the signal never
    // being sent.
    EXPECT_EQ(calls, 1);
}

} // namespace
