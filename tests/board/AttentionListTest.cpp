// "확인할 주문": which orders on the board need the agent and why, through a table of board states and
// notices against a clock the test sets; acknowledgement and the return of a row with a new reason; the
// chime once for a review that shows a new row; a large board read a share per turn, and a change to it
// meanwhile in the rows the review puts in place.
#include "orders/AttentionList.h"

#include "BoardTestSupport.h"
#include "ModelTesterLog.h"
#include "QStringPrinter.h"
#include "board/OrderBoard.h"
#include "widgets/StringGrid.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

using namespace boardtest;

namespace {

const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 30, 0));
using Reason = AttentionList::Reason;

Order placed(const char *orderNo, const char *state, const char *regdate, const char *arrive)
{
    Order o = order(QStringLiteral("A"), QString::fromUtf8(orderNo), QString::fromUtf8(state));
    o.regdate = QString::fromUtf8(regdate);
    o.arriveTime = QString::fromUtf8(arrive);
    return o;
}

// A board too large to review at once: every third order is late, the others are due later with a
// rider on them.
std::vector<Order> everyThirdLate(int count)
{
    std::vector<Order> orders;
    for (int i = 1; i <= count; ++i)
        orders.push_back(placed(QByteArray::number(i).constData(), "2", "2024-03-05 13:30:00",
                                i % 3 == 0 ? "2024-03-05 14:00:00" : "2024-03-05 16:00:00"));
    return orders;
}

struct Board
{
    explicit Board(const std::vector<Order> &orders)
    {
        board.writeWholeBoardReply(QByteArray::fromStdString(rowsReply(orders)), kNow);
    }
    StringGrid grid;
    OrderBoard board{&grid, nullptr};
};

TEST(AttentionList, ListsTheLateTheRiderlessAndTheChangedWithSinceWhen)
{
    const struct
    {
        const char *name;
        Order order;
        bool registeredHere;
        const char *notice; // received after the registration, at kNow
        std::optional<Reason> reason;
        QDateTime since;
    } cases[] = {
        {"on time, a rider on it",
         placed("1", "2", "2024-03-05 14:00:00", "2024-03-05 15:00:00"),
         false,
         "",
         std::nullopt,
         {}},
        {"late", placed("2", "2", "2024-03-05 13:00:00", "2024-03-05 14:10:00"), false, "", Reason::Late,
         QDateTime(QDate(2024, 3, 5), QTime(14, 10))},
        {"late from this very minute", placed("3", "3", "2024-03-05 13:00:00", "2024-03-05 14:30:00"), false,
         "", Reason::Late, kNow},
        {"no rider for eleven minutes", placed("4", "1", "2024-03-05 14:19:00", "2024-03-05 15:30:00"), false,
         "", Reason::NoRider, QDateTime(QDate(2024, 3, 5), QTime(14, 29))},
        {"no rider for nine minutes",
         placed("5", "1", "2024-03-05 14:21:00", "2024-03-05 15:30:00"),
         false,
         "",
         std::nullopt,
         {}},
        {"no rider since before midnight", placed("6", "1", "2024-03-04 23:50:00", "2024-03-05 16:00:00"),
         false, "", Reason::NoRider, QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"rider assigned long ago",
         placed("7", "2", "2024-03-05 13:00:00", "2024-03-05 15:30:00"),
         false,
         "",
         std::nullopt,
         {}},
        {"changed elsewhere, registered here", placed("8", "2", "2024-03-05 14:20:00", "2024-03-05 15:30:00"),
         true, "MR0002", Reason::Changed, kNow},
        {"cancelled elsewhere, registered here",
         placed("9", "2", "2024-03-05 14:20:00", "2024-03-05 15:30:00"), true, "MR0003", Reason::Changed,
         kNow},
        {"changed elsewhere, not registered here",
         placed("10", "2", "2024-03-05 14:20:00", "2024-03-05 15:30:00"),
         false,
         "MR0002",
         std::nullopt,
         {}},
        {"a new order's notice is no change",
         placed("11", "2", "2024-03-05 14:20:00", "2024-03-05 15:30:00"),
         true,
         "MR0001",
         std::nullopt,
         {}},
        {"late and changed: late first", placed("12", "2", "2024-03-05 13:00:00", "2024-03-05 14:00:00"),
         true, "MR0002", Reason::Late, QDateTime(QDate(2024, 3, 5), QTime(14, 0))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Board b({c.order});
        AttentionList list(b.grid.gridModel());
        ModelTesterLog log;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Warning);
        const OrderKey key{QStringLiteral("C1"), QStringLiteral("A"), c.order.orderNo};
        if (c.registeredHere)
            list.registeredHere(key, kNow.addSecs(-600));
        if (*c.notice)
            list.noticed(QString::fromUtf8(c.notice), key, kNow);
        list.review(kNow);
        if (!c.reason) {
            EXPECT_EQ(list.rowCount(), 0);
            continue;
        }
        ASSERT_EQ(list.rowCount(), 1);
        EXPECT_EQ(list.items()[0].key, key);
        EXPECT_EQ(list.items()[0].reason, *c.reason);
        EXPECT_EQ(list.items()[0].since(), c.since);
        EXPECT_EQ(list.data(list.index(0, AttentionList::ColReason), Qt::DisplayRole).toString(),
                  AttentionList::reasonText(*c.reason));
        EXPECT_TRUE(log.failures().isEmpty()) << log.failures().join(u'\n').toStdString();
    }
}

