// The completed-order search at the size of a busy centre:
// - a "completelist" reply of 10,000 rows, from its bytes to a filled grid_master_complete on a shown
//   window (goal: under 100 ms);
// - the devserver's answer to a whole-period keyword search over 100,000 finished orders, over HTTP on
//   loopback: a shop name and part of a customer's number (goal: under 50 ms), and the store's part
//   of it alone.

#include "OrderService.h"
#include "OrderStore.h"
#include "TlsFiles.h"

#include "board/PostQueue.h"
#include "orders/CompletedSearch.h"
#include "service/WebPost.h"
#include "widgets/AlertWindow.h"
#include "widgets/CheckLed.h"
#include "widgets/StringGrid.h"
#include "widgets/uifunc.h"

#include <QApplication>
#include <QDateEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <memory>

namespace {

// Every field is derived from the row index, so each run parses the same bytes. Row 3, for
// example, has state2 "2" (3 % 7 == 3), start_tel 02-555-0003, amount 13500 and som_no
// 240305100003. The index is padded to five digits, so som_no stays twelve characters long up to
// 100,000 rows. Numbers go in as JSON strings.
QByteArray completedReply(int rows)
{
    QJsonArray array;
    for (int i = 0; i < rows; ++i) {
        // Each row is registered 37 seconds before the one above it: row 100 at 08:58:20, and row
        // 9999 already on 1 March. The other times are offsets from this one.
        const QDateTime reg = QDateTime(QDate(2024, 3, 5), QTime(10, 0)).addSecs(-37 * i);
        array.append(QJsonObject{
            {"state2", i % 7 == 3 ? "2" : "1"},
            {"company_name", QStringLiteral("펠로라 %1점").arg(i % 30)},
            {"company_code", QStringLiteral("P%1").arg(i % 30)},
            {"start_tel", QStringLiteral("02-555-%1").arg(i % 10000, 4, 10, QLatin1Char('0'))},
            {"regdate", reg.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {"arrive_time", reg.addSecs(3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {"end_tel", QStringLiteral("010-%1-5678").arg(i % 10000, 4, 10, QLatin1Char('0'))},
            {"end_ansim_tel", QStringLiteral("0504-7000-%1").arg(i % 10000, 4, 10, QLatin1Char('0'))},
            {"end_addr1", QStringLiteral("서울 강남구 역삼동")},
            {"end_addr2", QString::number(100 + i % 400)},
            {"end_addr3", QStringLiteral("%1층").arg(1 + i % 20)},
            {"company_part", QStringLiteral("pelora")},
            {"center_id", QStringLiteral("C%1").arg(i % 7)},
            {"company_id", QStringLiteral("S%1").arg(i % 30)},
            {"som_no", QStringLiteral("2403051%1").arg(i, 5, 10, QLatin1Char('0'))},
            {"pickup_time", reg.addSecs(1080).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {"amount", QString::number(12000 + (i % 50) * 500)},
            {"payment_type", QStringLiteral("0%1").arg(1 + i % 3)},
            {"complete_time", reg.addSecs(2820).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        });
    }
    const QJsonObject reply{
        {"results", "1"}, {"records", QString::number(rows)}, {"returnmsg", "OK"}, {"rows", array}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Hands the reply straight to writeReply(), so neither HTTP nor the queue is part of the time; the
// post and the queue exist here only because CompletedSearch is constructed with a queue.
void BM_CompletedReplyToGrid(benchmark::State &state)
{
    // Declared before the search, so it is destroyed after it: the widgets, which the layout makes
    // children of this window, outlive the CompletedSearch that was given pointers to them.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *date1 = new QDateEdit;
    auto *date2 = new QDateEdit;
    auto *all = new CheckLed;
    auto *word = new QLineEdit;
    auto *button = new QPushButton;
    auto *grid = new StringGrid;
    for (QWidget *w : std::initializer_list<QWidget *>{date1, date2, all, word, button, grid})
        layout->addWidget(w);
    window.resize(1264, 729);
    window.show();
    TWebPost post;
    PostQueue queue(&post);
    AlertWindow alert;
    CompletedSearch search({date1, date2, all, word, button, grid}, &queue, &alert);
    // Built once outside the loop, so generating the JSON is not timed.
    const QByteArray bytes = completedReply(10000);
    for (auto _ : state) {
        // Clearing is inside the timed loop, so the figure covers emptying the previous 10,000
        // rows as well as filling the new ones.
        ClearGrid(grid);
        search.writeReply(bytes);
        // Delivers the events the fill has posted, so work put off that way counts in this
        // iteration and does not pile up for a later one.
        QCoreApplication::sendPostedEvents();
        // Row 0 is the heading, so row 10000 is the last of the 10,000 orders.
        benchmark::DoNotOptimize(grid->cell(0, 10000));
    }
    state.counters["rows"] = grid->rowCount() - 1;
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_CompletedReplyToGrid)->Unit(benchmark::kMillisecond);

// One devserver data folder with 100,000 finished orders, served over HTTP.
struct FinishedOrders
{
    // Members are destroyed in reverse order: the service goes before the store it was given, and
    // the folder with the database is removed last.
    QTemporaryDir dir;
    std::unique_ptr<devserver::OrderStore> store;
    std::unique_ptr<devserver::OrderService> service;
    int finished = 0;

    FinishedOrders()
    {
        // A fixed time keeps the seeded dates the same on every run. With 100 days of history, the
        // extra 320 days are counted from 2024-03-12.
        const QDateTime now(QDate(2024, 6, 20), QTime(19, 30));
        store =
            std::make_unique<devserver::OrderStore>(dir.filePath(QStringLiteral("orders.db")).toStdString());
        store->prepare(now);
        // The demo's 100 days, then 320 more before them.
        store->seedFinishedHistory(now.addDays(-devserver::OrderStore::kHistoryDays), 320,
                                   devserver::OrderStore::kHistoryPerDay);
        // Counted from the store, not computed from the seeding arguments, so the "finished"
        // counter reports what is really there; the range is wide enough for all 420 days.
        finished = static_cast<int>(store->completedOrders("2000-01-01", "2100-12-31", "").size());
        const devserver::TlsFiles tls = devserver::TlsFiles::ensure(dir.path(), QStringLiteral("127.0.0.1"));
        service = std::make_unique<devserver::OrderService>(
            *store, devserver::OrderService::Config{"127.0.0.1", 0, 0, tls.certFile.toStdString(),
                                                    tls.keyFile.toStdString(), 20240000});
        std::string error;
        // bind() has to succeed before start(), and the port is read from the service afterwards.
        // Throwing here leaves the static in finishedOrders() unconstructed.
        if (!service->bind(&error))
            throw std::runtime_error(error);
        service->start();
    }
};

// The library may call a benchmark function several times while it settles the iteration count;
// the static means the folder is seeded and the service started once, at the first call, for both
// kinds of search. Callers fetch it before their timed loop, so the seeding is not measured.
FinishedOrders &finishedOrders()
{
    static FinishedOrders data;
    return data;
}

void BM_DevserverWholePeriodKeyword(benchmark::State &state, std::string keyword)
{
    FinishedOrders &data = finishedOrders();
    httplib::Client client("127.0.0.1", data.service->httpPort());
    // One request per connection, as the desk's client makes them.
    client.set_keep_alive(false);
    // The key is today's date read as a number plus the same 20240000 the service's Config
    // received: 2024-06-20 gives 20240620 + 20240000 = 40480620. It follows the real clock, not
    // the fixed time used for seeding.
    const std::string key =
        std::to_string(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toLongLong() + 20240000);
    const httplib::Params form{
        {"key1", "completelist"}, {"key2", key}, {"param11", ""}, {"param12", ""}, {"param13", keyword}};
    size_t bytes = 0;
    for (auto _ : state) {
        const auto reply = client.Post("/app.delivery/app.vrn/app.vrn.manager.load.asp", form);
        // A failed exchange gives an empty result, so that is tested before the status is read.
        // The return is needed because SkipWithError() does not leave the function by itself.
        if (!reply || reply->status != 200) {
            state.SkipWithError("no answer");
            return;
        }
        // Holds the last reply's size only; the form is the same in every iteration.
        bytes = reply->body.size();
    }
    state.counters["finished"] = data.finished;
    state.counters["reply_kB"] = double(bytes) / 1024;
}
// The same searches in the store alone: the query and the rows, without HTTP and JSON.
void BM_StoreWholePeriodKeyword(benchmark::State &state, std::string keyword)
{
    FinishedOrders &data = finishedOrders();
    size_t rows = 0;
    // The whole result is built each time and only its size kept, so fetching the rows is timed
    // along with the query.
    for (auto _ : state)
        rows = data.store->completedOrders("", "", keyword).size();
    state.counters["rows"] = double(rows);
}
BENCHMARK_CAPTURE(BM_StoreWholePeriodKeyword, shop_name, std::string("펠로라 강남역점"))
    ->Unit(benchmark::kMillisecond);
// These four digits are the middle of the number 010-4321-8765 that the whole_telephone run below
// searches for in full.
BENCHMARK_CAPTURE(BM_StoreWholePeriodKeyword, telephone_part, std::string("4321"))
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_DevserverWholePeriodKeyword, shop_name, std::string("펠로라 강남역점"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DevserverWholePeriodKeyword, telephone_part, std::string("4321"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DevserverWholePeriodKeyword, whole_telephone, std::string("01043218765"))
    ->Unit(benchmark::kMillisecond);

} // namespace

// QApplication must exist before any benchmark makes a widget. Initialize() takes the library's
// own flags out of argv before the run.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
