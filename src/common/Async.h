#pragma once

#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

// Awaiting: every task and awaitable is awaited as a named object (`QCoro::Task<bool> sent =
// post->Execute(); co_await std::move(sent);`), never as a temporary inside the co_await expression.
// GCC releases up to 12 have had faults destroying such temporaries twice. A probe on Debian's GCC 12.2
// (a task taking a temporary by reference, awaited in an initialiser, an if condition and a co_return)
// showed each temporary destroyed once, so the fault does not bite this compiler; the rule stays so that
// the program never depends on which compiler builds it, and the code follows it everywhere.
// A crash in OrderKey's destructor in the optimised edit dialog was taken for this fault and is not it:
// the desk and the devserver each had a global OrderKey, a test program linked both, and the linker kept
// the devserver's destructor for both, which freed the desk's QStrings as std::strings. Naming the
// temporaries only moved the calls. The devserver's types live in a namespace of their own for that
// reason, and the Release build's ODR check (cmake/OdrCheck.cmake) fails on two definitions of one name.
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
} // namespace Async
