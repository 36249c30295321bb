// Each shop's load beside its distance: the counts from the board's rows, and the shop window's two
// columns at the end, counted when the window opens, against a scripted order service.

#include "../board/BoardTestSupport.h"
#include "../orders/EntryTestSupport.h"
#include "support/Eventually.h"
#include "support/QStringPrinter.h"

#include "app/GuardRails.h"
#include "app/ShopQuoteDesk.h"
#include "board/BoardGuards.h"
#include "board/PostQueue.h"
#include "common/DeployConfig.h"
#include "geo/ShopChoice.h"
#include "geo/shopu.h"
#include "orders/CompletedSearch.h"
#include "service/WebPost.h"
#include "widgets/MoneyEdit.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

#include <gtest/gtest.h>

using namespace boardtest;
using namespace entrytest;

namespace {

// The instant all counts are taken at. It equals shop B's due time to the second, so the tests pin
// the border: due at 14:30:00 counts as late, due at 14:31:00 does not.
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 30, 0));

// Takes the row that order() builds and overrides only its due time. The state defaults to "1",
// which counts as in progress.
Order placed(const QString &shop, const QString &orderNo, const QString &arrive, const QString &state = "1")
{
    Order o = order(shop, orderNo, state);
    o.arriveTime = arrive;
    return o;
}

// Shop A: three in progress, one of them late, and a delivered one still shown; shop B: one, late from
// this very minute; shop C: none.
std::vector<Order> busyBoard()
{
    // For shop A, orders 1, 3 and 4 count as in progress, and of these only order 3, due 14:10, is
    // late at 14:30. Order 5 was due at 14:00 but has state "5", so it adds to neither number;
    // counted by its time alone it would make A {4, 2}.
    return {
        placed(QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("2024-03-05 15:00:00")),
        placed(QStringLiteral("B"), QStringLiteral("2"), QStringLiteral("2024-03-05 14:30:00")),
        placed(QStringLiteral("A"), QStringLiteral("3"), QStringLiteral("2024-03-05 14:10:00"),
               QStringLiteral("3")),
        placed(QStringLiteral("A"), QStringLiteral("4"), QStringLiteral("2024-03-05 14:31:00"),
               QStringLiteral("2")),
        placed(QStringLiteral("A"), QStringLiteral("5"), QStringLiteral("2024-03-05 14:00:00"),
               QStringLiteral("5")),
    };
}

TEST(ShopLoads, CountsOrdersInProgressAndThosePastTheirTimePerShop)
{
    StringGrid grid;
    // With no queue the board has nothing to send requests on; its rows come only from the reply
    // written into it below.
    OrderBoard board(&grid, nullptr);
    board.writeWholeBoardReply(QByteArray::fromStdString(rowsReply(busyBoard())), kNow);
    const ShopLoads loads = BoardGuards::countShopLoads(*grid.gridModel(), kNow);
    // Two entries, not three: a shop without orders on the board gets no entry, and looking up C
    // gives the default load of zeros.
    EXPECT_EQ(loads.size(), 2);
    EXPECT_EQ(loads.value(QStringLiteral("A")), (ShopLoad{3, 1}));
    EXPECT_EQ(loads.value(QStringLiteral("B")), (ShopLoad{1, 1}));
    EXPECT_EQ(loads.value(QStringLiteral("C")), (ShopLoad{0, 0}));

    // A minute later the order due at 14:31 is late too.
    EXPECT_EQ(BoardGuards::countShopLoads(*grid.gridModel(), kNow.addSecs(60)).value(QStringLiteral("A")),
              (ShopLoad{3, 2}));
    // An empty board counts nothing.
    StringGrid empty;
    OrderBoard none(&empty, nullptr);
    EXPECT_TRUE(BoardGuards::countShopLoads(*empty.gridModel(), kNow).isEmpty());
}

