// The stall probe: the real main window, offscreen, signed in to a real desk_devserver whose data folder
// holds 10,000, 50,000 or 100,000 orders in progress (and the demo's 24,000 finished ones). A 1 ms timer
// ticks on the user-interface thread throughout each case, and a typist on another thread posts a key
// to the order panel's memo box every 10 ms; what the agent feels is the longest gap between two ticks
// and how long a key waited before the memo box took it. The cases:
// - whole_load: the board read again as a whole ("ordermasterlist" without an order);
// - notices: 1,000 manager notices in one second, from another desk of the group through the
//   devserver's manager server, in the lines a desk sends ("MR0002|centre|company|order");
// - minute_pass: the minute clock's event over every row;
// - search: a completed-order search of about 10,000 rows on the second page;
// - filter_and_sort: a telephone typed into the board's filter line, header clicks that sort the board by
//   texts, numbers and the minutes, and a minute pass with the filter and a sort on;
// - typing_during_all: all of the above at once while the agent types in the memo box.
// Goals at every size: the window thread's longest busy stretch between two ticks at most 8 ms, the
// longest gap at most 16 ms.
//
// Beside it, in the same run and on the same whole-board reply bytes (fetched once with a plain HTTP
// post): a bare simdjson parse, simdjson visiting every member, a bare RapidJSON parse (the reply
// reader's flags) and the board's own reading, reply bytes into a full grid ready to paint (goal: at
// most 4 times the bare simdjson parse, at 1,000 orders too), with a load into an empty one beside it;
// the heap a board of that size holds beyond an empty one (goal: at most 3.5 MB per 10,000 rows), and
// the peak of the resident set while it loads (goal: at most 3 times the reply).
//
// The figures are benchmark counters (milliseconds, megabytes); Google Benchmark's own time of a case is
// its wall-clock length. A summary table against the goals follows the benchmark output; with
// --benchmark_repetitions it shows the worst of the repetitions.
//   QT_QPA_PLATFORM=offscreen build/release/bin/bench_stall_probe [--benchmark_filter=/10000/]
// With STALL_PROBE_STRETCHES set it also prints each long stretch and the start's moments on the monotonic
// clock, for reading a `perf record -k CLOCK_MONOTONIC` of the run stretch by stretch.

#include "support/DevServer.h"
#include "support/TaskWait.h"

#include "support/StallSeed.h"

#include "app/DeskKeys.h"
#include "app/mainu.h"
#include "board/BoardView.h"
#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/DeployConfig.h"
#include "common/ErrorReport.h"
#include "link/ManagerLink.h"
#include "orders/CompletedSearch.h"
#include "platform/AppClock.h"
#include "platform/AppPaths.h"
#include "platform/MinuteClock.h"
#include "service/WebPost.h"
#include "session/SessionValues.h"
#include "session/loginu.h"
#include "widgets/CheckLed.h"
#include "widgets/RowChunks.h"
#include "widgets/StringGrid.h"
#include "widgets/uifunc.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSizes[] = {1000, 10000, 50000, 100000};
// The window's goals hold from this size up; smaller boards are read only beside the parsers.
constexpr int kStallFrom = 10000;
constexpr int kNotices = 1000;
constexpr auto kNoticeSpan = std::chrono::seconds(1);
constexpr auto kKeyInterval = std::chrono::milliseconds(10);
// Days back of the completed-order search: the demo's history holds 240 finished orders a day.
constexpr int kSearchDays = 42;
constexpr int kCaseTimeoutMs = 180000;

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Spread
{
    double max = 0;
    double p99 = 0;
    size_t count = 0;
};

Spread spreadOf(std::vector<double> values)
{
    Spread s;
    s.count = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.max = values.back();
    s.p99 = values[std::min(values.size() - 1, size_t(0.99 * double(values.size())))];
    return s;
}

// Runs the event loop until the condition holds. QTest::qWaitFor cannot serve here: it sleeps up to
// 10 ms between its rounds of events, which the probe would count as stalls of the window.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    bool timedOut = false;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    poll.start();
    deadline.start(timeoutMs);
    loop.exec();
    return !timedOut;
}

void spinFor(int ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    spinUntil([until] { return Clock::now() >= until; }, ms + 1000);
}

// The CPU time the calling thread has used, ms.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// With STALL_PROBE_STRETCHES set, every long stretch is printed with its ends on the monotonic clock,
// the clock `perf record -k CLOCK_MONOTONIC` stamps its samples with: what the window did in a stretch is
// then the samples of its thread between the two.
const bool g_showStretches = qEnvironmentVariableIsSet("STALL_PROBE_STRETCHES");

double monoSeconds(Clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The 1 ms timer on the user-interface thread and the moments it fired. Beside each gap on the wall
// clock it keeps the thread's own CPU time in that gap: on a machine shared with other work the wall
// clock also counts the time the thread waited for a core, the CPU time only what the window did.
class TickProbe
{
public:
    struct Gaps
    {
        Spread wall, busy;
    };

    TickProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { mark(); });
    }
    void start()
    {
        m_ticks.clear();
        m_ticks.reserve(1 << 20);
        mark();
        m_timer.start();
    }
    Gaps stop()
    {
        mark();
        m_timer.stop();
        std::vector<double> wall, busy;
        wall.reserve(m_ticks.size());
        busy.reserve(m_ticks.size());
        for (size_t i = 1; i < m_ticks.size(); ++i) {
            wall.push_back(msBetween(m_ticks[i - 1].at, m_ticks[i].at));
            busy.push_back(m_ticks[i].cpuMs - m_ticks[i - 1].cpuMs);
            if (g_showStretches && (busy.back() > 5 || wall.back() > 12))
                std::fprintf(stderr, "stretch %.6f %.6f wall %.1f busy %.1f\n",
                             monoSeconds(m_ticks[i - 1].at), monoSeconds(m_ticks[i].at), wall.back(),
                             busy.back());
        }
        return {spreadOf(std::move(wall)), spreadOf(std::move(busy))};
    }

