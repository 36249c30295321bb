// What keeping the order panel against a crash costs the window, on a main window whose board holds
// 10,000 orders: a keystroke in the telephone box with the panel kept and without, the copy the window
// takes once a second (the timer's share of ten keystrokes at 10 keys a second), and, for scale, the
// worker's encryption and write. Goal: the keeper's share of a keystroke, timer included, at most 1 ms.

#include "app/DraftFile.h"
#include "app/DraftKeeper.h"
#include "app/mainu.h"
#include "board/OrderBoard.h"
#include "common/DeployConfig.h"
#include "platform/AppClock.h"
#include "platform/AppPaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kOrders = 10000;
// At 10 keys a second the one-second timer fires once every ten keystrokes.
constexpr int kKeysPerWrite = 10;
QDateTime g_now;

QByteArray boardReply()
{
    QJsonArray rows;
    for (int i = 0; i < kOrders; ++i) {
        const QDateTime arrive = g_now.addSecs(60 * (i % 240) - 3600);
        rows.append(QJsonObject{
            {"state2", QString::number(1 + i % 4)},
            {"company_name", QStringLiteral("펠로라 %1호점").arg(i % 300)},
            {"company_code", QStringLiteral("P%1").arg(i % 300)},
            {"company_part", "pelora"},
            {"start_tel", QStringLiteral("02-555-%1").arg(i % 10000, 4, 10, QLatin1Char('0'))},
            {"regdate", arrive.addSecs(-1800).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {"arrive_time", arrive.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {"end_tel", QStringLiteral("010-%1-%2")
                            .arg(i % 9973, 4, 10, QLatin1Char('0'))
                            .arg(i % 7919, 4, 10, QLatin1Char('0'))},
            {"pickup_time", QString()},
            {"end_ansim_tel", QStringLiteral("050-7000-%1").arg(i % 10000, 4, 10, QLatin1Char('0'))},
            {"end_addr1", QStringLiteral("서울특별시 강남구 테헤란로")},
            {"end_addr3", QStringLiteral("%1층").arg(1 + i % 20)},
            {"end_addr2", QString::number(100 + i % 400)},
            {"center_id", "C1100"},
            {"company_id", QStringLiteral("S%1").arg(i % 300)},
            {"som_no", QStringLiteral("2701041%1").arg(i, 5, 10, QLatin1Char('0'))},
            {"amount", QString::number(12000 + (i % 50) * 500)},
            {"payment_type", "01"},
        });
    }
    return QJsonDocument(QJsonObject{{"results", "1"},
                                     {"records", QString::number(kOrders)},
                                     {"returnmsg", "OK"},
                                     {"rows", rows}})
        .toJson(QJsonDocument::Compact);
}

// A desk signed in with its board full and a half-typed order on the panel; `keeping` says whether its
// keeper has started keeping the panel.
struct Desk
{
    explicit Desk(bool keeping)
    {
        // Each run starts as a first start: nothing kept, no question.
        QFile::remove(DraftFile::filePath());
        window.board()->writeWholeBoardReply(boardReply(), g_now);
        tel = window.findChild<QLineEdit *>(QStringLiteral("edt_end_tel1"));
        window.findChild<QLabel *>(QStringLiteral("lbl_end_addr1_split"))
            ->setText(QStringLiteral("서울 강남구 역삼동|825"));
        window.findChild<QLabel *>(QStringLiteral("lbl_end_xy_latlng1"))
            ->setText(QStringLiteral("37.4979|127.0290|314338.0|544414.484"));
        window.findChild<QLineEdit *>(QStringLiteral("edt_end_addr1_1"))
            ->setText(QStringLiteral("서울 강남구 역삼동 825"));
        window.findChild<QLineEdit *>(QStringLiteral("edt_memo1"))->setText(QStringLiteral("문 앞에 두세요"));
        window.findChild<QRadioButton *>(QStringLiteral("rdo_time_60"))->click();
        if (keeping) {
            QCoro::connect(window.draftKeeper()->restoreAfterSignIn(), &window, [] {});
            while (!window.draftKeeper()->isKeeping())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
        tel->setFocus();
    }

    // One key of the telephone, as the window gets it; the box starts over once the number is whole.
    void key(int i)
    {
        if (tel->text().size() >= 13)
            tel->clear();
        const QChar digit = QChar(u'0' + i % 10);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + i % 10, Qt::NoModifier, QString(digit));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_0 + i % 10, Qt::NoModifier, QString(digit));
        QCoreApplication::sendEvent(tel, &press);
        QCoreApplication::sendEvent(tel, &release);
    }

    Tmainf window;
    QLineEdit *tel = nullptr;
};

// The keystroke alone, with every tenth one carrying the timer's copy when the panel is kept; the worst
// keystroke is the one the agent could feel.
void typing(benchmark::State &state, bool keeping)
{
    Desk desk(keeping);
    DraftKeeper *keeper = desk.window.draftKeeper();
    int i = 0;
    double worstMs = 0;
    QElapsedTimer one;
    for (auto _ : state) {
        one.start();
        desk.key(i);
        const bool timer = keeping && ++i % kKeysPerWrite == 0;
        if (timer)
            keeper->writeNow();
        worstMs = std::max(worstMs, one.nsecsElapsed() / 1e6);
        if (timer) {
            // The worker has the second until the next write; the window does not wait for it.
            state.PauseTiming();
            keeper->lastWrite().waitForFinished();
            state.ResumeTiming();
        }
        if (!keeping)
            ++i;
    }
    state.counters["worst_ms"] = worstMs;
    state.counters["writes"] = keeper->writesStarted();
    state.counters["board_rows"] = desk.window.board()->grid()->rowCount() - 1;
    keeper->lastWrite().waitForFinished();
}

void BM_KeystrokeNotKept(benchmark::State &state)
{
    typing(state, false);
}
BENCHMARK(BM_KeystrokeNotKept)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeKept(benchmark::State &state)
{
    typing(state, true);
}
BENCHMARK(BM_KeystrokeKept)->Unit(benchmark::kMicrosecond);

// The window's part of one write: reading the panel and the held list and handing the copy over.
void BM_CopyOnTheWindow(benchmark::State &state)
{
    Desk desk(true);
    DraftKeeper *keeper = desk.window.draftKeeper();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        keeper->lastWrite().waitForFinished();
        desk.key(i++);
        state.ResumeTiming();
        keeper->writeNow();
    }
    keeper->lastWrite().waitForFinished();
}
BENCHMARK(BM_CopyOnTheWindow)->Unit(benchmark::kMicrosecond);