// Sets a filled board, the order form's shop fields and a scripted service around one ShopChoice,
// so that a click on the shop button opens the real window. Members are destroyed in reverse order
// of declaration, so whatever holds pointers to others stands after them.
class ShopWindowLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DeployConfig config;
        config.orderServer = QStringLiteral("127.0.0.1");
        config.orderPort = service.port();
        // The current configuration is shared by the whole process, so it has to name the scripted
        // service's port before a window sends its first request.
        DeployConfig::setCurrent(config);
        const std::string body =
            reply(QStringLiteral("1"), QStringLiteral("3"),
                  QJsonArray{shopRow(QStringLiteral("A"), QStringLiteral("가까운점"), QStringLiteral("300")),
                             shopRow(QStringLiteral("B"), QStringLiteral("두번째점"), QStringLiteral("900")),
                             shopRow(QStringLiteral("C"), QStringLiteral("먼점"), QStringLiteral("2500"))});
        const std::string finished = finishedToday();
        // The handler outlives SetUp, so it holds both bodies by value. Requests for the finished
        // orders are told apart by key1; any other request gets the three shops.
        service.setHandler([body, finished](const ScriptedOrderService::Request &request) {
            return request.field("key1") == "completelist" ? finished : body;
        });
        // The board is filled before any window opens, since the counts are taken at the opening.
        board.writeWholeBoardReply(QByteArray::fromStdString(rowsReply(busyBoard())), kNow);
        owner.show();
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT leaves its window open; it is closed here while the
        // service and the panel it works with still exist.
        if (choice.shopWindow())
            choice.shopWindow()->close();
        owner.close();
        // Puts the default configuration back, so that later tests in the process do not inherit
        // the port of a service that is gone.
        DeployConfig::setCurrent(DeployConfig());
    }

    ShopFields fields() const
    {
        // The fields are matched by position, so their order here has to follow the declaration of
        // ShopFields.
        return {panel->edt_shop_name1,         panel->edt_shop_code1,  panel->edt_shop_addr1,
                panel->edt_delivery_distance1, panel->edt_shop_tel1,   panel->lbl_shop_xy_latlng1,
                panel->lbl_center_id1,         panel->lbl_company_id1, panel->lbl_shop_addr1_split,
                panel->lbl_shop_vaninfo1,      panel->lbl_businessno1};
    }

    // Holds the time at kNow for the window's own counts. On a running clock order 4 would turn
    // late as well, and shop A would no longer show one late order.
    FixedClock clock{kNow};
    ScriptedOrderService service;
    StringGrid grid;
    OrderBoard board{&grid, nullptr};
    Panel panel;
    QWidget owner;
    // The status bar and the button are children of owner but also members. Declared after it,
    // they are destroyed first and leave its child list, so owner does not delete them a second
    // time.
    QStatusBar statusBar{&owner};
    QPushButton btn_shop1{&owner};
    ShopChoice choice{ShopChoice::Controls{&btn_shop1, panel->lbl_end_xy_latlng1, panel->edt_amount1,
                                           panel->rdo_payment1_card, fields(), panel->rdo_payment1_cash},
                      &owner};
    // Given both the board and the shop choice, the rails can bring the board's counts into the
    // shop window. The link and the other part stay null here.
    GuardRails rails{GuardRails::Parts{&owner, &statusBar, &board, nullptr, nullptr, &choice}};
    // Today's finished orders: shop A delivered five in 30 to 50 minutes and had one cancelled; B one.
    static std::string finishedToday()
    {
        // Shop A's deliveries took 30, 35, 40, 45 and 50 minutes, so the median is 40. The
        // cancelled order's single minute would pull it down to 37.5 if it were counted.
        const struct
        {
            const char *shop, *state2, *regdate, *complete;
        } orders[] = {
            {"A", "1", "2024-03-05 11:00:00", "2024-03-05 11:30:00"},
            {"A", "1", "2024-03-05 11:00:00", "2024-03-05 11:35:00"},
            {"A", "1", "2024-03-05 11:00:00", "2024-03-05 11:40:00"},
            {"A", "1", "2024-03-05 11:00:00", "2024-03-05 11:45:00"},
            {"A", "1", "2024-03-05 11:00:00", "2024-03-05 11:50:00"},
            {"A", "2", "2024-03-05 11:00:00", "2024-03-05 11:01:00"},
            {"B", "1", "2024-03-05 11:00:00", "2024-03-05 11:20:00"},
        };
        QJsonArray rows;
        for (const auto &o : orders) {
            QJsonObject row;
            // Each member name the list knows goes in as an empty string first, so the row is
            // complete; the inserts below then replace the four values that matter here.
            for (const QByteArray &name : CompletedList::Members::names())
                row.insert(QString::fromLatin1(name), QString());
            row.insert(QStringLiteral("company_id"), QString::fromUtf8(o.shop));
            row.insert(QStringLiteral("state2"), QString::fromUtf8(o.state2));
            row.insert(QStringLiteral("regdate"), QString::fromUtf8(o.regdate));
            row.insert(QStringLiteral("complete_time"), QString::fromUtf8(o.complete));
            rows.append(row);
        }
        return reply(QStringLiteral("1"), QString::number(rows.size()), rows);
    }
};

