// From the press of "배달입력" to the new order heading a board of 10,000 orders, against the real
// desk_devserver on loopback (it sits beside this program in the build's bin folder). The stages are
// timed on their own: the safe-number exchange, the "ordermasteradd" exchange and the one-order board
// refresh. Goal: the desk's own share, the whole minus the three exchanges, under 30 ms.

#include "app/mainu.h"
#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/DeployConfig.h"
#include "orders/OrderEntry.h"
#include "platform/AppClock.h"
#include "safenumber/SafeNumber.h"
#include "service/OrderService.h"
#include "service/WebPost.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

constexpr int kOrders = 10000;
constexpr qint64 kRequestKeyAddend = 20240000; // the devserver's own when not told otherwise
// The time the whole program sees, handed out by the clock source set in main(). It moves only in
// fillPanel(), so it stands still during a press and the new order's number can be predicted
// exactly.
QDateTime g_now;

// The devserver, started once for the whole program.
struct Services
{
    // The destructor's body stops the server before the members are destroyed, so the folder is
    // removed only once the server has been told to let go of it.
    QTemporaryDir dir;
    QProcess process;
    int httpPort = 0;

    // Port 0 lets the system choose free ports, so the real one has to be read from the server's
    // output. True means that the ready line has come and a port was found. The 30 seconds limit
    // each wait for output, not the whole start.
    bool start()
    {
        process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/desk_devserver"));
        process.setArguments({QStringLiteral("--data"), dir.path(), QStringLiteral("--http-port"),
                              QStringLiteral("0"), QStringLiteral("--https-port"), QStringLiteral("0"),
                              QStringLiteral("--manager-port"), QStringLiteral("0")});
        process.start();
        QByteArray out;
        while (process.waitForReadyRead(30000)) {
            out += process.readAllStandardOutput();
            // Output may arrive in pieces, so everything received so far is scanned again each
            // time. If "http_port=41" comes first and "234" later, the port is read as 41 and then
            // as 41234; it is not used before the ready line.
            for (const QByteArray &line : out.split('\n')) {
                if (line.startsWith("http_port="))
                    httpPort = line.mid(10).toInt();
            }
            if (out.contains("ready\n"))
                return httpPort > 0;
        }
        return false;
    }
    ~Services()
    {
        process.terminate();
        process.waitForFinished(10000);
    }
};

// Stays null when the server did not start, which the benchmark reports as an error instead of
// running.
Services *g_services = nullptr;

