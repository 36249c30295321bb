#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "orders/PanelDraft.h"

class Codec;

// What the desk keeps of the agent's typing, so that a crash, a power cut or a restart loses none of it:
// the panel being typed, the orders on hold, and a registration whose outcome is not known yet.
struct KeptDrafts
{
    std::optional<PanelDraft> panel;
    std::vector<HeldOrder> held;
    std::optional<OrderEntry::Attempt> attempt;

    bool isEmpty() const { return !panel && held.empty() && !attempt; }
    friend bool operator==(const KeptDrafts &, const KeptDrafts &) = default;
};

// The file "desk_agent.drafts" beside the program that keeps them. A first line in the clear names the
// format and its version; the rest is the whole content encrypted with the settings file's codec and
// the deployment's password, so no telephone number or address is ever on the disk as text. The file
// is replaced whole (a temporary file renamed over it), so a crash in the middle of a write leaves the
// previous one, and it goes when nothing is kept.
namespace DraftFile {

constexpr int kVersion = 1;
// Far beyond five held orders and a panel; anything longer is not ours.
constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

QString fileName();
// The file in AppPaths::programDir().
QString filePath();

enum class State {
    Nothing,        // no file: nothing was kept
    Kept,           // read whole
    Broken,         // not a file of ours, cut off, or content that does not read
    DoesNotDecrypt, // another password, or damaged cipher text
    Newer,          // written by a newer version of the desk, whose content this one cannot know
};

struct Loaded
{
    State state = State::Nothing;
    KeptDrafts drafts;
};

// The file's bytes for `drafts`; no value when the codec has no password or fails.
std::optional<QByteArray> encode(const KeptDrafts &drafts, const Codec &codec);
Loaded decode(const QByteArray &bytes, const Codec &codec);

// Reads the file; every state but Nothing and Kept leaves one line in the support log.
Loaded load(const QString &path, const QString &password);
// Replaces the file with `drafts`, or removes it when they are empty; false (with one support-log line)
// when that failed, the previous file then being whole. `beforeCommit` runs once the new content is
// written under its temporary name and before it replaces the file: the place where a crash would hurt.
bool save(const QString &path, const KeptDrafts &drafts, const QString &password,
          const std::function<void()> &beforeCommit = {});

} // namespace DraftFile