private:
    struct Tick
    {
        Clock::time_point at;
        double cpuMs;
    };
    void mark() { m_ticks.push_back({Clock::now(), threadCpuMs()}); }

    QTimer m_timer;
    std::vector<Tick> m_ticks;
};

// Keys posted to a line edit from another thread, as the window system would hand them in, and how long
// each waited until the line edit had it.
class Typist : public QObject
{
public:
    explicit Typist(QLineEdit *box) : m_box(box) { box->installEventFilter(this); }
    ~Typist() override
    {
        stop();
        if (m_box)
            m_box->removeEventFilter(this);
    }

    void start()
    {
        // Made here, on the user-interface thread: the first key event would otherwise make the
        // keyboard device on the typist's thread.
        (void)QInputDevice::primaryKeyboard();
        m_box->clear();
        m_waits.clear();
        m_stop = false;
        m_thread = std::thread([this] {
            static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
            auto next = Clock::now();
            for (int i = 0; !m_stop; ++i) {
                std::this_thread::sleep_until(next);
                next += kKeyInterval;
                const QChar c = QLatin1Char(letters[i % 26]);
                const auto key = Qt::Key(Qt::Key_A + i % 26);
                {
                    std::lock_guard lock(m_mutex);
                    m_posted.push_back(Clock::now());
                }
                QCoreApplication::postEvent(m_box, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, c));
                QCoreApplication::postEvent(m_box, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, c));
            }
        });
    }
    // Stops typing and waits, turning the event loop, until every posted key has arrived.
    Spread stop()
    {
        if (!m_thread.joinable())
            return {};
        m_stop = true;
        m_thread.join();
        spinUntil(
            [this] {
                std::lock_guard lock(m_mutex);
                return m_posted.empty();
            },
            10000);
        return spreadOf(m_waits);
    }
    int typed() const { return m_box ? int(m_box->text().size()) : 0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_box && event->type() == QEvent::KeyPress) {
            std::lock_guard lock(m_mutex);
            if (!m_posted.empty()) {
                m_waits.push_back(msBetween(m_posted.front(), Clock::now()));
                m_posted.pop_front();
            }
        }
        return false;
    }

private:
    QPointer<QLineEdit> m_box;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::mutex m_mutex;
    std::deque<Clock::time_point> m_posted;
    std::vector<double> m_waits;
};

// Another desk of the group on its own plain socket and thread: announces itself, then sends the
// notices evenly over the span.
class NoticeSender
{
public:
    struct Order
    {
        std::string center, company, number;
    };

    NoticeSender(int port, std::string announce, std::vector<Order> orders)
        : m_port(port), m_announce(std::move(announce)), m_orders(std::move(orders))
    {}
    ~NoticeSender() { join(); }

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool failed() const { return m_failed; }

private:
    void run()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            m_failed = true;
            if (fd >= 0)
                ::close(fd);
            return;
        }
        const auto sendLine = [&](const std::string &line) {
            size_t sent = 0;
            while (sent < line.size()) {
                const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    m_failed = true;
                    return;
                }
                sent += size_t(n);
            }
        };
        sendLine(m_announce);
        const auto start = Clock::now();
        for (size_t i = 0; i < m_orders.size() && !m_failed; ++i) {
            std::this_thread::sleep_until(start +
                                          std::chrono::microseconds(kNoticeSpan) * i / m_orders.size());
            const Order &o = m_orders[i];
            sendLine("MR0002|" + o.center + '|' + o.company + '|' + o.number + '\n');
        }
        // The server relays what it has read; the line stays open until it has had time to.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(fd);
    }

    int m_port;
    std::string m_announce;
    std::vector<Order> m_orders;
    std::thread m_thread;
    std::atomic<bool> m_failed = false;
};

// The heap in use: the arenas' allocated blocks and the blocks malloc mapped on their own.
// The resident set and its peak, in bytes, from /proc/self/status.
size_t statusBytes(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toULongLong() * 1024;
    }
    return 0;
}

// Starts a new peak of the resident set: what the loading itself touches is measured, not what the
// process once held. Memory reserved but never written (simdjson's room for the whole reply) costs
// nothing and is rightly left out.
size_t resetPeak()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusBytes("VmRSS:");
}

size_t heapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The probe's clock: the wall clock, moved on a minute at every minute pass so that each pass changes
// every row's count, as the real minute does.
std::atomic<qint64> g_clockShiftSecs = 0;

QStringList g_errors;

// One signed-in desk against a devserver holding `orders` orders in progress.
// The moment the sign-in pause's timer event comes, on the start's clock, before its timeout is emitted.
class PauseEnd : public QObject
{
public:
    explicit PauseEnd(const QElapsedTimer *clock) : m_clock(clock) {}
    qint64 atNs = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer && atNs < 0)
            atNs = m_clock->nsecsElapsed();
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer *m_clock;
};

