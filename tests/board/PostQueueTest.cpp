// The request line of Select_WebPost1: one exchange at a time, merged refreshes, each caller's own error;
// first with jobs the test lets finish one by one, then with the board against a service that holds its
// replies.

#include "BoardTestSupport.h"

#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/DeployConfig.h"
#include "common/DeskError.h"
#include "platform/AppClock.h"
#include "service/WebPost.h"
#include "widgets/StringGrid.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <utility>

using namespace boardtest;
using Scope = PostQueue::Scope;

namespace {

// A key written "C|K|N".
OrderKey key(const QString &text)
{
    const QStringList parts = text.split(u'|');
    return {parts.value(0), parts.value(1), parts.value(2)};
}

// What a job waits on until the test opens it; opening resumes the job at once.
class Gate
{
public:
    // The awaiter points at the gate: the coroutine machinery may copy what it awaits.
    struct Awaiter
    {
        Gate *gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { gate->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

    void open()
    {
        m_open = true;
        if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

private:
    bool m_open = false;
    std::coroutine_handle<> m_waiter;
};

class PostQueueTest : public ::testing::Test
{
public:
    struct Job
    {
        QString name;
        Gate gate;
        QString error; // thrown when the gate opens
    };

    // A job that notes when it starts and ends; it ends when its gate opens.
    PostQueue::Job job(const QString &name, const QString &error = {})
    {
        auto &entry = jobs[name];
        if (!entry) {
            entry = std::make_unique<Job>();
            entry->name = name;
        }
        entry->error = error;
        return [this, name]() -> QCoro::Task<> {
            return runJob(name);
        };
    }

    QCoro::Task<> runJob(QString name)
    {
        Job &entry = *jobs.at(name);
        started << name;
        EXPECT_FALSE(inside) << "two jobs at once: " << name.toStdString();
        inside = true;
        Gate::Awaiter opened = entry.gate.wait();
        co_await opened;
        inside = false;
        ended << name;
        if (!entry.error.isEmpty())
            throw DeskError(entry.error);
    }

    void open(const QString &name) { jobs.at(name)->gate.open(); }

    // The rule tables run whole-board loads back to back; the interval between them has tests of its own.
    void SetUp() override { queue.setWholeBoardInterval(std::chrono::milliseconds::zero()); }

    TWebPost post;
    PostQueue queue{&post};
    std::map<QString, std::unique_ptr<Job>> jobs;
    QStringList started;
    QStringList ended;
    bool inside = false;
};

TEST_F(PostQueueTest, IdleLineRunsAtOnceAndLaterRequestsWait)
{
    const auto first = launch(queue.run(Scope::OneOrder, key("||a"), job("a")));
    EXPECT_EQ(started, QStringList{"a"});
    const auto second = launch(queue.run(Scope::OneOrder, key("||b"), job("b")));
    const auto third = launch(queue.run(Scope::Alone, {}, job("search")));
    EXPECT_EQ(started, QStringList{"a"});
    EXPECT_EQ(queue.waitingCount(), 2);

    open("a");
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(second->done);
    EXPECT_EQ(started, (QStringList{"a", "b"}));
    open("b");
    open("search");
    EXPECT_TRUE(second->done && third->done);
    EXPECT_EQ(ended, (QStringList{"a", "b", "search"}));
    EXPECT_FALSE(queue.isRunning());
}

struct MergeCase
{
    const char *name;
    // Requests after the first (which runs at once and is "busy"): scope, key as "C|K|N" (K is the
    // company whose orders it reads; empty for a whole load: every order), job name.
    std::vector<std::tuple<Scope, const char *, const char *>> requests;
    QStringList runs; // the jobs that ran after "busy", in order
};

TEST_F(PostQueueTest, WaitingRequestsMergeAsTheRuleSays)
{
    const std::vector<MergeCase> cases = {
        {"same order merges, the latest job runs",
         {{Scope::OneOrder, "|K1|N1", "one1"}, {Scope::OneOrder, "|K1|N1", "one1again"}},
         {"one1again"}},
        {"different orders queue in order",
         {{Scope::OneOrder, "|K1|N1", "one1"}, {Scope::OneOrder, "|K2|N2", "one2"}},
         {"one1", "one2"}},
        {"whole load covers the refreshes asked before it",
         {{Scope::OneOrder, "|K1|N1", "one1"},
          {Scope::OneOrder, "|K2|N2", "one2"},
          {Scope::WholeBoard, "||", "whole"}},
         {"whole"}},
        {"whole load covers the refreshes asked while it waits",
         {{Scope::WholeBoard, "||", "whole"},
          {Scope::OneOrder, "|K1|N1", "one1"},
          {Scope::OneOrder, "|K2|N2", "one2"}},
         {"whole"}},
        {"two whole loads of the same key merge",
         {{Scope::WholeBoard, "||", "whole"}, {Scope::WholeBoard, "||", "whole2"}},
         {"whole2"}},
        {"whole loads of different keys do not merge",
         {{Scope::WholeBoard, "||", "whole"}, {Scope::WholeBoard, "|K5|", "wholeK5"}},
         {"whole", "wholeK5"}},
        {"the search never merges and keeps its place",
         {{Scope::OneOrder, "|K1|N1", "one1"},
          {Scope::Alone, "", "search"},
          {Scope::Alone, "", "search2"},
          {Scope::WholeBoard, "||", "whole"}},
         {"search", "search2", "whole"}},
        // A notice that lacked a field asks for one company's orders: it re-reads no other company's.
        {"a load of one company covers only that company's refreshes",
         {{Scope::OneOrder, "C1|K1|N1", "one1"},
          {Scope::OneOrder, "C1|K2|N2", "one2"},
          {Scope::WholeBoard, "|K1|", "wholeK1"}},
         {"one2", "wholeK1"}},
        {"another company's refresh asked while a company's load waits is sent",
         {{Scope::WholeBoard, "|K7|", "wholeK7"},
          {Scope::OneOrder, "C1|K1|N1", "one1"},
          {Scope::OneOrder, "C1|K7|N7", "one7"}},
         {"wholeK7", "one1"}},
        {"a load of every order covers every company's refreshes",
         {{Scope::WholeBoard, "|K7|", "wholeK7"},
          {Scope::OneOrder, "C1|K1|N1", "one1"},
          {Scope::WholeBoard, "||", "whole"},
          {Scope::OneOrder, "C1|K2|N2", "one2"}},
         {"wholeK7", "whole"}},
        {"a request like the running one still waits for it",
         {{Scope::OneOrder, "||busy", "busyagain"}},
         {"busyagain"}},
    };

    for (const MergeCase &c : cases) {
        SCOPED_TRACE(c.name);
        jobs.clear();
        started.clear();
        ended.clear();
        std::vector<std::shared_ptr<Outcome>> outcomes;
        outcomes.push_back(launch(queue.run(Scope::OneOrder, key("||busy"), job("busy"))));
        for (const auto &[scope, text, name] : c.requests)
            outcomes.push_back(launch(queue.run(scope, key(text), job(QString::fromUtf8(name)))));
        open("busy");
        // Open whatever runs, until the line is idle.
        for (int guard = 0; queue.isRunning() && guard < 20; ++guard)
            open(started.last());
        EXPECT_EQ(started.mid(1), c.runs);
        for (size_t i = 0; i < outcomes.size(); ++i) {
            EXPECT_TRUE(outcomes[i]->done) << "request " << i;
            EXPECT_FALSE(outcomes[i]->failed) << "request " << i;
        }
    }
}

TEST_F(PostQueueTest, EveryCallerGetsTheErrorOfTheRunThatServedIt)
{
    const auto busy = launch(queue.run(Scope::OneOrder, key("||busy"), job("busy", "busy failed")));
    const auto one1 = launch(queue.run(Scope::OneOrder, key("|K1|N1"), job("one1")));
    const auto one1Again = launch(queue.run(Scope::OneOrder, key("|K1|N1"), job("one1", "one1 failed")));
    const auto search = launch(queue.run(Scope::Alone, {}, job("search")));
    const auto whole = launch(queue.run(Scope::WholeBoard, key("||"), job("whole", "whole failed")));
    const auto covered = launch(queue.run(Scope::OneOrder, key("|K2|N2"), job("one2")));

    open("busy");
    open("search");
    open("whole");
    ASSERT_TRUE(busy->done && one1->done && one1Again->done && search->done && whole->done && covered->done);
    EXPECT_EQ(busy->error, QStringLiteral("busy failed"));
    EXPECT_FALSE(search->failed);
    // The whole load covered both waiting one-order refreshes: all of them end with its error.
    for (const auto &o : {one1, one1Again, whole, covered})
        EXPECT_EQ(o->error, QStringLiteral("whole failed"));
    EXPECT_EQ(started, (QStringList{"busy", "search", "whole"}));
}

TEST_F(PostQueueTest, FloodOfRefreshesFoldsIntoOneWholeBoardLoad)
{
    queue.setFoldJob(OrderKey{}, job("fold"));
    const auto busy = launch(queue.run(Scope::OneOrder, key("||busy"), job("busy")));
    std::vector<std::shared_ptr<Outcome>> notices;
    for (int i = 0; i <= PostQueue::kFoldAfter; ++i) {
        const QString name = QStringLiteral("one%1").arg(i);
        notices.push_back(
            launch(queue.run(Scope::OneOrder, key(QStringLiteral("|K%1|N").arg(i)), job(name))));
        EXPECT_LE(queue.waitingCount(), PostQueue::kFoldAfter) << "after notice " << i;
    }
    // The line holds the one whole-board load that covers them all, and every later notice joins it.
    EXPECT_EQ(queue.waitingCount(), 1);
    notices.push_back(launch(queue.run(Scope::OneOrder, key("||late"), job("late"))));
    EXPECT_EQ(queue.waitingCount(), 1);

    open("busy");
    open("fold");
    EXPECT_EQ(started, (QStringList{"busy", "fold"}));
    for (const auto &n : notices)
        EXPECT_TRUE(n->done && !n->failed);
}

TEST_F(PostQueueTest, WholeBoardLoadsKeepTheirIntervalAndGatherWhatIsAskedMeanwhile)
{
    queue.setWholeBoardInterval(std::chrono::milliseconds(300));
    const auto first = launch(queue.run(Scope::WholeBoard, key("||"), job("whole1")));
    open("whole1");
    ASSERT_TRUE(first->done);

    // Asked for at once after the first: it waits at the head of the line instead of running.
    const auto second = launch(queue.run(Scope::WholeBoard, key("||"), job("whole2")));
    EXPECT_TRUE(queue.isHoldingWholeBoard());
    EXPECT_FALSE(queue.isRunning());
    const auto notice = launch(queue.run(Scope::OneOrder, key("|K1|N1"), job("one1")));
    EXPECT_EQ(queue.waitingCount(), 1) << "the refresh is covered by the waiting whole-board load";

    ASSERT_TRUE(QTest::qWaitFor([&] { return started.contains(QStringLiteral("whole2")); }, 10000));
    EXPECT_FALSE(queue.isHoldingWholeBoard());
    open("whole2");
    EXPECT_TRUE(second->done && notice->done);
    EXPECT_EQ(started, (QStringList{"whole1", "whole2"}));
}

TEST_F(PostQueueTest, CallerThatAsksAgainFromItsContinuationIsServed)
{
    std::shared_ptr<Outcome> follow;
    const auto first =
        launch([](PostQueue *queue, PostQueueTest *test, std::shared_ptr<Outcome> *follow) -> QCoro::Task<> {
            QCoro::Task<> first = queue->run(Scope::OneOrder, key("||a"), test->job("a"));
            co_await first;
            *follow = launch(queue->run(Scope::OneOrder, key("||b"), test->job("b")));
        }(&queue, this, &follow));
    open("a");
    ASSERT_TRUE(first->done);
    ASSERT_TRUE(follow);
    EXPECT_EQ(started, (QStringList{"a", "b"}));
    open("b");
    EXPECT_TRUE(follow->done);
    EXPECT_FALSE(queue.isRunning());
}

// The board itself against a service that keeps a reply back: requests never overlap, and the refreshes
// asked for meanwhile are merged before they reach the service.
class BoardLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppClock::setSourceForTesting([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 30, 0)); });
        // Whole-board loads follow each other at once here; their interval has a test of its own.
        queue.setWholeBoardInterval(std::chrono::milliseconds::zero());
        DeployConfig config;
        config.orderServer = QStringLiteral("127.0.0.1");
        config.orderPort = service.port();
        DeployConfig::setCurrent(config);
        service.setHandler([](const ScriptedOrderService::Request &request) {
            const std::string k = request.field("param1"), n = request.field("param2");
            if (k.empty())
                return rowsReply({order("K1", "N1"), order("K2", "N2"), order("K3", "N3")});
            return rowsReply({order(QString::fromStdString(k), QString::fromStdString(n), "2")});
        });
    }
    void TearDown() override { AppClock::setSourceForTesting({}); }

