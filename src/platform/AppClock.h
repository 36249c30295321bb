#pragma once

#include <QDateTime>
#include <functional>

// The program's wall clock. Everything that reads the time (the board's minute column, the request key,
// the order number) asks here, so tests can set the time.
namespace AppClock {
QDateTime now();
void setSourceForTesting(std::function<QDateTime()> source);
} // namespace AppClock
