#pragma once

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QObject>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Test-side waiting: the test's own event loop turns until a condition holds or the limit passes. Program
// code never does this; the program awaits.
inline bool spinUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

// Watches a started task and keeps its result once it has one.
template <typename T> class TaskResult
{
public:
    explicit TaskResult(QCoro::Task<T> task) : m_result(std::make_shared<std::optional<T>>())
    {
        auto result = m_result;
        QCoro::connect(std::move(task), &m_context, [result](T value) { *result = std::move(value); });
    }
    bool ready() const { return m_result->has_value(); }
    // Waits up to the limit; empty when the task has not ended by then.
    std::optional<T> wait(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        spinUntil([this] { return ready(); }, limit);
        return *m_result;
    }

private:
    QObject m_context;
    std::shared_ptr<std::optional<T>> m_result;
};

template <typename T>
std::optional<T> awaitResult(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    TaskResult<T> result(std::move(task));
    return result.wait(limit);
}