// The worker's part: the panel with five held orders encrypted and the file replaced.
void BM_WriteOnTheWorker(benchmark::State &state)
{
    PanelDraft panel;
    panel.edt_end_addr1_1 = QStringLiteral("서울 강남구 역삼동 825");
    panel.edt_end_addr1_2 = QStringLiteral("3층 301호");
    panel.edt_end_tel1 = QStringLiteral("010-2468-1357");
    panel.edt_shop_name1 = QStringLiteral("펠로라 강남역점");
    panel.lbl_end_addr1_split = QStringLiteral("서울 강남구 역삼동|825");
    panel.lbl_end_xy_latlng1 = QStringLiteral("37.4979|127.0290|314338.0|544414.484");
    panel.lbl_shop_xy_latlng1 = QStringLiteral("37.497900|127.027600|314214.756|544414.484");
    panel.edt_memo1 = QStringLiteral("문 앞에 두세요");
    panel.time = PanelDraft::Time::Hour;
    panel.picker = g_now;
    KeptDrafts kept;
    kept.panel = panel;
    for (int i = 0; i < 5; ++i)
        kept.held.push_back({panel, g_now});
    const QString path = DraftFile::filePath();
    for (auto _ : state)
        benchmark::DoNotOptimize(DraftFile::save(path, kept, DeployConfig::current().codecPassword));
}
BENCHMARK(BM_WriteOnTheWorker)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_now = QDateTime(QDate(2027, 1, 4), QTime(12, 0));
    AppClock::setSourceForTesting([] { return g_now; });
    QTemporaryDir dir;
    AppPaths::setProgramDirForTesting(dir.path());
    DeployConfig config;
    config.codecPassword = QStringLiteral("bench-codec");
    DeployConfig::setCurrent(config);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
