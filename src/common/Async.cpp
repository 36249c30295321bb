#include "Async.h"

#include "ErrorReport.h"
#include "SupportLog.h"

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
