// The passes a board makes over every order on the workers beside the window: every row read once,
// whatever the slices, and a pool whose workers are all taken makes the caller do the whole pass itself
// rather than wait for them.

#include "common/Async.h"

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

TEST(InSlices, EveryIndexIsWorkedOnceWhateverTheSlices)
{
    struct Case
    {
        int count;
        int leastSlice;
    };
    const Case cases[] = {{0, 10},  {1, 10},   {9, 10},         {10, 10},    {20, 10},
                          {21, 10}, {1000, 7}, {100000, 20000}, {100001, 1}, {5, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " in slices of " << c.leastSlice);
        std::vector<std::atomic<int>> seen(static_cast<size_t>(c.count));
        std::atomic<int> calls = 0;
        Async::inSlices(c.count, c.leastSlice, [&](int begin, int end) {
            ++calls;
            ASSERT_LE(0, begin);
            ASSERT_LE(begin, end);
            ASSERT_LE(end, c.count);
            for (int i = begin; i < end; ++i)
                ++seen[static_cast<size_t>(i)];
        });
        int wrong = 0;
        for (const std::atomic<int> &n : seen)
            wrong += n != 1;
        EXPECT_EQ(wrong, 0);
        EXPECT_LE(calls.load(), std::max(QThreadPool::globalInstance()->maxThreadCount(), 1));
    }
}

TEST(InSlices, APoolWithEveryWorkerTakenLeavesTheWholePassToTheCaller)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    QSemaphore release;
    QSemaphore started;
    const int workers = pool->maxThreadCount();
    for (int i = 0; i < workers; ++i) {
        pool->start([&] {
            started.release();
            release.acquire();
        });
    }
    started.acquire(workers);
    std::atomic<int> worked = 0;
    Async::inSlices(100000, 10, [&](int begin, int end) { worked += end - begin; });
    EXPECT_EQ(worked.load(), 100000);
    release.release(workers);
    pool->waitForDone();
}