TEST(AttentionList, AnAcknowledgedRowComesBackOnlyForANewReasonAndLeavesWithTheBoard)
{
    // Registered here at 14:19 without a rider, due at 14:40.
    Board b({placed("1", "1", "2024-03-05 14:19:00", "2024-03-05 14:40:00"),
             placed("2", "2", "2024-03-05 14:00:00", "2024-03-05 16:00:00")});
    AttentionList list(b.grid.gridModel());
    int chimes = 0;
    list.setChime([&chimes] { ++chimes; });
    const OrderKey first{QStringLiteral("C1"), QStringLiteral("A"), QStringLiteral("1")};
    list.registeredHere(first, kNow.addSecs(-660));

    list.review(kNow);
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.items()[0].reason, Reason::NoRider);
    EXPECT_EQ(chimes, 1);
    // Another review with the same row rings nothing.
    list.review(kNow.addSecs(60));
    EXPECT_EQ(chimes, 1);

    list.acknowledge(0, kNow.addSecs(60));
    EXPECT_EQ(list.rowCount(), 0);
    // Minutes on, still without a rider: the reason is the same, the row stays away.
    list.review(kNow.addSecs(5 * 60));
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(chimes, 1);

    // Changed elsewhere: a new reason, back it comes, and rings.
    list.noticed(QStringLiteral("MR0002"), first, kNow.addSecs(6 * 60));
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.items()[0].reason, Reason::Changed);
    EXPECT_EQ(chimes, 2);
    list.acknowledge(0, kNow.addSecs(6 * 60));
    EXPECT_EQ(list.rowCount(), 0);

    // The requested time passes: late, a new reason again.
    list.review(QDateTime(QDate(2024, 3, 5), QTime(14, 40)));
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.items()[0].reason, Reason::Late);
    EXPECT_EQ(chimes, 3);

    // The order leaves the board, and the list.
    b.board.writeOneOrderReply(QByteArray::fromStdString(reply(QStringLiteral("1"), QStringLiteral("0"))),
                               {QString(), QStringLiteral("A"), QStringLiteral("1")}, kNow);
    ASSERT_EQ(b.board.findOrderRow({QString(), QStringLiteral("A"), QStringLiteral("1")}), 0);
    list.review(QDateTime(QDate(2024, 3, 5), QTime(14, 41)));
    EXPECT_EQ(list.rowCount(), 0);
}

