#pragma once

#include <QString>

#include <functional>

class QFile;

// The program swap of the self-update: pure file work on the program's folder, no network. It puts a
// verified download in place of the program file, keeps the previous file beside it ("<name>.old") and
// a small state file ("<name>.update") that counts the new version's starts until its first sign-in,
// and takes a version back that never reached one. Every step is logged to the update log.
namespace ProgramSwap {

// A new version started this often without ever signing in is taken back at its next start.
constexpr int kMaxUnconfirmedStarts = 2;

// What an update awaiting its first sign-in, or one taken back, leaves for the next start.
struct State
{
    QString pending; // the version installed and not yet signed in with
    int starts = 0;  // its starts so far
    QString refused; // a version taken back on this desk, never installed again
};
// An unreadable or missing state file reads as no state.
State readState(const QString &path);
// Written whole or not at all; with nothing to keep, the file goes.
bool writeState(const QString &path, const State &state);

// The previous program file, kept until the new version has signed in; a download left by a check
// that was cut short; the state of an update awaiting its first sign-in; on Windows, the file of a
// version taken back, moved aside while it still ran.
QString backupPath(const QString &programPath);
QString downloadPath(const QString &programPath);
QString statePath(const QString &programPath);
QString failedPath(const QString &programPath);
// Removes a leftover download and a version taken back, and the previous program file unless an update
// still awaits its first sign-in.
void removeLeftovers(const QString &programPath);

// Forces what was written down to the disk, so that a power cut leaves the file whole or not at all.
bool syncToDisk(QFile &file);

// Puts the verified `downloaded` file in place of the program as `version`. `step` is asked before each
// step that changes the folder; when it answers false the swap ends right there (Cut), leaving the folder
// as a killed process would.
enum class Replaced { Done, Failed, Cut };
Replaced replace(const QString &programPath, const QString &downloaded, const QString &version,
                 const std::function<bool(const char *step)> &step);

// At every start: counts the starts of a new version that has not signed in yet, and at the third puts
// the previous program file back. Restored means the previous version is in place again, under the
// program's name, and `previous` holds its version: it must be started, and this process end.
enum class StartOutcome { Run, Restored };
StartOutcome startUp(const QString &programPath, QString *previous);

// After a successful sign-in: a new version has proved itself, its predecessor's file goes.
void confirmSignedIn(const QString &programPath);

} // namespace ProgramSwap
