#pragma once

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

// Awaiting: every task and awaitable is awaited as a named object (`QCoro::Task<bool> sent =
// post->Execute(); co_await std::move(sent);`), never as a temporary inside the co_await expression.
// GCC releases up to 12 have faults that destroy such temporaries twice; the rule keeps the program
// independent of which compiler builds it.
//
// Event handlers that wait for the network are coroutines. They are started here and never awaited by
// their caller, so this is where an error that escapes one is caught: it goes to the general error
// report, or nowhere for handlers whose rule is to drop failures. No nested event loop is ever run.
namespace Async {
enum class OnError { Report, Swallow };
// `where` names the handler in the support log when its error is swallowed.
void start(QCoro::Task<> task, OnError policy = OnError::Report, const char *where = "handler");

// Lets go of a large value (a whole board's reply, the rows of a cleared grid) on a worker thread:
// giving tens of megabytes back to the system takes milliseconds the window does not have. The task
// holds the only reference, so the last one goes there.
template <typename T> void releaseElsewhere(T value)
{
    auto held = std::make_shared<T>(std::move(value));
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

// Runs work(begin, end) over the slices of [0, count), on the workers beside the calling thread, and
// returns when every slice is done: a pass that only reads (the board's filter over every order) in a
// fraction of the time, while the caller writes nothing meanwhile. Slices are at least `leastSlice`
// long. The caller takes the first slice and any slice no worker has started by then, so a pool busy
// with other work makes the pass no slower than doing it alone.
void inSlices(int count, int leastSlice, const std::function<void(int begin, int end)> &work);

// Work spread over turns of the event loop: a large board read, counted or put in order a share per
// turn, so that the window keeps drawing and taking keys in between. Each place that does so names its
// own budget once, with its reason.
//
// A share ends once its time is spent, but not before `least` items, so that a loaded machine still
// moves on, and always at `most` items. The clock is read every `clockEvery` items, for items that cost
// less than reading it. A budget of no time is a test's way to end every share at its least.
struct TurnBudget
{
    std::chrono::nanoseconds time = std::chrono::nanoseconds::max();
    int least = 1;
    int most = std::numeric_limits<int>::max();
    int clockEvery = 1;
};

// The share of one turn under a budget, counted from its making or its restart.
class Turn
{
public:
    explicit Turn(const TurnBudget &budget) : m_budget(budget), m_untilClock(budget.clockEvery)
    {
        m_clock.start();
    }

    // Counts one item done; whether the turn's share is done with it.
    bool spent()
    {
        ++m_done;
        if (m_done >= m_budget.most)
            return true;
        if (--m_untilClock > 0)
            return false;
        m_untilClock = m_budget.clockEvery;
        if (m_done < m_budget.least || m_budget.time == std::chrono::nanoseconds::max())
            return false;
        return std::chrono::nanoseconds(m_clock.nsecsElapsed()) >= m_budget.time;
    }
    int done() const { return m_done; }
    // The next turn's share, for work that goes on in place after awaiting nextTurn.
    void restart()
    {
        m_done = 0;
        m_untilClock = m_budget.clockEvery;
        m_clock.restart();
    }

private:
    TurnBudget m_budget;
    QElapsedTimer m_clock;
    int m_done = 0;
    int m_untilClock;
};

// Runs `work` in a later turn of the event loop, as a call posted to `context`, after the events already
// waiting; nothing runs when the context goes first. A test runs one such turn with
// QCoreApplication::sendPostedEvents(context, QEvent::MetaCall).
template <typename Work> void nextTurn(QObject *context, Work &&work)
{
    Q_ASSERT(context);
    QMetaObject::invokeMethod(context, std::forward<Work>(work), Qt::QueuedConnection);
}

// `co_await Async::nextTurn(context)`: the coroutine goes on in a later turn, as nextTurn above. It is
// resumed only while the context lives, so the context is one its own frame owns: a frame that goes
// meanwhile takes the context with it and is never resumed. It holds a plain pointer: an awaiter
// without a destructor stays clear of compilers that mishandle such temporaries in co_await.
class TurnAwaiter
{
public:
    explicit TurnAwaiter(QObject *context) : m_context(context) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> frame) const
    {
        nextTurn(m_context, [frame] { frame.resume(); });
    }
    void await_resume() const noexcept {}

private:
    QObject *m_context;
};
inline TurnAwaiter nextTurn(QObject *context)
{
    return TurnAwaiter(context);
}
} // namespace Async