class Desk
{
public:
    explicit Desk(int orders) : m_orders(orders) { m_ok = setUp(); }
    ~Desk()
    {
        if (m_window)
            m_window->close();
        (void)QTest::qWaitFor([this] { return m_window.isNull(); }, 10000);
        m_server.reset();
        session().clear();
    }

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    int orders() const { return m_orders; }
    double seedSeconds() const { return m_seedSeconds; }
    Tmainf *window() const { return m_window.data(); }
    DevServer &server() { return *m_server; }
    StringGrid *board() const { return m_window->findChild<StringGrid *>(QStringLiteral("grid_master_now")); }
    int boardRows() const { return board()->rowCount() - 1; }
    template <typename T> T *control(const char *name) const
    {
        return m_window->findChild<T *>(QString::fromLatin1(name));
    }
    bool queueIdle() const
    {
        const PostQueue *q = m_window->selectQueue();
        return !q->isRunning() && q->waitingCount() == 0 && !q->isHoldingWholeBoard();
    }

    // The whole-board reply as the devserver sends it to the desk.
    QByteArray wholeBoardReply()
    {
        httplib::Client client("127.0.0.1", m_server->httpPort());
        client.set_read_timeout(60, 0);
        const std::string body = DevServer::encodeForm(
            {{"key1", "ordermasterlist"}, {"key2", m_server->requestKey()}, {"param1", ""}, {"param3", ""}});
        const auto reply = client.Post(DevServer::kLoadPath, body, "application/x-www-form-urlencoded");
        if (!reply || reply->status != 200)
            return {};
        // Kept as TWebPost keeps a reply: with room past its end for the JSON reader.
        QByteArray bytes;
        bytes.reserve(qsizetype(reply->body.size() + simdjson::SIMDJSON_PADDING));
        bytes.append(reply->body.data(), qsizetype(reply->body.size()));
        return bytes;
    }

private:
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    bool setUp()
    {
        // The data folder is written before the devserver starts: the demo, then the orders in progress in
        // one transaction. The devserver then finds its schema in place and seeds nothing more.
        const QDateTime now = QDateTime::currentDateTime();
        QElapsedTimer seeding;
        seeding.start();
        seedStallProbeData(QDir(m_data.path()).absoluteFilePath(QStringLiteral("devserver.sqlite3")), now,
                           m_orders);
        m_seedSeconds = double(seeding.elapsed()) / 1000;
        // The finished search of about 10,000 rows needs more than the service's usual cap of 1,000.
        m_server = std::make_unique<DevServer>(
            QStringList{QStringLiteral("--completelist-most"), QStringLiteral("20000")}, m_data.path());
        if (!m_server->start())
            return fail(QStringLiteral("devserver: ") + m_server->errorText());
        DeployConfig config = m_server->deployConfig();
        config.codecPassword = QStringLiteral("bench-codec");
        DeployConfig::setCurrent(config);
        AppPaths::setProgramDirForTesting(m_program.path());
        session().clear();

        QElapsedTimer clock;
        clock.start();
        m_window = new Tmainf;
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        m_window->show();
        QCoreApplication::sendPostedEvents();
        m_window->repaint();
        m_start.windowMs = double(clock.nsecsElapsed()) / 1e6;
        // The one-second pause before the sign-in is the design's, not the desk's work: it is taken out as
        // its timer ran it, from its start to its event, for a coarse timer may fire some 50 ms early.
        QTimer *pause = &m_window->Timer1;
        clock.restart();
        PauseEnd pauseEnd(&clock);
        pause->installEventFilter(&pauseEnd);
        m_window->WebUpdate1Status(1); // no update: the sign-in window follows
        const qint64 pauseStart = clock.nsecsElapsed();
        Tloginf *login = nullptr;
        (void)spinUntil(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *l = qobject_cast<Tloginf *>(w); l && l->isVisible())
                        login = l;
                return login != nullptr;
            },
            15000);
        pause->removeEventFilter(&pauseEnd);
        if (!login || pauseEnd.atNs < 0)
            return fail(QStringLiteral("no sign-in window"));
        m_start.signInWindowMs = double(clock.nsecsElapsed() - (pauseEnd.atNs - pauseStart)) / 1e6;
        m_start.pauseMs = double(pauseEnd.atNs - pauseStart) / 1e6;
        clock.restart();
        login->findChild<QLineEdit *>(QStringLiteral("edt_manager_id"))->setText(QStringLiteral("demo"));
        login->findChild<QLineEdit *>(QStringLiteral("edt_manager_pass"))
            ->setText(QStringLiteral("demo1234"));
        // The moments the replies' bytes reached the desk split the start into the service's part and the
        // desk's: the service has built a reply before its first byte leaves.
        Clock::time_point signInReply, boardFirstByte, boardLastByte;
        login->WebPost1->OnProgress = [&signInReply](TWebPost *, quint32, quint32) {
            signInReply = Clock::now();
        };
        TWebPost *boardPost = m_window->selectQueue()->post();
        boardPost->OnProgress = [&](TWebPost *, quint32, quint32) {
            if (boardFirstByte == Clock::time_point())
                boardFirstByte = Clock::now();
            boardLastByte = Clock::now();
        };
        // The waits turn the event loop without pause (QTest::qWaitFor sleeps 10 ms between its rounds of
        // events, during which the desk's next step would wait on the probe).
        const auto pressed = Clock::now();
        login->btn_loginClick();
        if (!spinUntil([] { return session().SignInState == QLatin1String("1"); }, 30000))
            return fail(QStringLiteral("not signed in"));
        const auto signedIn = Clock::now();
        if (!spinUntil([this] { return m_window && boardRows() >= m_orders && queueIdle(); }, 120000))
            return fail(QStringLiteral("the first board load did not fill the board"));
        const auto filled = Clock::now();
        boardPost->OnProgress = nullptr;
        m_window->repaint();
        m_start.pressToBoardMs = double(clock.nsecsElapsed()) / 1e6;
        const auto painted = Clock::now();
        m_start.steps = {msBetween(pressed, signInReply),     msBetween(signInReply, signedIn),
                         msBetween(signedIn, boardFirstByte), msBetween(boardFirstByte, boardLastByte),
                         msBetween(boardLastByte, filled),    msBetween(filled, painted)};
        if (g_showStretches)
            std::fprintf(
                stderr,
                "start pressed %.6f signed-in %.6f first-byte %.6f last-byte %.6f filled %.6f painted %.6f\n",
                monoSeconds(pressed), monoSeconds(signedIn), monoSeconds(boardFirstByte),
                monoSeconds(boardLastByte), monoSeconds(filled), monoSeconds(painted));
        // The service's own share: the sign-in's "companyload" and the board's "ordermasterlist" exchanges,
        // each asked again on a plain connection.
        clock.restart();
        (void)wholeBoardReply();
        m_start.boardExchangeMs = double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        {
            httplib::Client client("127.0.0.1", m_server->httpPort());
            const std::string body = DevServer::encodeForm({{"key1", "companyload"},
                                                            {"key2", m_server->requestKey()},
                                                            {"param1", "demo"},
                                                            {"param2", "demo1234"}});
            (void)client.Post(DevServer::kLoadPath, body, "application/x-www-form-urlencoded");
        }
        m_start.signInExchangeMs = double(clock.nsecsElapsed()) / 1e6;
        if (!QTest::qWaitFor([this] { return m_window->managerLink()->isConnected(); }, 30000))
            return fail(QStringLiteral("the manager link did not connect"));
        // The minute pass is a case of its own; the clock's own passes stay out of the other cases.
        (void)QTest::qWaitFor([this] { return m_window->VrClock1->isActive(); }, 5000);
        m_window->VrClock1->setActive(false);
        return true;
    }