    ScriptedOrderService service;
    TWebPost post;
    PostQueue queue{&post};
    StringGrid grid;
    OrderBoard board{&grid, &queue};
};

TEST_F(BoardLineTest, RefreshesAskedDuringARequestWaitAndMerge)
{
    service.hold(true);
    const auto entry = launch(board.RefreshOrderBoard("C1", "K7", "N7"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.held() == 1; }, 10000));
    // The manager echoes the order while the order entry still refreshes it, twice, then asks for the
    // whole board; a notice for another order follows.
    const auto echo1 = launch(board.RefreshOrderBoard("C1", "K8", "N8"));
    const auto echo2 = launch(board.RefreshOrderBoard("C1", "K8", "N8"));
    const auto whole = launch(board.RefreshOrderBoard("", "", ""));
    const auto other = launch(board.RefreshOrderBoard("C1", "K9", "N9"));
    // One exchange runs and everything asked since waits as one merged whole-board load: nothing else can
    // reach the service before the running one ends.
    EXPECT_TRUE(queue.isRunning());
    EXPECT_EQ(queue.waitingCount(), 1);
    EXPECT_EQ(service.requests().size(), 1u);

    service.hold(false);
    for (const auto &o : {entry, echo1, echo2, whole, other}) {
        ASSERT_TRUE(finish(o));
        EXPECT_FALSE(o->failed) << o->error.toStdString();
    }
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].field("param1"), "K7");
    EXPECT_FALSE(requests[1].has("param2"));
    EXPECT_EQ(service.maxInFlight(), 1);
    // The whole board as the service has it.
    EXPECT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.cell(OrderBoard::ColCompanyId, 1), QStringLiteral("K1"));
}

