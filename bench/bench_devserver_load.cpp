// The devserver under load: 20 desks, each on a connection it keeps, together sending 50 requests a
// second of the board's whole-board list for a minute. Reports the 99th percentile of the answer time
// and the number of failed requests (the goal: p99 under 1 s, no failure).
#include "support/DevServer.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

void BM_DevServerLoad(benchmark::State &state)
{
    const int clients = 20;
    const int perSecond = 50;
    const auto duration = std::chrono::seconds(state.range(0));
    DevServer server;
    if (!server.start()) {
        state.SkipWithError(server.errorText().toStdString().c_str());
        return;
    }
    const std::string body = DevServer::encodeForm(
        {{"key1", "ordermasterlist"}, {"key2", server.requestKey()}, {"param1", ""}, {"param3", ""}});
    for (auto _ : state) {
        std::mutex mutex;
        std::vector<double> latencies;
        std::atomic<int> failures = 0;
        std::vector<std::thread> threads;
        const auto start = std::chrono::steady_clock::now();
        // Each desk sends at its share of the rate, its first request offset from the others'.
        const auto interval = std::chrono::microseconds(1000000LL * clients / perSecond);
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", server.httpPort());
                client.set_keep_alive(true);
                // This client writes a request's head and body apart; without TCP_NODELAY its own Nagle
                // wait for the server's delayed acknowledgement (40 ms) would be most of every request,
                // where the desk sends a whole request in one write.
                client.set_tcp_nodelay(true);
                client.set_read_timeout(30, 0);
                auto next = start + interval * c / clients;
                while (next < start + duration) {
                    std::this_thread::sleep_until(next);
                    const auto sent = std::chrono::steady_clock::now();
                    const auto result =
                        client.Post(DevServer::kLoadPath, body, "application/x-www-form-urlencoded");
                    const double ms =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent)
                            .count();
                    if (!result || result->status != 200)
                        ++failures;
                    std::lock_guard lock(mutex);
                    latencies.push_back(ms);
                    next += interval;
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        std::sort(latencies.begin(), latencies.end());
        const auto at = [&](double q) {
            return latencies.empty()
                       ? 0.0
                       : latencies[std::min(latencies.size() - 1, size_t(q * latencies.size()))];
        };
        state.counters["requests"] = double(latencies.size());
        state.counters["failures"] = failures.load();
        state.counters["p50_ms"] = at(0.50);
        state.counters["p99_ms"] = at(0.99);
        state.counters["max_ms"] = latencies.empty() ? 0.0 : latencies.back();
    }
}

BENCHMARK(BM_DevServerLoad)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