public:
    // The desk's start with this board, ms.
    struct StartFigures
    {
        double windowMs = 0, signInWindowMs = 0, pauseMs = 0, pressToBoardMs = 0, boardExchangeMs = 0,
               signInExchangeMs = 0;
        // From the press: to the sign-in reply; to the sign-in state set; to the board reply's first byte;
        // to its last byte read; to the rows on the board; to the board painted.
        std::array<double, 6> steps{};
    };
    StartFigures startFigures() const { return m_start; }

private:
    StartFigures m_start;
    int m_orders;
    bool m_ok = false;
    QString m_error;
    double m_seedSeconds = 0;
    QTemporaryDir m_data;
    QTemporaryDir m_program;
    std::unique_ptr<DevServer> m_server;
    QPointer<Tmainf> m_window;
};

// Seconds the seeding of each size's data folder took.
std::map<int, double> g_seed;
std::map<int, Desk::StartFigures> g_start;

// The one desk of the size being measured; the previous size's goes first.
std::unique_ptr<Desk> g_desk;

Desk *deskFor(int orders, benchmark::State &state)
{
    if (!g_desk || g_desk->orders() != orders) {
        g_desk.reset();
        g_desk = std::make_unique<Desk>(orders);
        g_seed[orders] = g_desk->seedSeconds();
        g_start[orders] = g_desk->startFigures();
    }
    if (!g_desk->ok()) {
        state.SkipWithError(g_desk->error().toStdString().c_str());
        return nullptr;
    }
    return g_desk.get();
}

// --- The summary ----------------------------------------------------------------------------------------

struct CaseFigures
{
    Spread gaps, busy, keys;
    double lengthMs = 0;
};
struct ParseFigures
{
    double megabytes = 0, simdjson = 0, simdjsonWalk = 0, rapidjson = 0, wholeLoad = 0, intoEmpty = 0;
};
std::map<int, std::map<std::string, CaseFigures>> g_cases;
std::map<int, ParseFigures> g_parse;
struct MemoryFigures
{
    double board = 0, peak = 0, reply = 0, kept = 0;
};
std::map<int, MemoryFigures> g_memory;

const char *const kCaseNames[] = {"whole_load", "notices",         "minute_pass",
                                  "search",     "filter_and_sort", "typing_during_all"};

std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    return file.readLine().trimmed().split(' ').mid(0, 3).join(' ').toStdString();
}
std::string g_loadAtStart;

