// The order board at the size of a busy centre, 10,000 orders in progress, on a shown grid:
// - a whole load, from the reply's bytes to the filled grid (goal: well under 100 ms);
// - a one-order refresh of the order in the last row, the longest search (goal: well under 16 ms);
// - a new order put at the top and taken off again (goal: each well under 16 ms);
// - one minute event over every row (goal: well under 16 ms);
// - for scale beside the whole load: the reading of its reply alone, no rows made, and a bare simdjson
//   parse of the same bytes.

#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "platform/AppClock.h"
#include "service/OrderReply.h"
#include "service/WebPost.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <memory>

namespace {

constexpr int kOrders = 10000;
const QDateTime kStart(QDate(2024, 3, 5), QTime(14, 30, 0));

QDateTime g_now = kStart;

QJsonObject orderJson(int i, const QString &state)
{
    const QDateTime arrive = kStart.addSecs(60 * (i % 240) - 3600);
    return QJsonObject{
        {"state2", state},
        {"company_name", QStringLiteral("행복치킨 %1호점").arg(i % 300)},
        {"company_code", QStringLiteral("S-%1").arg(i % 300)},
        {"company_part", QStringLiteral("치킨")},
        {"start_tel", QStringLiteral("02-555-%1").arg(i % 10000, 4, 10, QLatin1Char('0'))},
        {"regdate", arrive.addSecs(-1800).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {"arrive_time", arrive.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {"pickup_time",
         i % 3 ? QString() : arrive.addSecs(-600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {"end_tel", QStringLiteral("010-%1-5678").arg(i % 10000, 4, 10, QLatin1Char('0'))},
        {"end_ansim_tel", QStringLiteral("050-7000-%1").arg(i % 10000, 4, 10, QLatin1Char('0'))},
        {"end_addr1", QStringLiteral("서울특별시 강남구 테헤란로")},
        {"end_addr2", QString::number(100 + i % 400)},
        {"end_addr3", QStringLiteral("%1층").arg(1 + i % 20)},
        {"center_id", QStringLiteral("C%1").arg(i % 7)},
        {"company_id", QStringLiteral("K%1").arg(i % 300)},
        {"som_no", QStringLiteral("2403051%1").arg(i, 5, 10, QLatin1Char('0'))},
        {"amount", QString::number(12000 + (i % 50) * 500)},
        {"payment_type", QStringLiteral("0%1").arg(1 + i % 3)},
    };
}

QByteArray replyBytes(const QJsonArray &rows, const QString &records)
{
    const QJsonObject reply{{"results", "1"}, {"records", records}, {"returnmsg", "OK"}, {"rows", rows}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

QByteArray wholeBoardReply()
{
    QJsonArray rows;
    for (int i = 0; i < kOrders; ++i)
        rows.append(orderJson(i, QString::number(1 + i % 4)));
    return replyBytes(rows, QString::number(kOrders));
}

// A main-window-sized board with its grid on screen, as the agent has it.
struct Board
{
    Board()
    {
        grid.resize(1400, 700);
        grid.show();
        board.writeWholeBoardReply(wholeBoardReply(), g_now);
        QApplication::processEvents();
    }

    StringGrid grid;
    TWebPost post;
    PostQueue queue{&post};
    OrderBoard board{&grid, &queue};
};

void BM_WholeLoad(benchmark::State &state)
{
    Board b;
    const QByteArray reply = wholeBoardReply();
    for (auto _ : state)
        b.board.writeWholeBoardReply(reply, g_now);
    state.counters["rows"] = b.grid.rowCount() - 1;
}
BENCHMARK(BM_WholeLoad)->Unit(benchmark::kMillisecond);

void BM_WholeLoadReplyAlone(benchmark::State &state)
{
    // The members the board reads.
    const QList<QByteArray> members{"state2",      "company_name", "company_code",  "start_tel",  "regdate",
                                    "arrive_time", "end_tel",      "end_ansim_tel", "end_addr1",  "end_addr2",
                                    "end_addr3",   "company_part", "center_id",     "company_id", "som_no",
                                    "pickup_time", "amount",       "payment_type"};
    const QByteArray reply = wholeBoardReply();
    for (auto _ : state) {
        qsizetype seen = 0;
        const std::optional<bool> read = OrderReply::streamRows(
            reply, members, [&seen](int, const QByteArrayView *texts) { seen += texts[0].size(); });
        if (!read || !*read)
            state.SkipWithError("the reply was not read in one pass");
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_WholeLoadReplyAlone)->Unit(benchmark::kMillisecond);

void BM_WholeLoadBareSimdjson(benchmark::State &state)
{
    const QByteArray reply = wholeBoardReply();
    const simdjson::padded_string padded(reply.constData(), size_t(reply.size()));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS)
            state.SkipWithError("simdjson could not parse the reply");
        benchmark::DoNotOptimize(root);
    }
}
BENCHMARK(BM_WholeLoadBareSimdjson)->Unit(benchmark::kMillisecond);

void BM_OneOrderRefreshLastRow(benchmark::State &state)
{
    Board b;
    const int last = kOrders - 1;
    const QJsonObject target = orderJson(last, QStringLiteral("1"));
    const QString K = target.value("company_id").toString();
    const QString N = target.value("som_no").toString();
    // The state flips every time, so every refresh really changes the row.
    const QByteArray toState2 = replyBytes(QJsonArray{orderJson(last, QStringLiteral("2"))}, "1");
    const QByteArray toState3 = replyBytes(QJsonArray{orderJson(last, QStringLiteral("3"))}, "1");
    bool flip = false;
    for (auto _ : state) {
        b.board.writeOneOrderReply(flip ? toState2 : toState3, OrderKey{QString(), K, N}, g_now);
        flip = !flip;
    }
    if (b.grid.cell(OrderBoard::ColCompanyId, kOrders) != K)
        state.SkipWithError("the refresh did not find the last row");
}
BENCHMARK(BM_OneOrderRefreshLastRow)->Unit(benchmark::kMillisecond);

void BM_NewOrderOnTopThenGone(benchmark::State &state)
{
    Board b;
    const QJsonObject fresh = orderJson(kOrders + 1, QStringLiteral("1"));
    const QString K = fresh.value("company_id").toString() + QStringLiteral("-new");
    QJsonObject renamed = fresh;
    renamed["company_id"] = K;
    const QString N = fresh.value("som_no").toString();
    const QByteArray added = replyBytes(QJsonArray{renamed}, "1");
    const QByteArray gone = replyBytes(QJsonArray{}, "0");
    for (auto _ : state) {
        b.board.writeOneOrderReply(added, OrderKey{QString(), K, N}, g_now);
        b.board.writeOneOrderReply(gone, OrderKey{QString(), K, N}, g_now);
    }
    if (b.grid.rowCount() != kOrders + 1)
        state.SkipWithError("the board did not keep its size");
}
BENCHMARK(BM_NewOrderOnTopThenGone)->Unit(benchmark::kMillisecond);

void BM_MinutePass(benchmark::State &state)
{
    Board b;
    for (auto _ : state) {
        // A new minute each time, so every row's count changes.
        g_now = g_now.addSecs(60);
        b.board.VrClock1MinutesChanged();
    }
    g_now = kStart;
}
BENCHMARK(BM_MinutePass)->Unit(benchmark::kMillisecond);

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
    return 0;
}