TEST_F(BoardLineTest, ARefreshWaitsBehindASearchOnTheSameClient)
{
    service.hold(true);
    // The completed-order search posts on the same instance through the same line.
    const auto search = launch(queue.run(Scope::Alone, {}, [this]() -> QCoro::Task<> {
        post.setServer(QStringLiteral("127.0.0.1"));
        post.setPort(service.port());
        post.setAction(QStringLiteral("/app.delivery/app.vrn/app.vrn.manager.load.asp"));
        post.Items().Clear();
        post.Items().Add("key1", QStringLiteral("completelist"));
        QCoro::Task<bool> exchange = post.Execute();
        co_await exchange;
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.held() == 1; }, 10000));
    const auto refresh = launch(board.RefreshOrderBoard("C1", "K1", "N1"));
    // The refresh waits in the line behind the running search.
    EXPECT_TRUE(queue.isRunning());
    EXPECT_EQ(queue.waitingCount(), 1);
    EXPECT_FALSE(refresh->done);
    EXPECT_EQ(service.requests().size(), 1u);
    service.hold(false);
    ASSERT_TRUE(finish(search));
    ASSERT_TRUE(finish(refresh));
    EXPECT_FALSE(refresh->failed) << refresh->error.toStdString();
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].field("key1"), "completelist");
    EXPECT_EQ(requests[1].field("key1"), "ordermasterlist");
    EXPECT_EQ(service.maxInFlight(), 1);
    EXPECT_EQ(grid.cell(OrderBoard::ColCompanyId, 1), QStringLiteral("K1"));
}

} // namespace