void printSummary()
{
    std::printf("\nStall probe (load average at the start %s, at the end %s)\n", g_loadAtStart.c_str(),
                loadAverage().c_str());
    std::printf(
        "Gaps between ticks of a 1 ms timer on the user-interface thread, ms: the longest and the 99th "
        "percentile on the wall clock,\nand the longest stretch of the thread's own CPU time between two "
        "ticks (free of waiting for a core on a shared machine).\nA key is posted to the memo box every "
        "10 ms; its longest wait until the box had it, ms.\nGoal at every size: the longest busy stretch "
        "at most 8 ms and the longest gap at most 16 ms.\n\n");
    std::printf("%-8s %-18s %9s %9s %9s %9s %9s %6s\n", "orders", "case", "max gap", "p99 gap", "max busy",
                "key max", "case ms", "goal");
    for (const auto &[orders, cases] : g_cases) {
        for (const char *name : kCaseNames) {
            const auto it = cases.find(name);
            if (it == cases.end())
                continue;
            const CaseFigures &f = it->second;
            std::printf("%-8d %-18s %9.1f %9.1f %9.1f %9.1f %9.0f %6s\n", orders, name, f.gaps.max,
                        f.gaps.p99, f.busy.max, f.keys.max, f.lengthMs,
                        f.gaps.max <= 16 && f.busy.max <= 8 ? "met" : "MISSED");
        }
    }
    std::printf(
        "\nThe whole-board reply, median of repeated runs, ms: bare parses; the board's whole load, reply "
        "bytes into a full board ready to paint\n(goal: at most 4x the bare simdjson parse); the same into "
        "an empty board, the first load after the sign-in\n\n");
    std::printf("%-8s %8s %10s %14s %10s %11s %8s %12s\n", "orders", "MB", "simdjson", "simdjson+walk",
                "RapidJSON", "whole load", "ratio", "into empty");
    for (const auto &[orders, p] : g_parse) {
        std::printf("%-8d %8.1f %10.1f %14.1f %10.1f %11.1f %7.1fx %12.1f %s\n", orders, p.megabytes,
                    p.simdjson, p.simdjsonWalk, p.rapidjson, p.wholeLoad, p.wholeLoad / p.simdjson,
                    p.intoEmpty, p.wholeLoad <= 4 * p.simdjson ? "met" : "MISSED");
    }
    std::printf(
        "\nHeap of a loaded board beyond an empty one (mallinfo2 uordblks + hblkhd after malloc_trim), MB of "
        "10^6 bytes\n(goal: at most 3.5 MB per 10,000 rows); the peak of the resident set while loading, "
        "beyond what it was before (goal: at most 3x the reply); the row chunks kept for the next reading "
        "after it\n\n");
    std::printf("%-8s %8s %10s %8s %10s %8s %10s\n", "orders", "reply", "board", "goal", "load peak", "goal",
                "kept");
    for (const auto &[orders, m] : g_memory) {
        std::printf("%-8d %8.1f %10.2f %8s %10.1f %5.1fx %4s %10.1f\n", orders, m.reply, m.board,
                    m.board <= 3.5 * orders / 10000 ? "met" : "MISSED", m.peak, m.peak / m.reply,
                    m.peak <= 3 * m.reply ? "met" : "MISSED", m.kept);
    }
    std::printf(
        "\nThe start, ms: the main window made and shown; then to the sign-in window shown, less the "
        "design's one-second pause\n(beside it, as its coarse timer ran it); from the sign-in press to the "
        "whole board painted; the service's share in it "
        "(\"companyload\" and \"ordermasterlist\" asked again\non a plain connection); the desk's own share "
        "(goal: at most 150 ms to the sign-in window, 200 ms from the press at 10,000 orders)\n\n");
    std::printf("%-8s %10s %14s %8s %16s %14s %10s\n", "orders", "window", "sign-in shown", "pause",
                "press to board", "service share", "desk share");
    for (const auto &[orders, f] : g_start) {
        std::printf("%-8d %10.1f %14.1f %8.1f %16.1f %14.1f %10.1f\n", orders, f.windowMs, f.signInWindowMs,
                    f.pauseMs, f.pressToBoardMs, f.boardExchangeMs + f.signInExchangeMs,
                    f.pressToBoardMs - f.boardExchangeMs - f.signInExchangeMs);
    }
    std::printf(
        "\nThe start step by step, ms: the press to the sign-in reply's bytes; to the sign-in done; to the "
        "first byte of the board's\nreply (the request and the service building the reply); to its last "
        "byte read; to the rows on the board (read on a worker,\nthen shown); to the board painted\n\n");
    std::printf("%-8s %12s %10s %14s %14s %12s %9s %11s\n", "orders", "sign-in reply", "signed in",
                "board 1st byte", "last byte", "rows shown", "painted", "desk share");
    // The desk's share by the steps: all but the two exchanges up to their replies' bytes (the reading of
    // the board's bytes is counted as the desk's).
    for (const auto &[orders, f] : g_start) {
        std::printf("%-8d %12.1f %10.1f %14.1f %14.1f %12.1f %9.1f %11.1f\n", orders, f.steps[0], f.steps[1],
                    f.steps[2], f.steps[3], f.steps[4], f.steps[5],
                    f.pressToBoardMs - f.steps[0] - f.steps[2]);
    }
    std::printf("\nSeeding the devserver's data folder (one SQLite transaction), s:");
    for (const auto &[orders, s] : g_seed)
        std::printf("  %d: %.2f", orders, s);
    std::printf("\n");
    if (!g_errors.isEmpty())
        std::printf("\nErrors the program reported during the run:\n%s\n", qPrintable(g_errors.join(u'\n')));
    std::fflush(stdout);
}

// --- The stall cases ------------------------------------------------------------------------------------

// What a case starts inside the probe and when it counts as over.
struct CaseRun
{
    std::vector<std::function<void()>> atStart;
    std::vector<std::pair<int, std::function<void()>>> later; // ms after the start
    std::function<bool()> over;
};

