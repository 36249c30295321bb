/*
 * Runs a task that gives no result inside a watching coroutine, which turns its ending, exceptions
 * included, into flags that a test polls while its event loop turns.
 */
#include "TaskWait.h"

#include "common/DeskError.h"

namespace {

QCoro::Task<> watch(QCoro::Task<> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await task; // a named task, as common/Async.h asks
    } catch (const DeskError &error) {
        outcome->failed = true;
        outcome->error = error.text();
    } catch (...) {
        outcome->failed = true;
        outcome->error = QStringLiteral("(not a DeskError)");
    }
    // Set last and on each path, so that once done is true, failed and error are final.
    outcome->done = true;
}

} // namespace

std::shared_ptr<Outcome> launch(QCoro::Task<> task)
{
    auto outcome = std::make_shared<Outcome>();
    watch(std::move(task), outcome);
    return outcome;
}

bool finish(const std::shared_ptr<Outcome> &outcome, int timeoutMs)
{
    return QTest::qWaitFor([&] { return outcome->done; }, timeoutMs);
}
