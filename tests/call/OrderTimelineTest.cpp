// "Where is my order" at a glance: the line under the caller card's orders in progress, for each state an
// order passes through, against a clock the test sets.
#include "call/OrderTimeline.h"
#include "call/CallerCard.h"

#include "QStringPrinter.h"
#include "platform/AppClock.h"
#include "widgets/StringGrid.h"

#include <gtest/gtest.h>

namespace {

// Ten seconds past 12:49, so a 13:01:00 request is 11 min 50 s away. The expected 11 shows that
// seconds count and the result is cut down to whole minutes; subtracting clock minutes alone would
// give 12.
const QDateTime kNoon{QDate(2026, 6, 2), QTime(12, 49, 10)};

TEST(OrderTimeline, ReadsEachStateOfAnOrderAgainstTheClock)
{
    // Each row turns on one condition. An empty pickup time drops the pickup part, a request on
    // another day than the clock's gains its date, and one that cannot be parsed is printed as it
    // came, without a count. A gap of zero already reads as past, not as left. Tomorrow's 12:00 is
    // counted straight through midnight: 23 h 10 min 50 s gives 1390.
    const struct
    {
        const char *name;
        OrderTimeline order;
        QDateTime now;
        QString line;
    } cases[] = {
        {"ordered, no rider yet",
         {"12:01:33", "배달지시", "", "2026-06-02 13:01:00"},
         kNoon,
         QStringLiteral("접수 12:01 · 배달지시 · 요청 13:01 (11분 남음)")},
        {"rider assigned",
         {"12:01:33", "기사배정", "", "2026-06-02 13:01:00"},
         kNoon.addSecs(-50),
         QStringLiteral("접수 12:01 · 기사배정 · 요청 13:01 (12분 남음)")},
        {"picked up",
         {"12:01:33", "상품픽업", "12:20:05", "2026-06-02 13:01:00"},
         kNoon,
         QStringLiteral("접수 12:01 · 상품픽업 · 픽업 12:20 · 요청 13:01 (11분 남음)")},
        {"late, payment under way",
         {"12:01:33", "결제진행", "12:20:05", "2026-06-02 13:01:00"},
         QDateTime(QDate(2026, 6, 2), QTime(13, 9, 59)),
         QStringLiteral("접수 12:01 · 결제진행 · 픽업 12:20 · 요청 13:01 (8분 지남)")},
        {"at the requested minute itself",
         {"12:01:33", "배달지시", "", "2026-06-02 13:01:00"},
         QDateTime(QDate(2026, 6, 2), QTime(13, 1, 0)),
         QStringLiteral("접수 12:01 · 배달지시 · 요청 13:01 (0분 지남)")},
        {"late across midnight",
         {"23:40:00", "상품픽업", "23:55:00", "2026-06-02 23:59:00"},
         QDateTime(QDate(2026, 6, 3), QTime(0, 9, 0)),
         QStringLiteral("접수 23:40 · 상품픽업 · 픽업 23:55 · 요청 06-02 23:59 (10분 지남)")},
        {"a reservation for tomorrow",
         {"12:01:33", "배달등록", "", "2026-06-03 12:00:00"},
         kNoon,
         QStringLiteral("접수 12:01 · 배달등록 · 요청 06-03 12:00 (1390분 남음)")},
        {"a requested time the desk cannot read",
         {"12:01:33", "배달지시", "", "soon"},
         kNoon,
         QStringLiteral("접수 12:01 · 배달지시 · 요청 soon")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(orderTimelineText(c.order, c.now), c.line);
    }
}

GridRow progressRow(const char *state, const char *orderNo, const char *pickup, const char *arrive)
{
    // The cells are views, so this named copy has to live until assign has read them. Below,
    // sliced(11) skips "2026-06-02 " to leave "13:01:00", so arrive must hold at least 11
    // characters.
    const QByteArray arriveText(arrive);
    const QByteArrayView cells[CallerCard::ProgColumnCount] = {
        state, "피자집", "12:01:33", QByteArrayView(arriveText).sliced(11), pickup, "",
        "C1",  orderNo,  arriveText};
    GridRow row;
    row.assign(cells, CallerCard::ProgColumnCount, true);
    return row;
}

TEST(OrderTimeline, TheCardFollowsTheSelectedOrderThroughARefresh)
{
    // Set before the card exists, so that no text is worked out from the real time.
    AppClock::setSourceForTesting([] { return kNoon; });
    CallerCard card;
    std::vector<GridRow> rows;
    rows.push_back(progressRow("배달지시", "N1", "", "2026-06-02 13:01:00"));
    rows.push_back(progressRow("상품픽업", "N2", "12:20:05", "2026-06-02 12:41:00"));
    card.setProgressRows(std::move(rows));
    // Nothing selected: the first order speaks.
    EXPECT_EQ(card.progressLine(), QStringLiteral("접수 12:01 · 배달지시 · 요청 13:01 (11분 남음)"));

    // Grid rows count from 1, so this picks N2, whose request lies 8 min 10 s behind the clock.
    card.inProgress()->selectRow(2);
    EXPECT_EQ(card.progressLine(),
              QStringLiteral("접수 12:01 · 상품픽업 · 픽업 12:20 · 요청 12:41 (8분 지남)"));

    // The board changes and the rows come again, the selected order now first: it stays selected.
    AppClock::setSourceForTesting([] { return kNoon.addSecs(60); });
    // A moved-from vector has unspecified content; clear makes it surely empty before it is filled
    // again.
    rows.clear();
    rows.push_back(progressRow("결제진행", "N2", "12:20:05", "2026-06-02 12:41:00"));
    rows.push_back(progressRow("배달지시", "N1", "", "2026-06-02 13:01:00"));
    card.setProgressRows(std::move(rows));
    // N2 moved from row 2 to row 1, so the selection must follow the order and not the position:
    // staying on row 2 would show N1.
    EXPECT_EQ(card.inProgress()->selectedRow(), 1);
    EXPECT_EQ(card.progressLine(),
              QStringLiteral("접수 12:01 · 결제진행 · 픽업 12:20 · 요청 12:41 (9분 지남)"));

    card.setProgressRows({});
    EXPECT_TRUE(card.progressLine().isEmpty());
    // The clock source outlasts this test, so the fixed time must not be left in place for later
    // ones.
    AppClock::setSourceForTesting({});
}

} // namespace