TEST_F(ShopWindowLoadTest, TwoColumnsAtTheEndShowEachShopsLoadAsTheBoardStoodAtTheOpening)
{
    panel->lbl_end_xy_latlng1->setText(QStringLiteral("37.4979|127.0276|314300.5|544500.25"));
    // The list is held, and the board changes after the window opened: the counts are those of the opening.
    service.hold(true);
    choice.btn_shop1Click();
    Tshopf *window = choice.shopWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EVENTUALLY(service.held() == 1, 10000);
    // The list request is known to be held at this point, so this order surely reaches the board
    // after the opening and before the shops are shown.
    board.writeOneOrderReply(
        QByteArray::fromStdString(rowsReply(
            {placed(QStringLiteral("C"), QStringLiteral("9"), QStringLiteral("2024-03-05 15:00:00"))})),
        {QString(), QStringLiteral("C"), QStringLiteral("9")}, kNow);
    // Proves that the new order really is on the board; without it, the zero expected for shop C
    // below would show nothing.
    ASSERT_EQ(board.findOrderRow({QString(), QStringLiteral("C"), QStringLiteral("9")}), 1);
    // Lets the held list go, then ends the holding so that the second opening is answered without
    // delay.
    service.release();
    service.hold(false);
    // Row 3 is the last shop, so its name shows that the whole list has been written.
    ASSERT_EVENTUALLY(!window->isLoading() &&
                          window->grid_shop()->cell(Tshopf::ColName, 3) == QStringLiteral("먼점"),
                      10000);

    StringGrid *list = window->grid_shop();
    // The design's columns stay where they were; the two new ones close the row.
    EXPECT_EQ(list->gridModel()->columnCount(), int(Tshopf::ColumnCount));
    EXPECT_EQ(list->cell(Tshopf::ColBusinessNo, 0), QStringLiteral("사업자번호"));
    EXPECT_EQ(list->cell(Tshopf::ColInProgress, 0), QStringLiteral("진행"));
    EXPECT_EQ(list->cell(Tshopf::ColLate, 0), QStringLiteral("지연"));
    EXPECT_GT(list->columnWidth(Tshopf::ColInProgress), 0);
    EXPECT_GT(list->columnWidth(Tshopf::ColLate), 0);
    // Shop C still reads 0 although its order 9 is on the board by now. The shop code is checked
    // with each row, so that a different row order cannot pass for right counts.
    const struct
    {
        int row;
        const char *shop;
        const char *inProgress;
        const char *late;
    } expected[] = {{1, "A", "3", "1"}, {2, "B", "1", "1"}, {3, "C", "0", "0"}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.shop);
        EXPECT_EQ(list->cell(Tshopf::ColCompanyId, e.row), QString::fromUtf8(e.shop));
        EXPECT_EQ(list->cell(Tshopf::ColInProgress, e.row), QString::fromUtf8(e.inProgress));
        EXPECT_EQ(list->cell(Tshopf::ColLate, e.row), QString::fromUtf8(e.late));
    }
    window->close();
    // The next click must open a new window, so the old one has to be gone first.
    ASSERT_EVENTUALLY(!choice.shopWindow(), 10000);

    // Opened again, the window counts the board as it stands now.
    choice.btn_shop1Click();
    window = choice.shopWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EVENTUALLY(!window->isLoading() &&
                          window->grid_shop()->cell(Tshopf::ColName, 3) == QStringLiteral("먼점"),
                      10000);
    // Order 9, written during the first opening, is counted now.
    EXPECT_EQ(window->grid_shop()->cell(Tshopf::ColInProgress, 3), QStringLiteral("1"));
}

