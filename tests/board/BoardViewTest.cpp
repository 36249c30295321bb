// The board as the agent finds orders on it: the filter line and the state switches, the header sort and
// its way back to the board's own order, the rows the board's code acts on through the filter and sort,
// the double click that opens the order under its second press, the counts per state, and the late flash
// and sound.

#include "BoardTestSupport.h"
#include "support/Eventually.h"

#include "board/BoardFilter.h"
#include "board/BoardView.h"
#include "board/OrderBoard.h"
#include "board/TurnOrdering.h"
#include "platform/AppClock.h"
#include "platform/AppPaths.h"
#include "platform/DeskPrefs.h"
#include "widgets/StringGrid.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using boardtest::Order;
using boardtest::order;

const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 30, 0));

// The board's rows (0-based) in the order the filter shows them.
std::vector<int> rowsShownBy(const BoardFilter &filter)
{
    std::vector<int> rows;
    for (int r = 0; r < filter.rowCount(); ++r)
        rows.push_back(filter.mapToSource(filter.index(r, 0)).row());
    return rows;
}

// The next turn of the order the filter is making, alone: its sorted rows, which come back through the
// event loop, stay away.
void orderingTurn(BoardFilter &filter)
{
    for (TurnOrdering *ordering : filter.findChildren<TurnOrdering *>(Qt::FindDirectChildrenOnly))
        QCoreApplication::sendPostedEvents(ordering, QEvent::MetaCall);
}

class BoardViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppClock::setSourceForTesting([this] { return now; });
        window.resize(1200, 600);
        auto *layout = new QVBoxLayout(&window);
        grid = new StringGrid(&window);
        board = new OrderBoard(grid, nullptr, &window);
        view = new BoardView(board, &window, &window);
        layout->addWidget(view->filterBar());
        layout->addWidget(grid);
        QObject::connect(board, &OrderBoard::orderOpened, board,
                         [this](const OrderKey &key) { opened << key.C + u'|' + key.K + u'|' + key.N; });
        view->setSoundHook([this] { ++sounds; });
        window.show();
    }
    void TearDown() override
    {
        window.close();
        AppClock::setSourceForTesting({});
    }

    // A, B, C, D in the board's order, each with its own shop, telephone, address, state and amount.
    static std::vector<Order> fourOrders()
    {
        Order a = order(QStringLiteral("S1"), QStringLiteral("N1"), QStringLiteral("1"));
        a.amount = QStringLiteral("18000");
        Order b = order(QStringLiteral("S2"), QStringLiteral("N2"), QStringLiteral("2"));
        b.companyName = QStringLiteral("피자나라 강남점");
        b.endTel = QStringLiteral("010-9999-0001");
        b.endAddr1 = QStringLiteral("서울특별시 서초구 반포대로");
        b.amount = QStringLiteral("9000");
        Order c = order(QStringLiteral("S3"), QStringLiteral("N3"), QString());
        c.companyName = QStringLiteral("행복치킨 서초점");
        c.endTel = QStringLiteral("02-333-4444");
        c.amount = QStringLiteral("120000");
        Order d = order(QStringLiteral("S4"), QStringLiteral("N4"), QStringLiteral("3"));
        d.companyName = QStringLiteral("국수집");
        d.endTel = QStringLiteral("010-5555-6666");
        d.endAddr1 = QStringLiteral("부산광역시 해운대구");
        d.amount = QStringLiteral("30000");
        return {a, b, c, d};
    }

    void load(const std::vector<Order> &orders)
    {
        board->writeWholeBoardReply(QByteArray::fromStdString(boardtest::rowsReply(orders)), now);
    }

    // The order numbers in the order the view shows them.
    QStringList shown() const
    {
        QStringList numbers;
        const QAbstractItemModel *model = grid->model();
        for (int r = 0; r < model->rowCount(); ++r)
            numbers << model->index(r, OrderBoard::ColOrderNo).data().toString();
        return numbers;
    }

    QPoint cellCentre(int viewRow) const
    {
        return grid->visualRect(grid->model()->index(viewRow, OrderBoard::ColShopName)).center();
    }

    void mouse(QEvent::Type type, const QPoint &pos, ulong timestamp)
    {
        QMouseEvent event(type, pos, grid->viewport()->mapToGlobal(pos), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        event.setTimestamp(timestamp);
        QApplication::sendEvent(grid->viewport(), &event);
    }

    void followEveryChange(bool inTurns);

    std::vector<int> shownRows() const { return rowsShownBy(*view->filter()); }

    void clickHeader(int col)
    {
        QHeaderView *header = grid->horizontalHeader();
        const QPoint pos(header->sectionViewportPosition(col) + header->sectionSize(col) / 2,
                         header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    }

    QDateTime now = kNow;
    QWidget window;
    StringGrid *grid = nullptr;
    OrderBoard *board = nullptr;
    BoardView *view = nullptr;
    QStringList opened;
    int sounds = 0;
};

TEST_F(BoardViewTest, TheFilterLineAndTheStateSwitchesLetThroughTheMatchingOrders)
{
    QAbstractItemModelTester tester(view->filter(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    load(fourOrders());
    struct Case
    {
        const char *text;
        std::vector<int> switchedOff;
        QStringList expected;
    };
    const Case cases[] = {
        {"", {}, {"N1", "N2", "N3", "N4"}},
        {"피자", {}, {"N2"}},           // shop name
        {"반포대로", {}, {"N2"}},       // delivery address
        {"99990001", {}, {"N2"}},       // telephone by its digits
        {"9999-0001", {}, {"N2"}},      // the same typed with the dash
        {"333 4444", {}, {"N3"}},       // and with a blank
        {"행복치킨", {}, {"N1", "N3"}}, // two shops of one name
        {"", {BoardFilter::RiderAssigned}, {"N1", "N3", "N4"}},
        {"행복", {BoardFilter::Registered}, {"N1"}}, // text and switch together
        {"없는가게", {}, {}},
    };
    for (const Case &c : cases) {
        for (int group = 0; group < BoardFilter::StateGroupCount; ++group)
            view->stateSwitch(group)->setChecked(true);
        for (const int group : c.switchedOff)
            view->stateSwitch(group)->setChecked(false);
        view->filterLine()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(shown(), c.expected) << c.text;
    }
    view->filterLine()->clear();
    EXPECT_EQ(view->filterLine()->accessibleName(), QStringLiteral("목록 검색"));
}

TEST_F(BoardViewTest, AHeaderClickSortsAndTheThirdGivesTheBoardsOwnOrderBack)
{
    load(fourOrders());
    clickHeader(OrderBoard::ColAmount);
    EXPECT_EQ(shown(), (QStringList{"N2", "N1", "N4", "N3"})) << "amounts sort as numbers";
    clickHeader(OrderBoard::ColAmount);
    EXPECT_EQ(shown(), (QStringList{"N3", "N4", "N1", "N2"}));
    clickHeader(OrderBoard::ColAmount);
    EXPECT_EQ(shown(), (QStringList{"N1", "N2", "N3", "N4"}));
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), -1);
}

TEST_F(BoardViewTest, RefreshColourSelectionAndEditActOnTheRightOrderUnderFilterAndSort)
{
    load(fourOrders());
    clickHeader(OrderBoard::ColAmount);                 // N2, N1, N4, N3
    view->filterLine()->setText(QStringLiteral("010")); // N1, N2, N4 by telephone digits
    ASSERT_EQ(shown(), (QStringList{"N2", "N1", "N4"}));

    // A refresh of N4 moves it to state 2 and to the smallest amount: it shows first, light green.
    Order moved = fourOrders()[3];
    moved.state = QStringLiteral("2");
    moved.amount = QStringLiteral("100");
    board->writeOneOrderReply(QByteArray::fromStdString(boardtest::rowsReply({moved})),
                              {QString(), QStringLiteral("S4"), QStringLiteral("N4")}, now);
    ASSERT_EQ(shown(), (QStringList{"N4", "N2", "N1"}));
    EXPECT_EQ(grid->model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(185, 255, 185));
    EXPECT_EQ(grid->model()->index(2, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
    EXPECT_EQ(board->findOrderRow({QString(), QStringLiteral("S4"), QStringLiteral("N4")}), 4)
        << "the board's own row";

    // The selection reads back the board's row, and the edit button opens that order.
    grid->selectRow(board->findOrderRow({QString(), QStringLiteral("S1"), QStringLiteral("N1")}));
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_EQ(grid->selectedRow(), 1);
    board->btn_orderedit1Click();
    EXPECT_EVENTUALLY(opened == QStringList{QStringLiteral("C1|S1|N1")}, 5000);
}

// The board's rows of a filter made afresh over the same board with the same text, switches and sort:
// what the agent should see after any run of changes.
std::vector<int> freshLook(const BoardFilter &live, StringGridModel *model, int sortColumn)
{
    BoardFilter fresh(model);
    fresh.setSearchText(live.searchText());
    for (int group = 0; group < BoardFilter::StateGroupCount; ++group)
        fresh.setStateShown(group, live.stateShown(group));
    fresh.sort(sortColumn, live.sortOrder());
    return rowsShownBy(fresh);
}

// The same rows sorted the plain way: a stable sort of the board's order by the column's bytes, or by its
// number (amounts; minutes by the requested time they count from), the unreadable ones first.
std::vector<int> plainSort(std::vector<int> rows, const StringGridModel *model, int col, Qt::SortOrder order)
{
    const auto number = [model, col](int row) -> qint64 {
        if (col == OrderBoard::ColMinutes) {
            const std::optional<qint64> requested = OrderBoard::requestedTime(model, row + 1);
            return requested ? -*requested : std::numeric_limits<qint64>::min();
        }
        bool ok = false;
        const qint64 value = model->cellUtf8(col, row + 1).toByteArray().toLongLong(&ok);
        return ok ? value : std::numeric_limits<qint64>::min();
    };
    const auto less = [&](int a, int b) {
        if (col == OrderBoard::ColAmount || col == OrderBoard::ColMinutes)
            return number(a) < number(b);
        return model->cellUtf8(col, a + 1).toByteArray() < model->cellUtf8(col, b + 1).toByteArray();
    };
    if (order == Qt::AscendingOrder)
        std::stable_sort(rows.begin(), rows.end(), less);
    else
        std::stable_sort(rows.begin(), rows.end(), [&less](int a, int b) { return less(b, a); });
    return rows;
}

// 500 seeded random changes of a board of 120 orders under the filter and the sort; after each, the rows
// shown are compared with a filter made afresh and with a plain stable sort. `inTurns`: every new order is
// made over several turns, fifty keys a turn, and the event loop runs a little between the changes, so
// that changes land while an order is on its way (its keys half copied, or being sorted); the rows shown
// meanwhile must be the right ones, and their order right once it is ready.
void BoardViewTest::followEveryChange(bool inTurns)
{
    BoardFilter &live = *view->filter();
    if (inTurns)
        live.setOrderInTurns(1, 50);
    QAbstractItemModelTester tester(&live, QAbstractItemModelTester::FailureReportingMode::Fatal);
    StringGridModel *model = grid->gridModel();
    std::mt19937 random(inTurns ? 20270103 : 20261216);
    const auto pick = [&random](const auto &list) {
        return list[random() % std::size(list)];
    };
    // Texts that share long beginnings, end where others go on, repeat, or are empty; numbers that are
    // not numbers.
    const QString shops[] = {
        "행복치킨", "행복치킨 1호점", "행복치킨 10호점", "행복치킨 1호", "피자나라 강남점", "", "A", "AB"};
    const QString streets[] = {"서울특별시 강남구 테헤란로", "서울특별시 강남구 테헤란로 1",
                               "서울특별시 서초구 반포대로", "부산광역시"};
    const QString houses[] = {"1", "12", "123", ""};
    const QString telephones[] = {"010-1234-5678", "010-5555-0001", "02-333-4444", ""};
    const QString states[] = {"1", "2", "3", "4", "5", ""};
    const QString amounts[] = {"18000", "9000", "", "abc", "-5", "120000", "18000"};
    const QString texts[] = {"", "행복", "치킨 1", "010", "5555", "반포", "없는가게", "1"};
    const int sortColumns[] = {-1,
                               OrderBoard::ColShopName,
                               OrderBoard::ColAmount,
                               OrderBoard::ColMinutes,
                               OrderBoard::ColAddress,
                               OrderBoard::ColOrderNo,
                               OrderBoard::ColState,
                               OrderBoard::ColCustomerTel};
    int made = 0;
    const auto makeOrder = [&](int id) {
        Order o = order(QStringLiteral("S%1").arg(id), QStringLiteral("N%1").arg(id), pick(states));
        o.companyName = pick(shops);
        o.endAddr1 = pick(streets);
        o.endAddr2 = pick(houses);
        o.endTel = pick(telephones);
        o.amount = pick(amounts);
        o.arriveTime = kNow.addSecs(60 * int(random() % 240) - 7200 + int(random() % 60))
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return o;
    };
    std::vector<int> onBoard;
    std::vector<Order> first;
    for (; made < 120; ++made) {
        first.push_back(makeOrder(made));
        onBoard.push_back(made);
    }
    load(first);
    const auto ordered = [&live] {
        return QTest::qWaitFor([&live] { return !live.ordering(); }, 5000);
    };

    QHeaderView *header = grid->horizontalHeader();
    for (int step = 0; step < 500; ++step) {
        const int what = int(random() % 9);
        QString did;
        if (what == 0 && !onBoard.empty()) {
            const int id = onBoard[random() % onBoard.size()];
            const Order o = makeOrder(id);
            did = QStringLiteral("refresh %1").arg(id);
            board->writeOneOrderReply(QByteArray::fromStdString(boardtest::rowsReply({o})),
                                      {QString(), o.companyId, o.orderNo}, now);
        } else if (what == 1) {
            const Order o = makeOrder(made);
            onBoard.push_back(made++);
            did = QStringLiteral("new ") + o.orderNo;
            board->writeOneOrderReply(QByteArray::fromStdString(boardtest::rowsReply({o})),
                                      {QString(), o.companyId, o.orderNo}, now);
        } else if (what == 2 && onBoard.size() > 1) {
            const size_t at = random() % onBoard.size();
            const int id = onBoard[at];
            onBoard.erase(onBoard.begin() + static_cast<std::ptrdiff_t>(at));
            did = QStringLiteral("gone %1").arg(id);
            board->writeOneOrderReply(
                QByteArray::fromStdString(boardtest::reply("1", "0")),
                {QString(), QStringLiteral("S%1").arg(id), QStringLiteral("N%1").arg(id)}, now);
        } else if (what == 3) {
            did = QStringLiteral("text ") + pick(texts);
            view->filterLine()->setText(did.mid(5));
        } else if (what == 4) {
            const int group = int(random() % BoardFilter::StateGroupCount);
            did = QStringLiteral("switch %1").arg(group);
            view->stateSwitch(group)->toggle();
        } else if (what == 5) {
            // The order the agent stands on stays under the cursor whatever the sort.
            const int col = pick(sortColumns);
            const Qt::SortOrder order = random() % 2 ? Qt::AscendingOrder : Qt::DescendingOrder;
            did = QStringLiteral("sort %1 %2").arg(col).arg(order);
            const int rows = grid->model()->rowCount();
            QString current;
            if (rows > 0) {
                grid->setCurrentIndex(grid->model()->index(int(random() % rows), OrderBoard::ColShopName));
                current = grid->cell(OrderBoard::ColOrderNo, grid->selectedRow());
            }
            header->setSortIndicator(col, order);
            ASSERT_TRUE(!inTurns || ordered());
            if (!current.isEmpty()) {
                ASSERT_EQ(grid->cell(OrderBoard::ColOrderNo, grid->selectedRow()), current)
                    << did.toStdString();
            }
        } else if (what == 6) {
            did = QStringLiteral("minute");
            now = now.addSecs(60);
            board->VrClock1MinutesChanged();
        } else if (what == 7) {
            // Many rows rewritten in place and told in one notice, as the board's block writes do.
            did = QStringLiteral("block");
            const int rows = model->gridRowCount() - 1;
            model->blockSignals(true);
            for (int n = 0; n < 40; ++n) {
                const int row = 1 + int(random() % rows);
                model->setCellUtf8(OrderBoard::ColShopName, row, pick(shops).toUtf8());
                model->setCellUtf8(OrderBoard::ColAmount, row, pick(amounts).toUtf8());
                model->setCellUtf8(OrderBoard::ColStateCode, row, pick(states).toUtf8());
            }
            model->blockSignals(false);
            emit model->dataChanged(model->index(0, 0), model->index(rows - 1, OrderBoard::ColumnCount - 1),
                                    {Qt::DisplayRole});
        } else {
            did = QStringLiteral("whole");
            std::vector<Order> orders;
            for (const int id : onBoard)
                orders.push_back(makeOrder(id));
            load(orders);
        }
        const std::string at = "step " + std::to_string(step) + ": " + did.toStdString();
        if (inTurns) {
            // Nothing, the order's next turn alone (it copies fifty keys: its sorted rows, which come
            // back through the event loop, stay away), or a round of the event loop.
            const int turn = int(random() % 4);
            if (turn == 1 || turn == 2)
                orderingTurn(live);
            else if (turn == 3)
                QCoreApplication::processEvents();
            if (live.ordering()) {
                std::vector<int> during = shownRows();
                std::sort(during.begin(), during.end());
                ASSERT_EQ(during, freshLook(live, model, -1))
                    << at << " (the rows while an order is on its way)";
                if (random() % 3)
                    continue;
                ASSERT_TRUE(ordered()) << at;
            }
        }
        ASSERT_EQ(shownRows(), freshLook(live, model, live.sortColumn())) << at;
        if (live.sortColumn() >= 0) {
            ASSERT_EQ(shownRows(),
                      plainSort(freshLook(live, model, -1), model, live.sortColumn(), live.sortOrder()))
                << at;
        }
    }
}

TEST_F(BoardViewTest, TheShownRowsFollowEveryChangeOfTheBoardAsAFreshLookWouldShowThem)
{
    followEveryChange(false);
}

TEST_F(BoardViewTest, AnOrderMadeOverSeveralTurnsFollowsTheChangesThatLandOnItsWay)
{
    followEveryChange(true);
}

TEST_F(BoardViewTest, RowsThatComeGoOrChangeWhileAnOrderIsOnItsWayTakeTheirPlaces)
{
    BoardFilter &live = *view->filter();
    StringGridModel *model = grid->gridModel();
    const auto shopOrder = [](int id) {
        Order o = order(QStringLiteral("S%1").arg(id), QStringLiteral("N%1").arg(id));
        // Shops in an order of their own, some alike.
        o.companyName = QStringLiteral("가게 %1").arg((id * 37) % 50, 2, 10, QLatin1Char('0'));
        return o;
    };
    const auto write = [&](const Order &o) {
        board->writeOneOrderReply(QByteArray::fromStdString(boardtest::rowsReply({o})),
                                  {QString(), o.companyId, o.orderNo}, now);
    };
    const auto gone = [&](int id) {
        board->writeOneOrderReply(QByteArray::fromStdString(boardtest::reply("1", "0")),
                                  {QString(), QStringLiteral("S%1").arg(id), QStringLiteral("N%1").arg(id)},
                                  now);
    };
    struct Case
    {
        const char *name;
        int keysPerTurn;
    };
    // Fifty keys a turn: one turn leaves the keys half copied. A thousand: one turn copies them all and
    // hands them to the worker.
    for (const Case &c : {Case{"keys half copied", 50}, Case{"keys being sorted", 1000}}) {
        SCOPED_TRACE(c.name);
        std::vector<Order> orders;
        for (int id = 0; id < 120; ++id)
            orders.push_back(shopOrder(id));
        load(orders);
        live.sort(-1);
        live.setOrderInTurns(1, c.keysPerTurn);
        live.sort(OrderBoard::ColShopName, Qt::AscendingOrder);
        ASSERT_TRUE(live.ordering());
        orderingTurn(live);
        ASSERT_TRUE(live.ordering());
        // New orders at the top, orders gone above and below the keys copied so far, keys changed in
        // rows copied and not yet copied, and one row hidden by the filter meanwhile.
        write(shopOrder(500));
        write(shopOrder(501));
        gone(3);
        gone(100);
        Order renamed = shopOrder(10);
        renamed.companyName = QStringLiteral("가게 99");
        write(renamed);
        renamed = shopOrder(90);
        renamed.companyName = QStringLiteral("가게");
        write(renamed);
        Order hidden = shopOrder(20);
        hidden.state = QStringLiteral("2");
        write(hidden);
        view->stateSwitch(BoardFilter::RiderAssigned)->setChecked(false);
        ASSERT_TRUE(live.ordering());
        std::vector<int> during = shownRows();
        std::sort(during.begin(), during.end());
        EXPECT_EQ(during, freshLook(live, model, -1)) << "the rows shown while the order is on its way";

        ASSERT_EVENTUALLY(!live.ordering(), 5000);
        EXPECT_EQ(shownRows(), freshLook(live, model, OrderBoard::ColShopName));
        EXPECT_EQ(shownRows(),
                  plainSort(freshLook(live, model, -1), model, OrderBoard::ColShopName, Qt::AscendingOrder));
        view->stateSwitch(BoardFilter::RiderAssigned)->setChecked(true);
    }
}

TEST_F(BoardViewTest, ADoubleClickOpensTheOrderUnderItsSecondPressEvenWhenTheBoardMovesBeforeItIsTold)
{
    load(fourOrders());
    const QPoint second = cellCentre(1); // N2
    // The board moves between the second press and the double click: the order pressed is opened.
    mouse(QEvent::MouseButtonPress, second, 1000);
    mouse(QEvent::MouseButtonRelease, second, 1050);
    mouse(QEvent::MouseButtonPress, second, 1150);
    board->writeOneOrderReply(QByteArray::fromStdString(boardtest::rowsReply({order("S9", "N9")})),
                              {QString(), QStringLiteral("S9"), QStringLiteral("N9")}, now);
    ASSERT_EQ(shown().first(), QStringLiteral("N9"));
    mouse(QEvent::MouseButtonDblClick, second, 1150);
    mouse(QEvent::MouseButtonRelease, second, 1200);
    EXPECT_EVENTUALLY(!opened.isEmpty(), 5000);
    EXPECT_EQ(opened, QStringList{QStringLiteral("C1|S2|N2")});

    // The board moves between the two clicks: the second press is on N1 now, and N1 is opened.
    opened.clear();
    mouse(QEvent::MouseButtonPress, second, 90000);
    mouse(QEvent::MouseButtonRelease, second, 90050);
    board->writeOneOrderReply(QByteArray::fromStdString(boardtest::rowsReply({order("S8", "N8")})),
                              {QString(), QStringLiteral("S8"), QStringLiteral("N8")}, now);
    ASSERT_EQ(shown().first(), QStringLiteral("N8"));
    mouse(QEvent::MouseButtonPress, second, 90150);
    mouse(QEvent::MouseButtonDblClick, second, 90150);
    mouse(QEvent::MouseButtonRelease, second, 90200);
    EXPECT_EVENTUALLY(!opened.isEmpty(), 5000);
    EXPECT_EQ(opened, QStringList{QStringLiteral("C1|S9|N9")});

    // A window system that sends the double click in place of its second press: the order under it.
    opened.clear();
    mouse(QEvent::MouseButtonPress, cellCentre(4), 190000);
    mouse(QEvent::MouseButtonRelease, cellCentre(4), 190050);
    mouse(QEvent::MouseButtonDblClick, second, 190150);
    mouse(QEvent::MouseButtonRelease, second, 190200);
    EXPECT_EVENTUALLY(!opened.isEmpty(), 5000);
    EXPECT_EQ(opened, QStringList{QStringLiteral("C1|S9|N9")});
}

TEST_F(BoardViewTest, AClickThenADoubleClickOnAnotherOrderWithinTheIntervalOpensTheOther)
{
    load(fourOrders());
    // Through the window system's own events, as a mouse gives them: the window tells the double
    // click from the times and places of the presses.
    QWindow *handle = window.windowHandle();
    ASSERT_TRUE(handle);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto send = [&](QEvent::Type type, int viewRow, int at) {
        const QPointF local = grid->viewport()->mapTo(&window, cellCentre(viewRow));
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        qt_handleMouseEvent(handle, local, handle->mapToGlobal(local), held, Qt::LeftButton, type,
                            Qt::NoModifier, at);
        qApp->processEvents();
    };
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    ASSERT_GE(interval, 200);
    // Clear of any press an earlier test left in the window system's memory.
    const int t = QTest::lastMouseTimestamp + 10 * interval;
    QTest::lastMouseTimestamp = t + 10 * interval;
    send(QEvent::MouseButtonPress, 0, t); // N1
    send(QEvent::MouseButtonRelease, 0, t + 20);
    send(QEvent::MouseButtonPress, 2, t + 60); // N3, within the interval of the first click
    send(QEvent::MouseButtonRelease, 2, t + 80);
    send(QEvent::MouseButtonPress, 2, t + 120);
    send(QEvent::MouseButtonRelease, 2, t + 140);
    EXPECT_EVENTUALLY(!opened.isEmpty(), 5000);
    EXPECT_EQ(opened, QStringList{QStringLiteral("C1|S3|N3")});
}

TEST_F(BoardViewTest, TheCountsPerStateAndTheLateOnes)
{
    std::vector<Order> orders = fourOrders();
    orders[0].arriveTime = QStringLiteral("2024-03-05 14:00:00"); // late already
    // Payment in progress has no switch of its own but counts all the same.
    orders.push_back(order(QStringLiteral("S5"), QStringLiteral("N5"), QStringLiteral("4")));
    orders.push_back(order(QStringLiteral("S6"), QStringLiteral("N6"), QStringLiteral("4")));
    load(orders);
    EXPECT_EVENTUALLY(view->counts().late == 1, 5000);
    const BoardView::Counts counts = view->counts();
    EXPECT_EQ(counts.perGroup, (std::array<int, 4>{1, 1, 1, 1}));
    EXPECT_EQ(counts.paying, 2);
    EXPECT_EQ(BoardView::countsText(counts),
              QStringLiteral("접수 1 · 배달지시 1 · 기사배정 1 · 상품픽업 1 · 결제진행 2 · 늦음 1"));
}

TEST_F(BoardViewTest, ACountOverSeveralTurnsEndsWithTheBoardAsItIsThen)
{
    // A board larger than one turn's share is counted over several turns. An order that changes after the
    // first share counted it is counted again: the counts that stay are those of the board as it ends.
    const int rows = BoardView::kCountRowsPerTurn + 10;
    std::vector<Order> orders;
    orders.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i)
        orders.push_back(
            order(QStringLiteral("S%1").arg(i), QStringLiteral("N%1").arg(i), QStringLiteral("1")));
    load(orders);
    // Runs after the count's first share, which the load asked for before it.
    bool changed = false;
    QTimer::singleShot(0, &window, [&] {
        Order picked = orders[4];
        picked.state = QStringLiteral("3");
        board->writeOneOrderReply(QByteArray::fromStdString(boardtest::rowsReply({picked})),
                                  {QString(), picked.companyId, picked.orderNo}, now);
        changed = true;
    });
    const std::array<int, 4> expected{0, rows - 1, 0, 1};
    EXPECT_EVENTUALLY(changed && view->counts().perGroup == expected, 20000);
    EXPECT_EQ(grid->cell(OrderBoard::ColStateCode, 5), QStringLiteral("3"));
    EXPECT_EQ(view->counts().late, 0);
}

TEST_F(BoardViewTest, AnOrderTurningLateFlashesOnceAndTheSoundPlaysAtMostOnceInTenSeconds)
{
    std::vector<Order> orders = fourOrders();
    orders[0].arriveTime = QStringLiteral("2024-03-05 14:31:00");
    orders[1].arriveTime = QStringLiteral("2024-03-05 14:31:00");
    orders[2].arriveTime = QStringLiteral("2024-03-05 14:31:05");
    orders[3].arriveTime = QStringLiteral("2024-03-05 14:31:20");
    orders[3].companyName = QStringLiteral("국수집");
    load(orders);
    view->minutePassed();
    EXPECT_EQ(sounds, 0) << "nothing is late yet";

    struct Step
    {
        int atSeconds; // after 14:31:00
        int soundsAfter;
        QStringList lateAfter;
    };
    // Two together: one sound. Five seconds later another: no sound, but it is counted. Twenty seconds
    // after the first: a sound again. A pass with nothing new: nothing.
    const Step steps[] = {
        {1, 1, {"N1", "N2"}},
        {6, 1, {"N1", "N2", "N3"}},
        {21, 2, {"N1", "N2", "N3", "N4"}},
        {40, 2, {"N1", "N2", "N3", "N4"}},
    };
    for (const Step &s : steps) {
        now = QDateTime(QDate(2024, 3, 5), QTime(14, 31, 0)).addSecs(s.atSeconds);
        board->VrClock1MinutesChanged();
        view->minutePassed();
        EXPECT_EQ(sounds, s.soundsAfter) << s.atSeconds;
        EXPECT_EQ(view->soundsPlayed(), s.soundsAfter);
        QStringList late;
        for (const char *n : {"N1", "N2", "N3", "N4"}) {
            const QString no = QString::fromLatin1(n);
            if (view->wasAnnouncedLate({QStringLiteral("C1"), QStringLiteral("S") + no.mid(1), no}))
                late << no;
        }
        EXPECT_EQ(late, s.lateAfter) << s.atSeconds;
    }
}

TEST_F(BoardViewTest, TheLateRowFlashesInItsOwnRowWhateverTheSortAndMuteKeepsItSilent)
{
    std::vector<Order> orders = fourOrders();
    orders[2].arriveTime = QStringLiteral("2024-03-05 14:31:00");
    load(orders);
    view->minutePassed();
    clickHeader(OrderBoard::ColAmount); // N2, N1, N4, N3
    view->setMuted(true);
    now = kNow.addSecs(90);
    board->VrClock1MinutesChanged();
    view->minutePassed();
    EXPECT_EQ(sounds, 0);
    EXPECT_TRUE(view->wasAnnouncedLate({QStringLiteral("C1"), QStringLiteral("S3"), QStringLiteral("N3")}));
    ASSERT_TRUE(view->isFlashing());
    const QAbstractItemModel *shownModel = grid->model();
    EXPECT_EQ(shownModel->index(3, 0).data(Qt::BackgroundRole).value<QColor>(), BoardFilter::flashColor());
    EXPECT_NE(shownModel->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), BoardFilter::flashColor());
    // Once: the flash ends by itself and the row has its state colour back.
    EXPECT_EVENTUALLY(!view->isFlashing(), 5000);
    EXPECT_EQ(shownModel->index(3, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
}

TEST(DeskPrefsTest, AMissingOrBrokenFileGivesTheDefaultsAndAWrittenValueReadsBack)
{
    QTemporaryDir dir;
    AppPaths::setProgramDirForTesting(dir.path());
    EXPECT_TRUE(DeskPrefs::flag(QStringLiteral("late_sound_muted"), false) == false);
    struct Case
    {
        QByteArray file;
        bool expected;
    };
    const Case cases[] = {
        {"late_sound_muted=1\n", true},
        {"late_sound_muted = true\r\n", true},
        {"late_sound_muted=0\n", false},
        {"late_sound_muted=maybe\n", false},
        {"\xff\xfe garbage without an equals sign", false},
        {QByteArray(100 * 1024, 'x'), false},
    };
    for (const Case &c : cases) {
        QFile file(DeskPrefs::path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        file.close();
        EXPECT_EQ(DeskPrefs::flag(QStringLiteral("late_sound_muted"), false), c.expected)
            << c.file.left(30).data();
    }
    QFile::remove(DeskPrefs::path());
    ASSERT_TRUE(DeskPrefs::setValue(QStringLiteral("other"), QStringLiteral("kept")));
    ASSERT_TRUE(DeskPrefs::setFlag(QStringLiteral("late_sound_muted"), true));
    EXPECT_TRUE(DeskPrefs::flag(QStringLiteral("late_sound_muted"), false));
    EXPECT_EQ(DeskPrefs::value(QStringLiteral("other")), QStringLiteral("kept"));
    AppPaths::setProgramDirForTesting(QString());
}

} // namespace
