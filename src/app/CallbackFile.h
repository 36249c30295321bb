#pragma once

#include "call/CallbackList.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class Codec;

// The file "desk_agent.callbacks" beside the program that keeps the callback list through a restart.
// Sealed as the kept drafts are (SealedFile: the settings file's codec and the deployment's password),
// so no number is on the disk as text, and replaced whole on every change. A missing or unreadable
// file is an empty list with one line in the support log, which never holds a number.
namespace CallbackFile {

constexpr int kVersion = 1;
// A day's callbacks are far fewer; a file beyond this is not ours.
constexpr qint64 kMaxBytes = 1024 * 1024;

QString fileName();
// The file in AppPaths::programDir().
QString filePath();

// No value when the codec has no password or fails.
std::optional<QByteArray> encode(const std::vector<CallbackList::Entry> &entries, const Codec &codec);
// No value for bytes that are not a list of ours, or do not decrypt.
std::optional<std::vector<CallbackList::Entry>> decode(const QByteArray &bytes, const Codec &codec);

std::vector<CallbackList::Entry> load(const QString &path, const QString &password);
// False (with one support-log line) when the file could not be replaced; the previous one is then whole.
bool save(const QString &path, const std::vector<CallbackList::Entry> &entries, const QString &password);

} // namespace CallbackFile