TEST(AttentionList, ALargeBoardIsReadASharePerTurnAndAChangeMeanwhileIsNotLost)
{
    const int count = AttentionList::kReviewRowsAtOnce + 500;
    const std::vector<Order> orders = everyThirdLate(count);
    Board b(orders);
    AttentionList list(b.grid.gridModel());
    ModelTesterLog log;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Warning);
    int chimes = 0, reviews = 0;
    list.setChime([&chimes] { ++chimes; });
    QObject::connect(&list, &AttentionList::reviewed, &list, [&reviews] { ++reviews; });
    // The least share a turn, whatever the machine's speed.
    list.setTurnBudget(std::chrono::microseconds(0));

    list.review(kNow);
    ASSERT_TRUE(list.reviewing());
    EXPECT_EQ(list.rowCount(), 0);
    // The first order, already read, turns late while the rest of the board is still to be read.
    Order first = orders.front();
    first.arriveTime = QStringLiteral("2024-03-05 14:10:00");
    b.board.writeOneOrderReply(
        QByteArray::fromStdString(reply(QStringLiteral("1"), QStringLiteral("1"), toRows({first}))),
        {QString(), QStringLiteral("A"), QStringLiteral("1")}, kNow);
    int turns = 1;
    while (list.reviewing()) {
        EXPECT_EQ(list.rowCount(), 0);
        QCoreApplication::processEvents();
        ++turns;
    }
    EXPECT_GE(turns, count / AttentionList::kReviewRowsLeast);
    EXPECT_EQ(reviews, 1);
    EXPECT_EQ(chimes, 1);
    ASSERT_EQ(list.rowCount(), count / 3 + 1);
    for (int row = 0; row < count / 3; ++row) {
        EXPECT_EQ(list.items()[std::size_t(row)].key.N, QString::number(3 * (row + 1)));
        EXPECT_EQ(list.items()[std::size_t(row)].reason, Reason::Late);
    }
    EXPECT_EQ(list.items().back().key.N, QStringLiteral("1"));
    EXPECT_EQ(list.items().back().since(), QDateTime(QDate(2024, 3, 5), QTime(14, 10)));
    EXPECT_TRUE(log.failures().isEmpty()) << log.failures().join(u'\n').toStdString();
}

TEST(AttentionList, ABoardThatNeverRestsStillGetsItsReviewAndOneMoreAfter)
{
    const int count = AttentionList::kReviewRowsAtOnce + 500;
    const std::vector<Order> orders = everyThirdLate(count);
    Board b(orders);
    AttentionList list(b.grid.gridModel());
    int reviews = 0;
    QObject::connect(&list, &AttentionList::reviewed, &list, [&reviews] { ++reviews; });
    list.setTurnBudget(std::chrono::microseconds(0));

    // The first order changes on every turn of the review, and turns late with the last change.
    list.review(kNow);
    Order first = orders.front();
    const int turnsOfOneReview = count / AttentionList::kReviewRowsLeast + 2;
    int turns = 0;
    while (reviews == 0 && turns < 4 * turnsOfOneReview) {
        first.endAddr3 = QString::number(turns);
        first.arriveTime = QStringLiteral("2024-03-05 14:10:00");
        b.board.writeOneOrderReply(
            QByteArray::fromStdString(reply(QStringLiteral("1"), QStringLiteral("1"), toRows({first}))),
            {QString(), QStringLiteral("A"), QStringLiteral("1")}, kNow);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ++turns;
    }
    ASSERT_EQ(reviews, 1) << "the review never ended while the board kept changing";
    // The board rests; the review that follows by itself reads it as it now is.
    while (reviews == 1 && turns < 8 * turnsOfOneReview) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ++turns;
    }
    ASSERT_EQ(reviews, 2) << "no review followed the one the changes cut short";
    EXPECT_FALSE(list.reviewing());
    ASSERT_EQ(list.rowCount(), count / 3 + 1);
    EXPECT_EQ(list.items().back().key.N, QStringLiteral("1"));
}

TEST(AttentionList, ARowAcknowledgedWhileALongListIsSortedStaysGone)
{
    const int count = AttentionList::kReviewRowsAtOnce + 500;
    const std::vector<Order> orders = everyThirdLate(count);
    Board b(orders);
    AttentionList list(b.grid.gridModel());
    ASSERT_GE(std::size_t(count / 3), AttentionList::kSortElsewhereFrom);
    list.setTurnBudget(std::chrono::microseconds(0));
    std::vector<QString> shownAfterEachReview;
    QObject::connect(&list, &AttentionList::reviewed, &list, [&] {
        shownAfterEachReview.push_back(list.rowCount() ? list.items().front().key.N : QString());
    });
    list.review(kNow);
    while (list.reviewing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_EQ(list.items().front().key.N, QStringLiteral("3"));

    // The next review reads every row and hands them to a worker; the agent acknowledges the first row.
    list.review(kNow);
    while (!list.sorting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    list.acknowledge(0, kNow);
    while (list.reviewing() || list.sorting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    ASSERT_GE(shownAfterEachReview.size(), 2u);
    for (std::size_t i = 1; i < shownAfterEachReview.size(); ++i)
        EXPECT_EQ(shownAfterEachReview[i], QStringLiteral("6")) << "review " << i;
    EXPECT_EQ(list.rowCount(), count / 3 - 1);
}

} // namespace
