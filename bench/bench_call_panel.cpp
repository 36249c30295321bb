// The dinner peak on the call panel: 50 calls ringing within one second, answered and ended, on a board
// of 10,000 orders whose rows are counted for each number shown. Per ring, the time from the bridge's
// line to its row in the panel, and the window's longest pass of the event loop while it runs (the
// panel's counting of the board included). Goals: p99 under 50 ms, longest pass under 16 ms.
//
//   QT_QPA_PLATFORM=offscreen build/release/bin/bench_call_panel

#include "board/OrderBoard.h"
#include "call/CallBook.h"
#include "call/CallPanel.h"
#include "call/CallSource.h"
#include "call/CallbackList.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kOrders = 10000;
// At one ring every 20 ms the fiftieth goes out 980 ms into the round.
constexpr int kCalls = 50;
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 30, 0));

// Gives 010-7100-1000 for 0 and 010-7149-1049 for 49. Both groups keep four digits, and no number
// repeats for i below 9000, so each ring can be told apart by its number alone.
QByteArray callerNumber(int i)
{
    return QByteArray("010-7") + QByteArray::number(100 + i % 900) + '-' +
           QByteArray::number(1000 + i % 9000);
}

// Builds a whole-board reply in which callers 0 to 499 each have one order, at every twentieth
// row. The five rounds ring callers 0 to 249, so each ringing number has a row to be found.
QByteArray boardReply()
{
    QJsonArray rows;
    for (int i = 0; i < kOrders; ++i) {
        // Orders were taken up to 239 minutes before kNow and are due an hour after that: row 0
        // runs from 14:30 to 15:30, row 239 from 10:31 to 11:31.
        const QDateTime reg = kNow.addSecs(-60 * (i % 240));
        rows.append(QJsonObject{
            {"state2", QString::number(1 + i % 4)},
            {"company_name", QStringLiteral("행복치킨 %1호점").arg(i % 300)},
            {"company_code", QStringLiteral("S-%1").arg(i % 300)},
            {"company_part", QStringLiteral("치킨")},
            {"pickup_time", QString()},
            {"end_ansim_tel", QStringLiteral("050-7000-%1").arg(i % 10000, 4, 10, QLatin1Char('0'))},
            {"end_addr2", QString::number(100 + i % 400)},
            {"end_addr3", QStringLiteral("%1층").arg(1 + i % 20)},
            {"payment_type", QStringLiteral("0%1").arg(1 + i % 3)},
            {"start_tel", QStringLiteral("02-555-%1").arg(i % 10000, 4, 10, QLatin1Char('0'))},
            {"regdate", reg.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {"arrive_time", reg.addSecs(3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            // Every twentieth order is one of the ringing callers'.
            {"end_tel", i % 20 == 0 ? QString::fromLatin1(callerNumber(i / 20))
                                    : QStringLiteral("010-%1-%2")
                                          .arg(i % 9973, 4, 10, QLatin1Char('0'))
                                          .arg(i % 7919, 4, 10, QLatin1Char('0'))},
            {"end_addr1", QStringLiteral("서울특별시 강남구 테헤란로")},
            {"center_id", QStringLiteral("C%1").arg(i % 7)},
            {"company_id", QStringLiteral("K%1").arg(i % 300)},
            {"som_no", QStringLiteral("2403051%1").arg(i, 5, 10, QLatin1Char('0'))},
            {"amount", QString::number(12000 + (i % 50) * 500)},
        });
    }
    return QJsonDocument(QJsonObject{{"results", "1"},
                                     {"records", QString::number(kOrders)},
                                     {"returnmsg", "OK"},
                                     {"rows", rows}})
        .toJson(QJsonDocument::Compact);
}

// Sends call lines through a real local socket: the bridge writes, CallSource emits callLines, and
// CallBook applies them. Both ends are served by this thread's event loop, so nothing arrives
// unless the loop below turns it.
void BM_FiftyRingsInASecond(benchmark::State &state)
{
    // The lists outlive the window and the board, as the main window's do.
    CallBook book;
    CallbackList callbacks;
    QWidget window;
    window.resize(1200, 500);
    auto *layout = new QHBoxLayout(&window);
    // A child of the window that lives on the stack: declared after the window, it is destroyed
    // first and so is not deleted a second time by its parent.
    StringGrid grid{&window};
    OrderBoard board{&grid, nullptr};
    board.writeWholeBoardReply(boardReply(), kNow);
    // Makes 7 this desk's extension. The ANSWER lines below end in 7 for a call taken here and in
    // 9 for one taken elsewhere.
    book.setExtension(QStringLiteral("7"));
    QObject::connect(&book, &CallBook::missed, &callbacks, &CallbackList::missed);
    auto *panel = new CallPanel(&book, &callbacks, &board, &window, &window);
    layout->addWidget(&grid);
    layout->addWidget(panel);
    window.show();
    CallSource source;
    // Port 0 lets the system choose a free port, which the bridge then asks for through port().
    if (!source.listen(0)) {
        state.SkipWithError("no call port");
        return;
    }
    QObject::connect(&source, &CallSource::callLines, &book, &CallBook::apply);
    QTcpSocket bridge;
    bridge.connectToHost(QHostAddress::LocalHost, source.port());
    if (!bridge.waitForConnected(5000)) {
        state.SkipWithError("the bridge cannot connect");
        return;
    }

    std::vector<double> latencies;
    double longestPass = 0;
    // Moves each round on to 50 new callers, 50 to 99 in the second. With the same numbers again,
    // a ring could be found in the book from the round before and look instantly shown.
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> sentAt(kCalls, -1);
        std::vector<bool> seen(kCalls, false);
        int sent = 0;
        int arrived = 0;
        // One ring every 20 ms; every third call answered here, every third elsewhere, then ended.
        while (arrived < kCalls || clock.elapsed() < 1500) {
            // At most one ring goes out per turn. If a long pass makes several due, the following
            // turns send them one by one, and each latency still starts at its own sending.
            if (sent < kCalls && clock.elapsed() >= sent * 20) {
                const QByteArray number = callerNumber(round * kCalls + sent);
                QByteArray lines = "RING|" + number + "\n";
                if (sent >= 2) {
                    const QByteArray earlier = callerNumber(round * kCalls + sent - 2);
                    // Acts on the ring sent two before. Ring 2 ends caller 0 with no answer, ring
                    // 3 has caller 1 answered at 7, ring 4 has caller 2 answered at 9, and so on.
                    // The last two callers of a round are not ended.
                    if (sent % 3 != 2)
                        lines += "ANSWER|" + earlier + (sent % 3 == 0 ? "|7\n" : "|9\n");
                    lines += "END|" + earlier + "\n";
                }
                bridge.write(lines);
                // Pushes the bytes out now instead of at a later turn of the loop. The stamp is
                // taken after it, so the writing is not part of the latency.
                bridge.flush();
                sentAt[size_t(sent)] = clock.nsecsElapsed();
                ++sent;
            }
            QElapsedTimer pass;
            pass.start();
            // The 5 ms limit is only checked between events, so one slow handler can overrun it,
            // and that overrun is what longestPass records. The search of the book below is
            // outside this measure.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longestPass = std::max(longestPass, double(pass.nsecsElapsed()) / 1e6);
            const QStringList shown = book.numbers();
            for (int i = 0; i < sent; ++i) {
                if (seen[size_t(i)])
                    continue;
                // The book is searched for digits alone, so 010-7100-1000 is looked up as
                // 01071001000.
                const QString digits = QString::fromLatin1(callerNumber(round * kCalls + i)).remove(u'-');
                if (shown.contains(digits)) {
                    seen[size_t(i)] = true;
                    ++arrived;
                    latencies.push_back(double(clock.nsecsElapsed() - sentAt[size_t(i)]) / 1e6);
                }
            }
            // A ring pushed past the panel's twenty rows before it was looked for still counts as arrived.
            if (sent == kCalls && clock.elapsed() > 3000)
                break;
        }
        // The time reported is the whole round, at least 1.5 seconds by the loop's condition. The
        // results to read are the counters.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        ++round;
    }
    std::sort(latencies.begin(), latencies.end());
    // Picks the nearest rank from the sorted list: with 250 latencies, 0.99 gives 246.51 + 0.5,
    // cut to index 247. The empty case is answered first because size() - 1 would wrap around.
    const auto at = [&latencies](double p) {
        return latencies.empty() ? 0.0
                                 : latencies[std::min(latencies.size() - 1,
                                                      size_t(p * double(latencies.size() - 1) + 0.5))];
    };
    // A ring that was not found adds no latency, so fewer than 250 here means the percentiles
    // leave some rings out.
    state.counters["rings_seen"] = double(latencies.size());
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["longest_pass_ms"] = longestPass;
}
// Manual time goes with SetIterationTime() above. The fixed five rounds give 250 rings and stay
// within the callers that have orders on the board.
BENCHMARK(BM_FiftyRingsInASecond)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
