// The board as the agent filters and sorts it, at 50,000 orders in progress, on a shown grid:
// - one keystroke in the filter line (the text grows by one character, then the next keystroke clears it);
// - a header click that sorts by each column in turn, then the click that gives the board's own order back;
//   a board of this size is put in order over several turns, the keys sorted on a worker, so the time is
//   the wall clock's until the order is shown and painted (the window's turns in it, each well under a
//   millisecond at this size, are the stall probe's to measure);
// - the minute pass with a filter on and the rows sorted by the minutes (the board's pass and the late
//   pass after it), and beside it the same pass with neither.
// Each is one step on the window's thread, laid out and painted before the clock stops.
// Goal: each under 16 ms.

#include "board/BoardFilter.h"
#include "board/BoardView.h"
#include "board/OrderBoard.h"
#include "platform/AppClock.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kOrders = 50000;
const QDateTime kStart(QDate(2024, 3, 5), QTime(14, 30, 0));
QDateTime g_now = kStart;

QJsonObject orderJson(int i)
{
    const QDateTime arrive = kStart.addSecs(60 * (i % 240) - 3600);
    return QJsonObject{
        {"state2", QString::number(1 + i % 4)},
        {"company_name", QStringLiteral("행복치킨 %1호점").arg(i % 300)},
        {"company_code", QStringLiteral("S-%1").arg(i % 300)},
        {"company_part", QStringLiteral("치킨")},
        {"start_tel", QStringLiteral("02-555-%1").arg(i % 10000, 4, 10, QLatin1Char('0'))},
        {"regdate", arrive.addSecs(-1800).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {"arrive_time", arrive.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {"pickup_time", QString()},
        {"end_tel", QStringLiteral("010-%1-%2")
                        .arg(i % 9973, 4, 10, QLatin1Char('0'))
                        .arg(i % 7919, 4, 10, QLatin1Char('0'))},
        {"end_ansim_tel", QStringLiteral("050-7000-%1").arg(i % 10000, 4, 10, QLatin1Char('0'))},
        {"end_addr1",
         i % 2 ? QStringLiteral("서울특별시 강남구 테헤란로") : QStringLiteral("서울특별시 서초구 반포대로")},
        {"end_addr2", QString::number(100 + i % 400)},
        {"end_addr3", QStringLiteral("%1층").arg(1 + i % 20)},
        {"center_id", QStringLiteral("C%1").arg(i % 7)},
        {"company_id", QStringLiteral("K%1").arg(i % 300)},
        {"som_no", QStringLiteral("2403051%1").arg(i, 5, 10, QLatin1Char('0'))},
        {"amount", QString::number(12000 + (i % 50) * 500)},
        {"payment_type", QStringLiteral("0%1").arg(1 + i % 3)},
    };
}

QByteArray wholeBoardReply()
{
    QJsonArray rows;
    for (int i = 0; i < kOrders; ++i)
        rows.append(orderJson(i));
    const QJsonObject reply{
        {"results", "1"}, {"records", QString::number(kOrders)}, {"returnmsg", "OK"}, {"rows", rows}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// The board's band of the main window: the filter bar over the grid.
struct Board
{
    Board()
    {
        window.resize(1264, 500);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(view.filterBar());
        layout->addWidget(&grid);
        window.show();
        board.writeWholeBoardReply(wholeBoardReply(), g_now);
        settle();
    }
    // What the window does before the agent sees the result: an order made over several turns, layout and
    // paint.
    void settle()
    {
        if (view.filter()->ordering()) {
            // Waiting without turning the loop idle. The timer wakes the wait should the order never
            // come, and the deadline ends it.
            QTimer wake;
            wake.start(100);
            QElapsedTimer waited;
            waited.start();
            while (view.filter()->ordering() && waited.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QCoreApplication::sendPostedEvents();
        grid.viewport()->repaint();
    }
    QWidget window;
    StringGrid grid{&window};
    OrderBoard board{&grid, nullptr};
    BoardView view{&board, &window};
};

std::unique_ptr<Board> g_board;

// One board for every case: filling 50,000 orders is no part of any of them.
Board &shared()
{
    if (!g_board)
        g_board = std::make_unique<Board>();
    return *g_board;
}

void BM_FilterKeystroke(benchmark::State &state)
{
    Board &b = shared();
    QLineEdit *line = b.view.filterLine();
    // A telephone typed digit by digit: each keystroke narrows the board further.
    const QString typed = QStringLiteral("0101234");
    int at = 0;
    for (auto _ : state) {
        if (at == typed.size()) {
            state.PauseTiming();
            line->clear();
            b.settle();
            at = 0;
            state.ResumeTiming();
        }
        line->setText(typed.left(++at));
        b.settle();
    }
    state.counters["rows_shown"] = b.grid.model()->rowCount();
    line->clear();
    b.settle();
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);

void BM_SortByColumn(benchmark::State &state)
{
    Board &b = shared();
    const int col = int(state.range(0));
    QHeaderView *header = b.grid.horizontalHeader();
    bool ascending = true;
    for (auto _ : state) {
        header->setSortIndicator(col, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        b.settle();
        ascending = !ascending;
    }
    header->setSortIndicator(-1, Qt::AscendingOrder);
    b.settle();
}
BENCHMARK(BM_SortByColumn)
    ->DenseRange(0, OrderBoard::ColumnCount - 1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_BackToTheBoardsOrder(benchmark::State &state)
{
    Board &b = shared();
    QHeaderView *header = b.grid.horizontalHeader();
    for (auto _ : state) {
        state.PauseTiming();
        header->setSortIndicator(OrderBoard::ColShopName, Qt::DescendingOrder);
        b.settle();
        state.ResumeTiming();
        header->setSortIndicator(-1, Qt::AscendingOrder);
        b.settle();
    }
}
BENCHMARK(BM_BackToTheBoardsOrder)->Unit(benchmark::kMillisecond);

// Beside it the same pass with neither filter nor sort, as most of the shift runs.
void BM_MinutePassPlain(benchmark::State &state)
{
    Board &b = shared();
    for (auto _ : state) {
        g_now = g_now.addSecs(60);
        b.board.VrClock1MinutesChanged();
        b.view.minutePassed();
        b.settle();
    }
}
BENCHMARK(BM_MinutePassPlain)->Unit(benchmark::kMillisecond);

void BM_MinutePassWithFilter(benchmark::State &state)
{
    Board &b = shared();
    b.view.filterLine()->setText(QStringLiteral("반포"));
    b.grid.horizontalHeader()->setSortIndicator(OrderBoard::ColMinutes, Qt::AscendingOrder);
    b.settle();
    for (auto _ : state) {
        g_now = g_now.addSecs(60);
        b.board.VrClock1MinutesChanged();
        b.view.minutePassed();
        b.settle();
    }
    state.counters["rows_shown"] = b.grid.model()->rowCount();
    b.view.filterLine()->clear();
    b.grid.horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    b.settle();
}
BENCHMARK(BM_MinutePassWithFilter)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppClock::setSourceForTesting([] { return g_now; });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_board.reset();
    return 0;
}
