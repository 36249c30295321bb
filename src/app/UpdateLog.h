#pragma once

#include <QString>

// The self-update's own log, "WUPDATE.LOG" in the program folder, read by the support desk. Every room
// of the update (the check, the swap, the exchanges) writes to it.
namespace UpdateLog {
QString path();
// One time-stamped line; past its size limit the log starts afresh.
void line(const QString &text);
} // namespace UpdateLog