QByteArray boardReply()
{
    QJsonArray rows;
    // States cycle through 1 to 4 and shops through 300 names. Order numbers are padded to twelve
    // digits and differ in each row: i = 42 gives 240305100042, the same length as the
    // yyMMddHHmmss numbers of new orders.
    for (int i = 0; i < kOrders; ++i) {
        rows.append(QJsonObject{
            {"state2", QString::number(1 + i % 4)},
            {"company_name", QStringLiteral("펠로라 %1호점").arg(i % 300)},
            {"company_code", QStringLiteral("P%1").arg(i % 300)},
            {"company_part", "pelora"},
            {"start_tel", "02-555-1234"},
            {"regdate", "2024-03-05 13:00:00"},
            {"arrive_time", "2024-03-05 15:00:00"},
            {"pickup_time", ""},
            {"end_tel", "010-1234-5678"},
            {"end_ansim_tel", "05070001234"},
            {"end_addr1", "서울 강남구 역삼동"},
            {"end_addr2", QString::number(100 + i % 400)},
            {"end_addr3", "1층"},
            {"center_id", "C1100"},
            {"company_id", QStringLiteral("K%1").arg(i % 300)},
            {"som_no", QStringLiteral("2403051%1").arg(i, 5, 10, QLatin1Char('0'))},
            {"amount", "18000"},
            {"payment_type", "01"},
        });
    }
    const QJsonObject reply{
        {"results", "1"}, {"records", QString::number(kOrders)}, {"returnmsg", "OK"}, {"rows", rows}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Runs the task to its end on this thread's event loop and gives the elapsed wall-clock time in ms.
double runTask(QCoro::Task<> task)
{
    bool done = false;
    // The task and the flag are passed as parameters because a coroutine keeps its parameters in
    // its own frame, while captures would stay in the lambda object. Exceptions are swallowed so
    // that the flag is set after a failure too; otherwise the loop below would never end.
    auto watch = [](QCoro::Task<> t, bool *flag) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
        *flag = true;
    };
    QElapsedTimer timer;
    timer.start();
    watch(std::move(task), &done);
    // The replies are delivered by this thread's event loop, so it has to be kept running; a
    // blocking wait here would stop the very task it waits for.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return double(timer.nsecsElapsed()) / 1e6;
}

// The main window's panel after the address and the shop are in place, one new second for each order,
// and a new customer for each, with a telephone and a flat of its own: a second order for a telephone or
// an address the board holds from within the hour brings the desk's question, which nobody answers here.
// (With one customer throughout, a run in the devserver's last hour of the day stopped there: it dates
// the new orders by its own clock, and the desk's, at a minute past midnight, read them as recent.)
void fillPanel(Tmainf &w)
{
    static int customer = 0;
    ++customer;
    g_now = g_now.addSecs(1);
    w.findChild<QLabel *>(QStringLiteral("lbl_center_id1"))->setText(QStringLiteral("C1100"));
    w.findChild<QLabel *>(QStringLiteral("lbl_company_id1"))->setText(QStringLiteral("S10001"));
    w.findChild<QLabel *>(QStringLiteral("lbl_shop_xy_latlng1"))
        ->setText(QStringLiteral("37.497900|127.027600|314214.756|544414.484"));
    w.findChild<QLabel *>(QStringLiteral("lbl_end_xy_latlng1"))
        ->setText(QStringLiteral("37.4979|127.0290|314338.0|544414.484"));
    w.findChild<QLabel *>(QStringLiteral("lbl_end_addr1_split"))
        ->setText(QStringLiteral("서울 강남구 역삼동|825"));
    w.findChild<QLineEdit *>(QStringLiteral("edt_shop_code1"))->setText(QStringLiteral("P0101"));
    w.findChild<QLineEdit *>(QStringLiteral("edt_shop_name1"))->setText(QStringLiteral("펠로라 강남역점"));
    w.findChild<QLineEdit *>(QStringLiteral("edt_end_tel1"))
        ->setText(QStringLiteral("010-7%1-%2")
                      .arg(customer / 10000 % 1000, 3, 10, QLatin1Char('0'))
                      .arg(customer % 10000, 4, 10, QLatin1Char('0')));
    w.findChild<QLineEdit *>(QStringLiteral("edt_end_addr1_2"))
        ->setText(QStringLiteral("%1호").arg(customer));
    w.findChild<QLineEdit *>(QStringLiteral("edt_amount1"))->setText(QStringLiteral("18000"));
    w.findChild<QRadioButton *>(QStringLiteral("rdo_time_60"))->click();
}

void BM_PressToTopRow(benchmark::State &state)
{
    if (!g_services) {
        state.SkipWithError("desk_devserver did not start");
        return;
    }
    Tmainf window;
    StringGrid *grid = window.board()->grid();
    // The board is filled once, before the loop, so each press meets a full board and the orders
    // of earlier passes.
    window.board()->writeWholeBoardReply(boardReply(), g_now);
    TWebPost post;
    PostQueue line(&post);
    double safeMs = 0, addMs = 0, boardMs = 0, wholeMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fillPanel(window);
        // The three exchanges alone, on clients of their own, with the same kind of data.
        safeMs += runTask([]() -> QCoro::Task<> {
            // The wrapper drops the QString result, since runTask() takes only tasks without a
            // value.
            QCoro::Task<QString> t = AssignSafeNumber(QStringLiteral("010-1234-5678"), QString());
            co_await std::move(t);
        }());
        // One second behind the clock, so that this request does not use the number the press is
        // checked for. On the first pass the clock stands at 00:00:02: N ends in 000001 and the
        // press is expected to give 000002.
        const QString N = g_now.addSecs(-1).toString(QStringLiteral("yyMMddHHmmss"));
        // The captures live in the lambda object, which lasts until the end of this statement.
        // That is long enough because runTask() returns only when the coroutine has finished.
        addMs += runTask([N, &post]() -> QCoro::Task<> {
            OrderService::setUpCommand(post, QStringLiteral("ordermasteradd"),
                                       {{1, QStringLiteral("S10001")}, {2, N}, {3, QStringLiteral("C1100")}});
            QCoro::Task<bool> t = post.Execute();
            co_await std::move(t); // refused for its missing parameters: the exchange is what counts
        }());
        boardMs += runTask([&window]() -> QCoro::Task<> {
            QCoro::Task<> t = window.board()->RefreshOrderBoard(
                QStringLiteral("C1100"), QStringLiteral("S10001"), QStringLiteral("000000000000"));
            co_await std::move(t);
        }());
        state.ResumeTiming();

        wholeMs += runTask(window.orderEntry()->btn_save1Click());

        state.PauseTiming();
        // Success takes both: the entry reports the order as registered, and row 1, the first
        // below the heading, bears the number made from the clock, which has not moved since
        // fillPanel().
        if (window.orderEntry()->lastOutcome() != OrderEntry::Outcome::Registered ||
            grid->cell(OrderBoard::ColOrderNo, 1) != g_now.toString(QStringLiteral("yyMMddHHmmss")))
            state.SkipWithError("the order did not head the board");
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["safe_number_ms"] = safeMs / n;
    state.counters["post_ms"] = addMs / n;
    state.counters["board_ms"] = boardMs / n;
    state.counters["whole_ms"] = wholeMs / n;
    // The exchanges were timed in separate calls, so this is an estimate from averages: a whole of
    // 60 ms with exchanges of 20, 15 and 10 ms leaves 15 ms for the desk.
    state.counters["desk_own_ms"] = (wholeMs - safeMs - addMs - boardMs) / n;
    state.counters["rows"] = grid->rowCount() - 1;
}
// Real time is used because waiting for the server costs this process hardly any CPU time. The
// fixed count keeps the number of orders added to the board alike from run to run.
BENCHMARK(BM_PressToTopRow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Starting just after midnight leaves nearly a whole day of distinct seconds, so the order
    // numbers keep today's date.
    g_now = QDateTime(QDate::currentDate(), QTime(0, 0, 1));
    AppClock::setSourceForTesting([] { return g_now; });
    // Declared after the application object, so the server process is stopped while that still
    // exists, on the early return as well.
    Services services;
    if (services.start()) {
        g_services = &services;
        DeployConfig config;
        config.orderServer = QStringLiteral("127.0.0.1");
        // The order service and the safe-number service are both reached on the devserver's one
        // HTTP port.
        config.orderPort = services.httpPort;
        config.requestKeyAddend = kRequestKeyAddend;
        config.safeNumberServer = QStringLiteral("127.0.0.1");
        config.safeNumberPort = services.httpPort;
        DeployConfig::setCurrent(config);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