void recordCase(benchmark::State &state, Desk &desk, const std::string &name, const CaseRun &run)
{
    TickProbe probe;
    Typist typist(desk.control<QLineEdit>("edt_memo1"));
    CaseFigures f;
    for (auto _ : state) {
        if (g_showStretches)
            std::fprintf(stderr, "case %s/%d\n", name.c_str(), desk.orders());
        const auto start = Clock::now();
        probe.start();
        typist.start();
        std::vector<std::unique_ptr<QTimer>> timers;
        for (const auto &[ms, action] : run.later) {
            auto timer = std::make_unique<QTimer>();
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer.get(), &QTimer::timeout, timer.get(), action);
            timer->start(ms);
            timers.push_back(std::move(timer));
        }
        for (const auto &action : run.atStart)
            action();
        const bool finished = spinUntil(
            [&] {
                return std::all_of(timers.begin(), timers.end(),
                                   [](const auto &t) { return !t->isActive(); }) &&
                       run.over();
            },
            kCaseTimeoutMs);
        f.keys = typist.stop();
        const TickProbe::Gaps gaps = probe.stop();
        f.gaps = gaps.wall;
        f.busy = gaps.busy;
        f.lengthMs = msBetween(start, Clock::now());
        if (!finished) {
            state.SkipWithError("the case did not end in time");
            return;
        }
    }
    state.counters["max_gap_ms"] = f.gaps.max;
    state.counters["p99_gap_ms"] = f.gaps.p99;
    state.counters["max_busy_ms"] = f.busy.max;
    state.counters["ticks"] = double(f.gaps.count);
    state.counters["key_max_ms"] = f.keys.max;
    state.counters["key_p99_ms"] = f.keys.p99;
    state.counters["keys"] = double(f.keys.count);
    state.counters["memo_chars"] = typist.typed();
    state.counters["board_rows"] = desk.boardRows();
    // With --benchmark_repetitions the summary keeps the worst of the repetitions.
    if (const auto it = g_cases[desk.orders()].find(name); it != g_cases[desk.orders()].end()) {
        const CaseFigures &was = it->second;
        const auto worst = [](Spread a, const Spread &b) {
            a.max = std::max(a.max, b.max);
            a.p99 = std::max(a.p99, b.p99);
            return a;
        };
        f.gaps = worst(f.gaps, was.gaps);
        f.busy = worst(f.busy, was.busy);
        f.keys = worst(f.keys, was.keys);
        f.lengthMs = std::max(f.lengthMs, was.lengthMs);
    }
    g_cases[desk.orders()][name] = f;
}

std::shared_ptr<Outcome> g_load;

std::function<void()> wholeLoad(Desk &desk)
{
    return [&desk] {
        g_load = launch(desk.window()->board()->RefreshOrderBoard(QString(), QString(), QString()));
    };
}

bool loadOver()
{
    return !g_load || g_load->done;
}

std::function<void()> minutePass(Desk &desk, bool *done)
{
    return [&desk, done] {
        g_clockShiftSecs += 60;
        emit desk.window()->VrClock1->minutesChanged();
        *done = true;
    };
}

// The notices name orders spread over the whole board, so each one-order refresh searches far.
std::vector<NoticeSender::Order> noticeOrders(Desk &desk)
{
    std::vector<NoticeSender::Order> orders;
    const StringGrid *grid = desk.board();
    const int rows = desk.boardRows();
    for (int i = 0; i < kNotices; ++i) {
        const int row = 1 + int(qint64(i) * rows / kNotices);
        orders.push_back({grid->cell(OrderBoard::ColCenterId, row).toStdString(),
                          grid->cell(OrderBoard::ColCompanyId, row).toStdString(),
                          grid->cell(OrderBoard::ColOrderNo, row).toStdString()});
    }
    return orders;
}

std::string announceLine()
{
    const SessionValues &s = session();
    const QString line = u"CONN|" + s.CompanyGroup + u"|bench-desk|" + s.ManagerType + u'\n';
    return line.toStdString();
}

struct NoticeBurst
{
    std::unique_ptr<NoticeSender> sender;
    std::shared_ptr<int> heard = std::make_shared<int>(0);
    QMetaObject::Connection counting;

    explicit NoticeBurst(Desk &desk)
    {
        sender =
            std::make_unique<NoticeSender>(desk.server().managerPort(), announceLine(), noticeOrders(desk));
        counting = QObject::connect(desk.window()->managerLink(), &ManagerLink::orderNotice,
                                    desk.window()->managerLink(), [heard = heard] { ++*heard; });
    }
    ~NoticeBurst()
    {
        sender->join();
        QObject::disconnect(counting);
    }
    bool over() const { return *heard >= kNotices || sender->failed(); }
};

struct SearchRun
{
    CompletedSearch *search;
    QPushButton *button;
    bool clicked = false;

    explicit SearchRun(Desk &desk) : search(desk.window()->completedSearch())
    {
        const QDate today = QDate::currentDate();
        desk.control<QDateEdit>("dtp_date1")->setDate(today.addDays(-kSearchDays));
        desk.control<QDateEdit>("dtp_date2")->setDate(today.addDays(-1));
        desk.control<CheckLed>("chk_date_all2")->setChecked(false);
        desk.control<QLineEdit>("edt_search2")->clear();
        button = desk.control<QPushButton>("btn_search2");
    }
    std::function<void()> click()
    {
        return [this] {
            button->click();
            clicked = true;
        };
    }
    bool over() const { return clicked && !search->isSearching(); }
};

