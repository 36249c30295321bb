#pragma once

#include <QString>
#include <exception>
#include <functional>

// The application's general error report: an error that escapes an event handler ends here, and the
// agent sees a message box with its text. The main program installs the box; tests install a recorder.
namespace ErrorReport {
using Sink = std::function<void(const QString &text)>;
void report(const QString &text);
// The text of an escaped error, whatever its type.
QString textOf(const std::exception_ptr &error);
Sink setSink(Sink sink);
} // namespace ErrorReport
