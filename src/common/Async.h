#pragma once

#include <QCoro/QCoroTask>

// Event handlers that wait for the network are coroutines. They are started here and never awaited by
// their caller, so this is where an error that escapes one is caught: it goes to the general error
// report, or nowhere for handlers whose rule is to drop failures. No nested event loop is ever run.
namespace Async {
enum class OnError { Report, Swallow };
// `where` names the handler in the support log when its error is swallowed.
void start(QCoro::Task<> task, OnError policy = OnError::Report, const char *where = "handler");
} // namespace Async
