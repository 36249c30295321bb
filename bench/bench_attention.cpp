// What the order after the call costs the window:
// - the shops' delivery-time quotes from a "completelist" of 1,000 rows (read on a worker; goal: under
//   2 ms all the same);
// - one review of the attention list over a board of 50,000 orders in progress, read a share per turn
//   of the event loop: the longest turn (goal: under 2 ms) and the whole review from its call to its rows
//   in place.

#include "board/OrderBoard.h"
#include "orders/AttentionList.h"
#include "orders/CompletedSearch.h"
#include "orders/DeliveryQuotes.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int kOrders = 50000;
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 30, 0));

QJsonObject orderJson(int i)
{
    const QDateTime arrive = kNow.addSecs(60 * (i % 240) - 3600);
    return QJsonObject{
        {"state2", QString::number(1 + i % 4)},
        {"company_name", QStringLiteral("행복치킨 %1호점").arg(i % 300)},
        {"company_code", QStringLiteral("S-%1").arg(i % 300)},
        {"company_part", QStringLiteral("치킨")},
        {"start_tel", QStringLiteral("02-555-0101")},
        {"regdate", arrive.addSecs(-1800).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {"arrive_time", arrive.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {"pickup_time", QString()},
        {"end_tel",
         QStringLiteral("010-%1-%2").arg(i / 10000 + 1000).arg(i % 10000, 4, 10, QLatin1Char('0'))},
        {"end_ansim_tel", QStringLiteral("050-7000-1234")},
        {"end_addr1", QStringLiteral("서울특별시 강남구 테헤란로")},
        {"end_addr2", QString::number(100 + i % 400)},
        {"end_addr3", QStringLiteral("%1동 %2호").arg(i % 90).arg(i)},
        {"center_id", QStringLiteral("C%1").arg(i % 7)},
        {"company_id", QStringLiteral("K%1").arg(i % 300)},
        {"som_no", QStringLiteral("24030%1").arg(i, 7, 10, QLatin1Char('0'))},
        {"amount", QStringLiteral("18000")},
        {"payment_type", QStringLiteral("01")},
    };
}

// A board of 50,000 orders in progress, filled once for every benchmark.
struct BigBoard
{
    BigBoard()
    {
        QJsonArray rows;
        for (int i = 0; i < kOrders; ++i)
            rows.append(orderJson(i));
        const QJsonObject reply{
            {"results", "1"}, {"records", QString::number(kOrders)}, {"returnmsg", "OK"}, {"rows", rows}};
        board.writeWholeBoardReply(QJsonDocument(reply).toJson(QJsonDocument::Compact), kNow);
    }
    StringGrid grid;
    OrderBoard board{&grid, nullptr};
};

BigBoard &bigBoard()
{
    static BigBoard board;
    return board;
}

// Today's 1,000 newest finished orders over 300 shops, one in seven cancelled.
QByteArray finishedReply()
{
    QJsonArray rows;
    for (int i = 0; i < 1000; ++i) {
        QJsonObject row;
        for (const QByteArray &name : CompletedList::Members::names())
            row.insert(QString::fromLatin1(name), QStringLiteral("x"));
        const QDateTime reg = kNow.addSecs(-60 * (i % 600));
        row.insert(QStringLiteral("company_id"), QStringLiteral("K%1").arg(i % 300));
        row.insert(QStringLiteral("state2"), i % 7 == 3 ? QStringLiteral("2") : QStringLiteral("1"));
        row.insert(QStringLiteral("regdate"), reg.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        row.insert(QStringLiteral("complete_time"),
                   reg.addSecs(60 * (20 + i % 50)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        rows.append(row);
    }
    const QJsonObject reply{{"results", "1"}, {"records", "1000"}, {"returnmsg", "OK"}, {"rows", rows}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

void BM_ShopQuotes(benchmark::State &state)
{
    const QByteArray reply = finishedReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(readShopQuotes(reply, kNow.date()));
}
BENCHMARK(BM_ShopQuotes)->Unit(benchmark::kMillisecond);

void BM_AttentionReview(benchmark::State &state)
{
    AttentionList list(bigBoard().grid.gridModel());
    double longestMs = 0;
    int turns = 0;
    QElapsedTimer turn;
    for (auto _ : state) {
        // Reviews come a follow timer or a minute apart: the last one's rows are let go by then.
        state.PauseTiming();
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
        // Each processEvents() is one turn: a turn's follow-up is posted for the next one.
        turn.start();
        list.review(kNow);
        longestMs = std::max(longestMs, turn.nsecsElapsed() / 1e6);
        ++turns;
        while (list.reviewing()) {
            turn.start();
            QCoreApplication::processEvents();
            longestMs = std::max(longestMs, turn.nsecsElapsed() / 1e6);
            ++turns;
        }
    }
    state.counters["rows"] = double(list.rowCount());
    state.counters["longest_turn_ms"] = longestMs;
    state.counters["turns"] = benchmark::Counter(turns, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AttentionReview)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
