#pragma once

#include <QString>

// The folder of the running program, where its settings files and its own program file are looked up.
namespace AppPaths {
QString programDir();
// Tests point the program at a temporary folder; an empty text restores the real one.
void setProgramDirForTesting(const QString &dir);
} // namespace AppPaths
