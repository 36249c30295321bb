// From a RING line to the caller card showing the caller's past orders, against the devserver's order
// service holding 100,000 finished orders on loopback: the whole road (the bridge's line, the call
// source, the finished-order search over HTTP, the reading on a worker, the card's table), per call, and
// the window's longest stall while it runs. Goals: p99 under 50 ms, longest stall under 16 ms.
//
//   QT_QPA_PLATFORM=offscreen build/release/bin/bench_caller

#include "caller/CallerSeed.h"
#include "support/DevServer.h"

#include "board/PostQueue.h"
#include "call/CallSource.h"
#include "call/CallerCard.h"
#include "call/CallerDesk.h"
#include "common/DeployConfig.h"
#include "service/WebPost.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// A devserver whose data folder holds 100,800 finished orders: the demo's 100 days and 320 before them.
struct FinishedOrders
{
    QTemporaryDir dir;
    int finished = 0;
    std::unique_ptr<DevServer> server;

    FinishedOrders()
    {
        finished = CallerSeed::finishedOrders(dir.path(), 420);
        server = std::make_unique<DevServer>(QStringList{}, dir.path());
        if (!server->start())
            throw std::runtime_error(server->errorText().toStdString());
    }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

void BM_RingToHistory(benchmark::State &state)
{
    static FinishedOrders data;
    DeployConfig::setCurrent(data.server->deployConfig());

    QWidget window;
    window.resize(400, 300);
    auto *card = new CallerCard(&window);
    window.show();
    TWebPost post;
    post.OnError = TWebPost::ignoreErrors;
    PostQueue queue(&post);
    CallerDesk desk({card, &window, {}}, nullptr, &queue, nullptr, nullptr);
    CallSource source;
    if (!source.listen(0)) {
        state.SkipWithError("no call port");
        return;
    }
    QObject::connect(&source, &CallSource::ringing, &desk, &CallerDesk::ring);
    bool shown = false;
    QObject::connect(&desk, &CallerDesk::historyShown, &desk, [&shown] { shown = true; });

    QTcpSocket bridge;
    bridge.connectToHost(QHostAddress::LocalHost, source.port());
    if (!bridge.waitForConnected(5000)) {
        state.SkipWithError("the bridge cannot connect");
        return;
    }

    std::vector<double> latencies;
    double longestStall = 0;
    int call = 0;
    int rows = 0;
    for (auto _ : state) {
        // Customers of the history: each has ten orders or so among the 100,800.
        const QByteArray number = CallerSeed::historyTelephone(call++ % 4000).c_str();
        shown = false;
        QElapsedTimer clock;
        clock.start();
        bridge.write("RING|" + number + "\n");
        bridge.flush();
        while (!shown) {
            QElapsedTimer pass;
            pass.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longestStall = std::max(longestStall, double(pass.nsecsElapsed()) / 1e6);
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1000);
        rows = card->past()->rowCount() - 1;
    }
    state.counters["finished"] = data.finished;
    state.counters["rows_shown"] = rows;
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["longest_stall_ms"] = longestStall;
}
BENCHMARK(BM_RingToHistory)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
