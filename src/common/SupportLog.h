#pragma once

#include <QString>

// The support log: one line for every failure the program drops on purpose, so that a desk in the field
// leaves a trace for whoever supports it. It sits beside the program as "desk_agent.support.log"; past
// kMaxBytes it moves to "desk_agent.support.log.1" (the one before that goes) and a fresh file starts.
//
// A line holds the moment, where the failure was dropped and what it was. The text is scrubbed before it
// is written: quoted stretches (a value the program was reading) and runs of four or more digits (a
// telephone, an order number, an amount) never reach the file. No settings value is ever passed here.
namespace SupportLog {

constexpr qint64 kMaxBytes = 512 * 1024;

QString fileName();
// The scrubbed form of a failure text, as it is written.
QString scrub(const QString &text);
void write(const char *where, const QString &what);

} // namespace SupportLog

// Drops the failure being handled, leaving its line in the support log. Call it only inside a catch
// block: `catch (...) { swallowError("ClearOrderInput"); }`.
void swallowError(const char *where);
