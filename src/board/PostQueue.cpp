#include "PostQueue.h"

#include <QCoreApplication>

#include "common/Async.h"
#include "service/WebPost.h"

#include <QCoro/QCoroTimer>

#include <algorithm>

PostQueue::PostQueue(TWebPost *post, QObject *parent) : QObject(parent), m_post(post)
{
    // Neither the board nor the search tells the agent about a failed exchange: the list simply stays
    // as it was. A handler that does nothing keeps the client's error box away.
    if (post && !post->OnError)
        post->OnError = TWebPost::ignoreErrors;
}

PostQueue::~PostQueue()
{
    *m_alive = false;
}

QCoro::Task<> PostQueue::run(Scope scope, OrderKey key, Job job)
{
    const std::shared_ptr<Ticket> ticket = enqueue(scope, std::move(key), std::move(job));
    if (!m_draining)
        drain();
    TicketAwaiter served{ticket.get()};
    co_await served;
    if (ticket->error)
        std::rethrow_exception(ticket->error);
}

void PostQueue::setFoldJob(OrderKey key, Job job)
{
    m_foldKey = std::move(key);
    m_foldJob = std::move(job);
}

std::shared_ptr<PostQueue::Ticket> PostQueue::latestWaitingWhole(const OrderKey *sameKey) const
{
    for (auto it = m_waitingWhole.rbegin(); it != m_waitingWhole.rend(); ++it) {
        if (!sameKey || (*it)->key == *sameKey)
            return *it;
    }
    return {};
}

std::shared_ptr<PostQueue::Ticket> PostQueue::latestWaitingWholeOf(const QString &company) const
{
    for (auto it = m_waitingWhole.rbegin(); it != m_waitingWhole.rend(); ++it) {
        if (covers(**it, company))
            return *it;
    }
    return {};
}

void PostQueue::forget(const std::shared_ptr<Ticket> &ticket)
{
    if (ticket->scope == Scope::OneOrder) {
        const auto it = m_waitingOne.constFind(ticket->key);
        if (it != m_waitingOne.cend() && *it == ticket)
            m_waitingOne.erase(it);
    } else if (ticket->scope == Scope::WholeBoard) {
        std::erase(m_waitingWhole, ticket);
    }
}

std::shared_ptr<PostQueue::Ticket> PostQueue::enqueue(Scope scope, OrderKey key, Job job)
{
    if (scope == Scope::OneOrder) {
        if (std::shared_ptr<Ticket> whole = latestWaitingWholeOf(key.K))
            return whole;
        if (const auto same = m_waitingOne.constFind(key); same != m_waitingOne.cend()) {
            (*same)->job = std::move(job);
            return *same;
        }
    }

    std::shared_ptr<Ticket> ticket = scope == Scope::WholeBoard ? latestWaitingWhole(&key) : nullptr;
    if (ticket) {
        ticket->job = std::move(job);
    } else {
        ticket = std::make_shared<Ticket>();
        ticket->scope = scope;
        ticket->key = std::move(key);
        ticket->job = std::move(job);
        m_waiting.push_back(ticket);
        if (scope == Scope::OneOrder)
            m_waitingOne.insert(ticket->key, ticket);
        else if (scope == Scope::WholeBoard)
            m_waitingWhole.push_back(ticket);
    }
    if (scope == Scope::WholeBoard && !m_waitingOne.isEmpty()) {
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            if ((*it)->scope == Scope::OneOrder && covers(*ticket, (*it)->key.K)) {
                ticket->absorbed.push_back(*it);
                m_waitingOne.remove((*it)->key);
                it = m_waiting.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (scope == Scope::OneOrder && m_waitingOne.size() > kFoldAfter && m_foldJob) {
        // The refresh just asked for ends with the whole-board load that covers it.
        enqueue(Scope::WholeBoard, m_foldKey, m_foldJob);
    }
    return ticket;
}

QCoro::Task<> PostQueue::drain()
{
    const std::shared_ptr<bool> alive = m_alive;
    m_draining = true;
    while (!m_waiting.empty()) {
        if (m_waiting.front()->scope == Scope::WholeBoard && m_wholeStarted.isValid()) {
            const auto left = m_wholeInterval - std::chrono::milliseconds(m_wholeStarted.elapsed());
            if (left > std::chrono::milliseconds::zero()) {
                m_holding = true;
                QCoro::Task<> pause = QCoro::sleepFor(left);
                co_await std::move(pause);
                if (!*alive)
                    co_return;
                m_holding = false;
                continue;
            }
        }
        QCoro::Task<> next = runNext(alive);
        co_await next;
        if (!*alive)
            co_return;
    }
    m_draining = false;
}

QCoro::Task<> PostQueue::runNext(std::shared_ptr<bool> alive)
{
    const std::shared_ptr<Ticket> ticket = m_waiting.front();
    m_waiting.pop_front();
    forget(ticket);
    if (ticket->scope == Scope::WholeBoard)
        m_wholeStarted.start();
    m_running = ticket;
    std::exception_ptr error;
    QCoro::Task<> work = caught(ticket->job, &error);
    co_await work;
    if (*alive)
        m_running.reset();
    // The callers resume from here; one of them may already ask for the next request, which the drain
    // then takes in turn.
    finish(ticket, error);
}

QCoro::Task<> PostQueue::caught(Job job, std::exception_ptr *error)
{
    try {
        QCoro::Task<> work = job();
        co_await work;
    } catch (...) {
        *error = std::current_exception();
    }
}

namespace {

// Callers resumed in one turn of the event loop: at least a few dozen, and more while the turn is short.
// A whole-board load that covered a burst of notices ends hundreds of callers at once, which in one turn
// would hold the window.
constexpr Async::TurnBudget kResumeTurn{.time = std::chrono::milliseconds(4), .least = 64};

struct Resumption
{
    std::vector<std::coroutine_handle<>> waiters;
    size_t next = 0;
};

void resumeInTurns(const std::shared_ptr<Resumption> &r)
{
    Async::Turn turn(kResumeTurn);
    while (r->next < r->waiters.size()) {
        r->waiters[r->next++].resume();
        if (turn.spent() && r->next < r->waiters.size()) {
            // The callers wait on their tickets, not on the queue: they go on even once the queue is gone.
            Async::nextTurn(QCoreApplication::instance(), [r] { resumeInTurns(r); });
            return;
        }
    }
}

} // namespace

void PostQueue::finish(const std::shared_ptr<Ticket> &ticket, std::exception_ptr error)
{
    auto resumption = std::make_shared<Resumption>();
    settle(ticket, error, resumption->waiters);
    resumeInTurns(resumption);
}

void PostQueue::settle(const std::shared_ptr<Ticket> &ticket, std::exception_ptr error,
                       std::vector<std::coroutine_handle<>> &waiters)
{
    ticket->done = true;
    ticket->error = error;
    ticket->job = nullptr;
    const std::vector<std::shared_ptr<Ticket>> absorbed = std::move(ticket->absorbed);
    for (const std::shared_ptr<Ticket> &covered : absorbed)
        settle(covered, error, waiters);
    waiters.insert(waiters.end(), ticket->waiters.begin(), ticket->waiters.end());
    ticket->waiters.clear();
}
