// The guard rails' costs:
// - the duplicate check over a board of 50,000 orders, none alike (every row read; goal: under 2 ms);
// - the shops' loads over the same board (goal: under 2 ms);
// - one order-service exchange on loopback with the three indicators on the status bar and without them
//   (goal: no difference beyond the noise), and what the indicators add to one exchange alone.

#include "app/GuardRails.h"
#include "board/BoardGuards.h"
#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "service/WebPost.h"
#include "widgets/HealthIndicator.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStatusBar>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <memory>
#include <thread>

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

void BM_DuplicateCheck(benchmark::State &state)
{
    const StringGridModel &model = *bigBoard().grid.gridModel();
    // Another customer at another address: every row is compared and none is alike.
    const BoardGuards::NewOrder order{QStringLiteral("010-9999-0000"),
                                      QStringLiteral("서울 서초구 서초동 1 2층")};
    for (auto _ : state)
        benchmark::DoNotOptimize(BoardGuards::findSameCustomer(model, order, kNow));
    state.counters["rows"] = kOrders;
}
BENCHMARK(BM_DuplicateCheck)->Unit(benchmark::kMillisecond);

void BM_ShopLoads(benchmark::State &state)
{
    const StringGridModel &model = *bigBoard().grid.gridModel();
    for (auto _ : state)
        benchmark::DoNotOptimize(BoardGuards::countShopLoads(model, kNow));
    state.counters["rows"] = kOrders;
}
BENCHMARK(BM_ShopLoads)->Unit(benchmark::kMillisecond);

// What an exchange adds for the indicators: the watch's one signal, with the three on a status bar.
void BM_IndicatorsTellOneExchange(benchmark::State &state)
{
    QWidget window;
    QStatusBar statusBar(&window);
    GuardRails rails(GuardRails::Parts{&window, &statusBar});
    const QString what = QStringLiteral("ordermasterlist");
    for (auto _ : state)
        ExchangeWatch::orderService().tell(ExchangeWatch::Health::Good, what);
    if (rails.orderServiceIndicator()->health() != ExchangeWatch::Health::Good)
        state.SkipWithError("the indicator did not follow");
}
BENCHMARK(BM_IndicatorsTellOneExchange)->Unit(benchmark::kMicrosecond);

// One small order-service reply on loopback, from a server thread of its own.
struct LoopbackService
{
    LoopbackService()
    {
        server.Post(".*", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(R"({"results":"1","records":"1","returnmsg":"OK","rows":[]})",
                            "application/json");
        });
        port = server.bind_to_any_port("127.0.0.1");
        // Bound already: a connection made before the thread listens waits in the backlog.
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~LoopbackService()
    {
        server.stop();
        thread.join();
    }
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

void BM_PostExchange(benchmark::State &state)
{
    static LoopbackService service;
    const bool indicators = state.range(0) != 0;
    QWidget window;
    QStatusBar statusBar(&window);
    std::unique_ptr<GuardRails> rails;
    if (indicators)
        rails = std::make_unique<GuardRails>(GuardRails::Parts{&window, &statusBar});
    TWebPost post;
    post.OnError = TWebPost::ignoreErrors;
    post.setServer(QStringLiteral("127.0.0.1"));
    post.setPort(service.port);
    post.setAction(QStringLiteral("/app.delivery/app.vrn/app.vrn.manager.load.asp"));
    post.Items().Add("key1", QStringLiteral("ordermasterlist"));
    for (auto _ : state) {
        if (!QCoro::waitFor(post.Execute()))
            state.SkipWithError("the exchange failed");
    }
    if (indicators && rails->orderServiceIndicator()->health() != ExchangeWatch::Health::Good)
        state.SkipWithError("the indicator did not follow the exchanges");
}
BENCHMARK(BM_PostExchange)->Arg(0)->Arg(1)->ArgName("indicators")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
