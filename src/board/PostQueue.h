#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "common/OrderKey.h"
#include "service/WebPost.h" // QPointer members need the whole type

// The request line of one form-post client that several parts of the window share (the board and the
// completed-order search share Select_WebPost1). The client holds one exchange at a time, with its items
// and its reply; every user of it goes through here so that two exchanges never overlap.
//
// The rule, in full:
// - A request asked for while the line is idle runs at once. One asked for while another runs waits and
//   runs after it; waiting requests run in the order they were asked for.
// - A waiting one-order refresh absorbs a later one-order refresh of the same order (same key): the
//   refresh runs once, with the latest request's job.
// - A waiting whole-board load covers the waiting one-order refreshes it re-reads: a load of every order
//   covers every one, a load limited to one company only that company's. Those asked for before it are
//   taken out of the line, and those asked for while it waits are not queued at all. They end when the
//   whole-board load ends. A refresh the load does not re-read keeps its place and is sent: a notice
//   that lacked a field asks for one company's orders, which says nothing of another company's order.
//   Two waiting whole-board loads with the same key merge as two refreshes of one order do.
// - Other requests (Scope::Alone, the search) never merge.
// - Every caller's task ends when the run that served it ends, and throws what that run threw: a caller
//   whose refresh was merged into another gets that run's error as its own. Past a few dozen callers and
//   a few milliseconds, the rest are resumed in the next turns of the event loop, so the window keeps
//   drawing meanwhile.
// - Past kFoldAfter waiting one-order refreshes, the line folds them into one whole-board load (the job
//   given with setFoldJob): a flood of notices then costs one load instead of thousands of requests.
// - A whole-board load asked for sooner than the whole-board interval after the previous one began waits
//   at the head of the line for the rest of the interval, covering every refresh asked for meanwhile, so
//   a storm of reloads reaches the service at most once per interval.
// A request that is already running is never merged with: a notice that arrives during a refresh may
// describe a change the running exchange has not seen. Asking for a request costs the same however many
// wait: the line finds a waiting refresh of the same order by its key, not by looking through the line.
class PostQueue : public QObject
{
    Q_OBJECT
public:
    enum class Scope { Alone, OneOrder, WholeBoard };
    using Job = std::function<QCoro::Task<>()>;

    static constexpr int kFoldAfter = 40;
    static constexpr std::chrono::milliseconds kWholeBoardInterval{2000};

    explicit PostQueue(TWebPost *post, QObject *parent = nullptr);
    ~PostQueue() override;

    TWebPost *post() const { return m_post; }

    // Runs the job on the shared client when its turn comes; the job sets the client up and executes it.
    // `key`: the order a one-order refresh reads; for a whole-board load the company and order it is
    // limited to (K empty: every order); nothing for a request that stands alone. Its K is the company
    // whose orders the request reads.
    QCoro::Task<> run(Scope scope, OrderKey key, Job job);

    bool isRunning() const { return m_running != nullptr; }
    int waitingCount() const { return static_cast<int>(m_waiting.size()); }
    // The whole-board load a flood of one-order refreshes folds into; without one, nothing folds.
    void setFoldJob(OrderKey key, Job job);
    void setWholeBoardInterval(std::chrono::milliseconds interval) { m_wholeInterval = interval; }
    // A whole-board load waits at the head of the line for its interval to pass.
    bool isHoldingWholeBoard() const { return m_holding; }

private:
    struct Ticket
    {
        Scope scope;
        OrderKey key;
        Job job;
        bool done = false;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
        // One-order refreshes this whole-board load covers; they end with it.
        std::vector<std::shared_ptr<Ticket>> absorbed;
    };

    // Holds a plain pointer: the awaiting frame keeps the ticket alive, and a trivially destructible
    // awaiter stays clear of compilers that mishandle temporaries with destructors in co_await.
    struct TicketAwaiter
    {
        Ticket *ticket;
        bool await_ready() const noexcept { return ticket->done; }
        void await_suspend(std::coroutine_handle<> waiter) { ticket->waiters.push_back(waiter); }
        void await_resume() const {}
    };

    std::shared_ptr<Ticket> enqueue(Scope scope, OrderKey key, Job job);
    std::shared_ptr<Ticket> latestWaitingWhole(const OrderKey *sameKey) const;
    // The latest waiting whole-board load that re-reads the orders of `company`, or none.
    std::shared_ptr<Ticket> latestWaitingWholeOf(const QString &company) const;
    // Whether a whole-board load re-reads the orders of `company`.
    static bool covers(const Ticket &whole, const QString &company)
    {
        return whole.key.K.isEmpty() || whole.key.K == company;
    }
    void forget(const std::shared_ptr<Ticket> &ticket);
    QCoro::Task<> drain();
    QCoro::Task<> runNext(std::shared_ptr<bool> alive);
    static QCoro::Task<> caught(Job job, std::exception_ptr *error);
    // Ends a ticket and those it covers, then resumes their callers, a share per turn of the event loop.
    static void finish(const std::shared_ptr<Ticket> &ticket, std::exception_ptr error);
    static void settle(const std::shared_ptr<Ticket> &ticket, std::exception_ptr error,
                       std::vector<std::coroutine_handle<>> &waiters);

    QPointer<TWebPost> m_post;
    std::shared_ptr<Ticket> m_running;
    std::deque<std::shared_ptr<Ticket>> m_waiting;
    // The waiting one-order refreshes by key, and the waiting whole-board loads (rarely more than one).
    QHash<OrderKey, std::shared_ptr<Ticket>> m_waitingOne;
    std::vector<std::shared_ptr<Ticket>> m_waitingWhole;
    OrderKey m_foldKey;
    Job m_foldJob;
    std::chrono::milliseconds m_wholeInterval = kWholeBoardInterval;
    QElapsedTimer m_wholeStarted;
    bool m_holding = false;
    bool m_draining = false;
    // Cleared when the queue goes: a drain that is still suspended must not touch it afterwards.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