void stallCase(benchmark::State &state, std::string name)
{
    const int orders = int(state.range(0));
    Desk *deskPtr = deskFor(orders, state);
    if (!deskPtr)
        return;
    Desk &desk = *deskPtr;
    auto *pager = desk.control<QTabWidget>("pager");
    const auto completeRows = [&] {
        return desk.control<StringGrid>("grid_master_complete")->rowCount() - 1;
    };
    // A whole load soon after the last waits out the board's interval at the head of the request line;
    // that wait is no part of any case.
    spinUntil([&] { return desk.queueIdle(); }, kCaseTimeoutMs);
    spinFor(int(PostQueue::kWholeBoardInterval.count()));
    g_load.reset();

    CaseRun run;
    if (name == "whole_load") {
        run.atStart = {wholeLoad(desk)};
        run.over = [&] {
            return loadOver() && desk.queueIdle();
        };
        recordCase(state, desk, name, run);
    } else if (name == "notices") {
        NoticeBurst burst(desk);
        run.atStart = {[&] {
            burst.sender->start();
        }};
        run.over = [&] {
            return burst.over() && desk.queueIdle();
        };
        recordCase(state, desk, name, run);
        state.counters["notices_heard"] = *burst.heard;
    } else if (name == "minute_pass") {
        bool passed = false;
        run.later = {{50, minutePass(desk, &passed)}};
        run.over = [&] {
            return passed;
        };
        // Some quiet time after the pass, for the repaint it causes.
        run.later.push_back({150, [] {
                             }});
        recordCase(state, desk, name, run);
    } else if (name == "search") {
        pager->setCurrentIndex(1);
        SearchRun search(desk);
        // The agent opens the page well before the search: its first painting is no part of the case.
        spinFor(200);
        run.atStart = {search.click()};
        run.over = [&] {
            return search.over() && desk.queueIdle();
        };
        recordCase(state, desk, name, run);
        state.counters["search_rows"] = completeRows();
        pager->setCurrentIndex(0);
    } else if (name == "filter_and_sort") {
        // The agent finds an order: a telephone typed into the filter line digit by digit, the line
        // cleared, header clicks on text and number columns and the minutes, a minute pass with the
        // filter and the sort on, and back to the board's own order.
        BoardView *view = desk.window()->deskKeys()->boardView();
        QLineEdit *line = view->filterLine();
        QHeaderView *header = desk.board()->horizontalHeader();
        const auto type = [line](QString text) {
            return [line, text] {
                line->setText(text);
            };
        };
        const auto sortBy = [header](int col, Qt::SortOrder order) {
            return [header, col, order] {
                header->setSortIndicator(col, order);
            };
        };
        bool passed = false;
        run.later = {{50, type(QStringLiteral("0"))},
                     {80, type(QStringLiteral("01"))},
                     {110, type(QStringLiteral("010"))},
                     {140, type(QStringLiteral("0101"))},
                     {200, type(QString())},
                     {260, sortBy(OrderBoard::ColShopName, Qt::AscendingOrder)},
                     {320, sortBy(OrderBoard::ColShopName, Qt::DescendingOrder)},
                     {380, sortBy(OrderBoard::ColAddress, Qt::AscendingOrder)},
                     {440, sortBy(OrderBoard::ColOrderNo, Qt::DescendingOrder)},
                     {500, sortBy(OrderBoard::ColMinutes, Qt::AscendingOrder)},
                     {560, type(QStringLiteral("010"))},
                     {620, minutePass(desk, &passed)},
                     {800, sortBy(-1, Qt::AscendingOrder)},
                     {860, type(QString())},
                     {960, [] {
                      }}};
        run.over = [&] {
            return passed;
        };
        recordCase(state, desk, name, run);
    } else if (name == "typing_during_all") {
        NoticeBurst burst(desk);
        SearchRun search(desk);
        bool passed = false;
        run.atStart = {wholeLoad(desk), [&] {
                           burst.sender->start();
                       }};
        run.later = {{300, minutePass(desk, &passed)}, {500, search.click()}};
        run.over = [&] {
            return loadOver() && burst.over() && passed && search.over() && desk.queueIdle();
        };
        recordCase(state, desk, name, run);
        state.counters["notices_heard"] = *burst.heard;
        state.counters["search_rows"] = completeRows();
    }
}

// --- The reply beside the parsers -----------------------------------------------------------------------

