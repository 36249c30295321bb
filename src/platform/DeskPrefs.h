#pragma once

#include <QString>

// The desk's own preferences: a plain file of "name=value" lines beside the program, apart from the
// settings file of the sign-in, which holds only what the design keeps there. A missing or broken file
// gives the defaults; a line that cannot be read is skipped.
namespace DeskPrefs {

inline constexpr char kFileName[] = "desk_agent.prefs";

// The file's path in the program's folder.
QString path();
// The value of a name, or `fallback` when the file does not say.
QString value(const QString &name, const QString &fallback = QString());
bool flag(const QString &name, bool fallback);
// Writes one value, keeping the other lines; false when the file could not be written.
bool setValue(const QString &name, const QString &value);
bool setFlag(const QString &name, bool on);

} // namespace DeskPrefs
