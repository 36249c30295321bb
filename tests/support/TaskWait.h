#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>

// Test-side waiting for tasks: the test's own event loop turns (QTest::qWaitFor, as everywhere in the
// tests) until the task has ended or the limit passes. Program code never does this; the program awaits.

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
        (void)QTest::qWaitFor([this] { return ready(); }, int(limit.count()));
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

// How a started task without a result ended.
struct Outcome
{
    bool done = false;
    bool failed = false;
    QString error; // the DeskError's text, or a note for any other exception
};
// Starts the task and records how it ends.
std::shared_ptr<Outcome> launch(QCoro::Task<> task);
// Waits for the task to end; false when it did not end in time.
bool finish(const std::shared_ptr<Outcome> &outcome, int timeoutMs = 20000);