// The median time of `runs` calls of f after one to warm up; `before` runs ahead of each call, untimed.
template <typename F> double medianMs(int runs, F &&f, const std::function<void()> &before = {})
{
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        if (before)
            before();
        const auto start = Clock::now();
        f();
        if (i > 0)
            times.push_back(msBetween(start, Clock::now()));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A board as the main window has it, its grid on screen.
struct BareBoard
{
    BareBoard()
    {
        grid.resize(1264, 500);
        grid.show();
    }
    StringGrid grid;
    TWebPost post;
    PostQueue queue{&post};
    OrderBoard board{&grid, &queue};
};

void parseCase(benchmark::State &state)
{
    const int orders = int(state.range(0));
    Desk *desk = deskFor(orders, state);
    if (!desk)
        return;
    const QByteArray bytes = desk->wholeBoardReply();
    if (bytes.isEmpty()) {
        state.SkipWithError("no whole-board reply");
        return;
    }
    // A small reply reads in a fraction of a millisecond, where the machine's jitter is as large: more runs.
    const int runs = orders >= 50000 ? 7 : orders >= 10000 ? 15 : 101;
    ParseFigures p;
    p.megabytes = double(bytes.size()) / 1e6;
    for (auto _ : state) {
        // simdjson reads from a buffer with room past its end; the copy into one is left out.
        const simdjson::padded_string padded(bytes.constData(), size_t(bytes.size()));
        simdjson::dom::parser dom;
        p.simdjson = medianMs(runs, [&] {
            simdjson::dom::element root;
            if (dom.parse(padded).get(root) != simdjson::SUCCESS)
                state.SkipWithError("simdjson could not parse the reply");
            benchmark::DoNotOptimize(root);
        });
        simdjson::ondemand::parser ondemand;
        p.simdjsonWalk = medianMs(runs, [&] {
            size_t total = 0;
            simdjson::ondemand::document doc = ondemand.iterate(padded);
            for (simdjson::ondemand::object row : doc["rows"].get_array()) {
                for (simdjson::ondemand::field member : row) {
                    std::string_view text;
                    if (member.value().get_string().get(text) == simdjson::SUCCESS)
                        total += text.size();
                }
            }
            benchmark::DoNotOptimize(total);
        });
        p.rapidjson = medianMs(runs, [&] {
            rapidjson::Document json;
            json.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag>(
                bytes.constData(), size_t(bytes.size()));
            benchmark::DoNotOptimize(json.HasParseError());
        });
        BareBoard b;
        const QDateTime now = AppClock::now();
        // From the bytes into a full board, as a whole load has it: the board keeps its rows until the new
        // ones are read, and they take the old ones' place at once.
        p.wholeLoad = medianMs(
            runs,
            [&] {
                b.board.writeWholeBoardReply(bytes, now);
                QCoreApplication::sendPostedEvents();
            },
            [&] {
                if (b.grid.rowCount() - 1 < orders)
                    b.board.writeWholeBoardReply(bytes, now);
                QCoreApplication::sendPostedEvents();
                // The rows a load replaced are freed on a worker, in the desk long before the next load.
                QThreadPool::globalInstance()->waitForDone();
            });
        if (b.grid.rowCount() - 1 < orders)
            state.SkipWithError("the board did not fill");
        // The same into an empty board, the first load after the sign-in.
        p.intoEmpty = medianMs(
            runs,
            [&] {
                b.board.writeWholeBoardReply(bytes, now);
                QCoreApplication::sendPostedEvents();
            },
            [&] {
                ClearGrid(&b.grid);
                QCoreApplication::sendPostedEvents();
                QThreadPool::globalInstance()->waitForDone();
            });
    }
    state.counters["reply_MB"] = p.megabytes;
    state.counters["simdjson_ms"] = p.simdjson;
    state.counters["simdjson_walk_ms"] = p.simdjsonWalk;
    state.counters["rapidjson_ms"] = p.rapidjson;
    state.counters["whole_load_ms"] = p.wholeLoad;
    state.counters["ratio_to_simdjson"] = p.wholeLoad / p.simdjson;
    state.counters["into_empty_ms"] = p.intoEmpty;
    g_parse[orders] = p;
}

void memoryCase(benchmark::State &state)
{
    const int orders = int(state.range(0));
    Desk *desk = deskFor(orders, state);
    if (!desk)
        return;
    const QByteArray bytes = desk->wholeBoardReply();
    MemoryFigures m;
    m.reply = double(bytes.size()) / 1e6;
    for (auto _ : state) {
        auto b = std::make_unique<BareBoard>();
        QCoreApplication::sendPostedEvents();
        b->grid.repaint();
        const size_t before = heapInUse();
        const size_t spareBefore = GridRowPacker::spareBytes();
        const size_t residentBefore = resetPeak();
        b->board.writeWholeBoardReply(bytes, AppClock::now());
        QCoreApplication::sendPostedEvents();
        b->grid.repaint();
        m.peak = (double(statusBytes("VmHWM:")) - double(residentBefore)) / 1e6;
        const size_t after = heapInUse();
        const size_t spareAfter = GridRowPacker::spareBytes();
        // Chunks the rows took from those kept for reading were heap before the load too.
        m.board = (double(after) - double(before) + double(spareBefore) - double(spareAfter)) / 1e6;
        m.kept = double(spareAfter) / 1e6;
        if (b->grid.rowCount() - 1 < orders)
            state.SkipWithError("the board did not fill");
    }
    state.counters["board_MB"] = m.board;
    state.counters["load_peak_MB"] = m.peak;
    state.counters["kept_chunks_MB"] = m.kept;
    g_memory[orders] = m;
}

void registerAll()
{
    // Per size the stall cases first: the memory case trims the heap, and the window's next allocations
    // would then pay for fresh pages.
    for (const int orders : kSizes) {
        for (const char *name : kCaseNames) {
            if (orders < kStallFrom)
                break;
            benchmark::RegisterBenchmark((std::string("Stall/") + name).c_str(), stallCase, std::string(name))
                ->Arg(orders)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark("Reply/parse_and_load", parseCase)
            ->Arg(orders)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("Reply/board_memory", memoryCase)
            ->Arg(orders)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppClock::setSourceForTesting(
        [] { return QDateTime::currentDateTime().addSecs(g_clockShiftSecs.load()); });
    ErrorReport::setSink([](const QString &text) { g_errors << text; });
    registerAll();
    g_loadAtStart = loadAverage();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    g_desk.reset();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
