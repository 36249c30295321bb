#include "Async.h"

#include "ErrorReport.h"

namespace {

QCoro::Task<> guarded(QCoro::Task<> task, Async::OnError policy)
{
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (error && policy == Async::OnError::Report)
        ErrorReport::report(ErrorReport::textOf(error));
}

} // namespace

void Async::start(QCoro::Task<> task, OnError policy)
{
    // The guard runs eagerly up to the handler's first suspension and then frees itself when it ends.
    guarded(std::move(task), policy);
}
