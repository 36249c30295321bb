#include "Async.h"

#include "ErrorReport.h"
#include "SupportLog.h"

#include <QRunnable>
#include <QSemaphore>

#include <algorithm>
#include <vector>

namespace {

QCoro::Task<> guarded(QCoro::Task<> task, Async::OnError policy, const char *where)
{
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return;
    if (policy == Async::OnError::Report)
        ErrorReport::report(ErrorReport::textOf(error));
    else
        SupportLog::write(where, ErrorReport::textOf(error));
}

} // namespace

void Async::start(QCoro::Task<> task, OnError policy, const char *where)
{
    // The guard runs eagerly up to the handler's first suspension and then frees itself when it ends.
    guarded(std::move(task), policy, where);
}

void Async::inSlices(int count, int leastSlice, const std::function<void(int begin, int end)> &work)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int slices = std::clamp(count / std::max(leastSlice, 1), 1, std::max(pool->maxThreadCount(), 1));
    if (slices <= 1) {
        work(0, count);
        return;
    }
    QSemaphore done;
    class Slice final : public QRunnable
    {
    public:
        Slice(const std::function<void(int, int)> &work, int begin, int end, QSemaphore &done)
            : m_work(work), m_begin(begin), m_end(end), m_done(done)
        {
            setAutoDelete(false);
        }
        void run() override
        {
            m_work(m_begin, m_end);
            m_done.release();
        }

    private:
        const std::function<void(int, int)> &m_work;
        int m_begin;
        int m_end;
        QSemaphore &m_done;
    };
    const int per = (count + slices - 1) / slices;
    std::vector<std::unique_ptr<Slice>> others;
    for (int begin = per; begin < count; begin += per)
        others.push_back(std::make_unique<Slice>(work, begin, std::min(begin + per, count), done));
    for (const auto &slice : others)
        pool->start(slice.get());
    work(0, std::min(per, count));
    for (const auto &slice : others) {
        if (pool->tryTake(slice.get()))
            slice->run();
    }
    done.acquire(static_cast<int>(others.size()));
}