// The same window with the shops' delivery-time quotes asked on the board's request line.
class ShopWindowQuoteTest : public ShopWindowLoadTest
{
protected:
    QHBoxLayout layout_time1{&owner};
    TWebPost selectPost;
    PostQueue select{&selectPost};
    // Declared after the queue it asks on and destroyed before it; the shop choice belongs to the
    // base class and outlives both.
    ShopQuoteDesk quotes{{&layout_time1, panel->lbl_company_id1}, &select, &choice, nullptr};
};

TEST_F(ShopWindowQuoteTest, TheQuoteColumnFillsWhenTheQuotesComeAndThePanelShowsTheChosenShops)
{
    panel->lbl_end_xy_latlng1->setText(QStringLiteral("37.4979|127.0276|314300.5|544500.25"));
    QLabel *label = quotes.quoteLabel();
    ASSERT_NE(label, nullptr);
    // No shop is chosen yet, so there is no quote to show.
    EXPECT_TRUE(label->text().isEmpty());
    choice.btn_shop1Click();
    Tshopf *window = choice.shopWindow();
    ASSERT_NE(window, nullptr);
    // The click alone starts the asking; nothing in the test calls the quote desk.
    EXPECT_TRUE(quotes.quotes()->isAsking());
    // The quotes and the shop list are separate answers that may come in either order, so both are
    // waited for.
    ASSERT_EVENTUALLY(!quotes.quotes()->isAsking() && !window->isLoading() &&
                          window->grid_shop()->cell(Tshopf::ColName, 3) == QStringLiteral("먼점"),
                      10000);
    StringGrid *list = window->grid_shop();
    // A's quote is the median of its five deliveries. B has a single delivery of 20 minutes and C
    // none, and both get a dash.
    EXPECT_EQ(list->cell(Tshopf::ColQuote, 1), QStringLiteral("약 40분"));
    EXPECT_EQ(list->cell(Tshopf::ColQuote, 2), QStringLiteral("—"));
    EXPECT_EQ(list->cell(Tshopf::ColQuote, 3), QStringLiteral("—"));
    // Shop A has a late order in progress: its quote is in the warning colour, with its basis.
    const QModelIndex a = list->gridModel()->index(0, Tshopf::ColQuote);
    // The model's rows leave out the heading, so its row 0 is shop A, which the grid's cell()
    // calls row 1.
    EXPECT_EQ(list->gridModel()->data(a, Qt::ForegroundRole).value<QColor>(), Tshopf::warningColor());
    // The basis joins two sources: the deliveries and their median come from the service's
    // finished orders, the other two numbers from the board.
    EXPECT_EQ(list->gridModel()->data(a, Qt::ToolTipRole).toString(),
              QStringLiteral("오늘 배달 5건 중앙값 40분, 진행 3건, 지연 1건"));

    // The chosen shop's quote beside the delivery time; the choice of the time stays the agent's.
    window->commitRow(1);
    ASSERT_EVENTUALLY(!choice.shopWindow(), 10000);
    EXPECT_EQ(label->text(), QStringLiteral("예상 약 40분"));

    // Opened again within five minutes, the window shows the kept quotes at once and asks nothing.
    choice.btn_shop1Click();
    window = choice.shopWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(quotes.quotes()->isAsking());
    // Still the one request of the first opening. The shop list is waited for again below, as only
    // the quotes are kept.
    EXPECT_EQ(quotes.quotes()->requests(), 1);
    ASSERT_EVENTUALLY(!window->isLoading() &&
                          window->grid_shop()->cell(Tshopf::ColName, 3) == QStringLiteral("먼점"),
                      10000);
    EXPECT_EQ(window->grid_shop()->cell(Tshopf::ColQuote, 1), QStringLiteral("약 40분"));
}

} // namespace
