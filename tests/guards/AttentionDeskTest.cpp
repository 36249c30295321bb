// The attention list on the window: Space and Enter acknowledge the current row, a double click opens the
// order through the board's own door, and the list follows the board by itself.
#include "app/AttentionDesk.h"

#include "../board/BoardTestSupport.h"
#include "support/Eventually.h"
#include "support/QStringPrinter.h"

#include "board/OrderBoard.h"
#include "platform/AppClock.h"
#include "widgets/StringGrid.h"

#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace boardtest;

namespace {

const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 30, 0));

Order late(const char *orderNo, const char *arrive)
{
    Order o = order(QStringLiteral("A"), QString::fromUtf8(orderNo), QStringLiteral("2"));
    o.arriveTime = QString::fromUtf8(arrive);
    return o;
}

TEST(AttentionDesk, KeysAcknowledgeAndADoubleClickOpensTheOrderThroughTheBoard)
{
    AppClock::setSourceForTesting([] { return kNow; });
    QWidget holder;
    StringGrid grid;
    OrderBoard board(&grid, nullptr);
    std::vector<OrderKey> opened;
    QObject::connect(&board, &OrderBoard::orderOpened, &board,
                     [&opened](const OrderKey &key) { opened.push_back(key); });
    AttentionDesk desk(&holder, &board, nullptr, nullptr, nullptr, nullptr, 10);
    EXPECT_EQ(desk.table()->accessibleName(), QStringLiteral("확인할 주문"));
    holder.show();

    // The board fills; the list follows it without being told.
    board.writeWholeBoardReply(QByteArray::fromStdString(rowsReply({late("1", "2024-03-05 14:00:00"),
                                                                    late("2", "2024-03-05 14:10:00"),
                                                                    late("3", "2024-03-05 14:20:00")})),
                               kNow);
    ASSERT_EVENTUALLY(desk.list()->rowCount() == 3, 5000);
    QTableView *table = desk.table();

    const QModelIndex second = desk.list()->index(1, AttentionList::ColShop);
    // A view sees a double click after the press and release of the first click.
    const QPoint at = table->visualRect(second).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EVENTUALLY(opened.size() == 1, 5000);
    EXPECT_EQ(opened[0], (OrderKey{QStringLiteral("C1"), QStringLiteral("A"), QStringLiteral("2")}));

    table->setFocus();
    table->setCurrentIndex(desk.list()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Space);
    ASSERT_EQ(desk.list()->rowCount(), 2);
    EXPECT_EQ(desk.list()->items()[0].key.N, QStringLiteral("2"));
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_EQ(desk.list()->rowCount(), 1);
    EXPECT_EQ(desk.list()->items()[0].key.N, QStringLiteral("3"));
    holder.close();
    AppClock::setSourceForTesting({});
}

} // namespace
