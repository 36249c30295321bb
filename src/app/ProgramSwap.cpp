#include "ProgramSwap.h"

#include "UpdateControl.h"
#include "UpdateLog.h"

#include "common/func.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <system_error>

namespace {

// The state file holds three short lines.
constexpr qint64 kMaxStateSize = 4096;

void logLine(const QString &line)
{
    UpdateLog::line(line);
}

#ifndef Q_OS_WIN
std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}
#endif

// A rename is on the disk once the folder's own list of names is.
void syncFolder(const QString &folder)
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

#ifndef Q_OS_WIN
// Puts `from` under the name `to`, replacing what is there in one step. Windows cannot rename over a
// program that runs, so it moves the running one aside first (ProgramSwap::replace).
bool replaceFile(const QString &from, const QString &to, QString *why)
{
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (ec && why)
        *why = QString::fromLocal8Bit(ec.message());
    return !ec;
}
#endif

} // namespace

// Forces what was written down to the disk, so that a power cut leaves the file whole or not at all.
bool ProgramSwap::syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))) != 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

ProgramSwap::State ProgramSwap::readState(const QString &path)
{
    State state;
    QFile file(path);
    if (file.size() > kMaxStateSize || !file.open(QIODevice::ReadOnly))
        return state;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == u"pending" && UpdateControl::parseVersion(value))
            state.pending = value;
        else if (key == u"refused" && UpdateControl::parseVersion(value))
            state.refused = value;
        else if (key == u"starts")
            state.starts = qBound(0, value.toInt(), 1000);
    }
    return state;
}

// Written whole or not at all: the new text goes to a file of its own, to the disk, then over the old.
bool ProgramSwap::writeState(const QString &path, const State &state)
{
    if (state.pending.isEmpty() && state.refused.isEmpty())
        return !QFileInfo::exists(path) || QFile::remove(path);
    QByteArray text;
    if (!state.pending.isEmpty())
        text += "pending=" + state.pending.toLatin1() + "\nstarts=" + QByteArray::number(state.starts) + '\n';
    if (!state.refused.isEmpty())
        text += "refused=" + state.refused.toLatin1() + '\n';
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush() &&
           file.commit();
}

QString ProgramSwap::backupPath(const QString &programPath)
{
    const QFileInfo info(programPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".old"));
}

QString ProgramSwap::downloadPath(const QString &programPath)
{
    const QFileInfo info(programPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".download"));
}

QString ProgramSwap::statePath(const QString &programPath)
{
    const QFileInfo info(programPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".update"));
}

QString ProgramSwap::failedPath(const QString &programPath)
{
    const QFileInfo info(programPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".failed"));
}

void ProgramSwap::removeLeftovers(const QString &programPath)
{
    QStringList paths{downloadPath(programPath), failedPath(programPath)};
    if (readState(statePath(programPath)).pending.isEmpty())
        paths.append(backupPath(programPath));
    for (const QString &path : paths) {
        // A link is removed as a link: the download must never be written through one.
        const QFileInfo info(path);
        if (info.isSymLink() || info.isFile())
            QFile::remove(path);
    }
}

ProgramSwap::Replaced ProgramSwap::replace(const QString &programPath, const QString &downloaded,
                                           const QString &version,
                                           const std::function<bool(const char *step)> &step)
{
    const QString backup = backupPath(programPath);
    const QString stateFile = statePath(programPath);
    // The new file gets the old one's permissions, so it can be run as the old one was.
    QFile::setPermissions(downloaded, QFile::permissions(programPath) | QFile::ExeOwner | QFile::ReadOwner);
    if ((QFileInfo::exists(backup) || QFileInfo(backup).isSymLink()) && !QFile::remove(backup)) {
        logLine(QStringLiteral("cannot remove the old backup %1").arg(QDir::toNativeSeparators(backup)));
        return Replaced::Failed;
    }
    // The state goes first: a start that finds the new file in place then counts its starts, and one
    // that finds the previous file knows the update did not complete.
    if (!step("state"))
        return Replaced::Cut;
    State state = readState(stateFile);
    state.pending = version;
    state.starts = 0;
    if (!writeState(stateFile, state)) {
        logLine(QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(stateFile)));
        return Replaced::Failed;
    }
    const auto forget = [&] {
        state.pending.clear();
        if (!writeState(stateFile, state))
            logLine(QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(stateFile)));
    };
    [[maybe_unused]] QString why;
#ifdef Q_OS_WIN
    // A running program cannot be overwritten here, but it can be renamed.
    if (!step("keep previous"))
        return Replaced::Cut;
    if (!QFile::rename(programPath, backup)) {
        logLine(QStringLiteral("cannot move the running program aside"));
        forget();
        return Replaced::Failed;
    }
    if (!step("replace"))
        return Replaced::Cut;
    if (!QFile::rename(downloaded, programPath)) {
        if (QFile::rename(backup, programPath)) {
            logLine(QStringLiteral("cannot put the new program in place; the previous one is restored"));
            forget();
        } else {
            logLine(QStringLiteral("cannot put the new program in place, nor the previous one back; it is %1")
                        .arg(QDir::toNativeSeparators(backup)));
        }
        return Replaced::Failed;
    }
#else
    // A second name for the running program's file: the file itself stays under the program's name, so
    // at no moment is there no whole program there.
    if (!step("keep previous"))
        return Replaced::Cut;
    std::error_code ec;
    std::filesystem::create_hard_link(fsPath(programPath), fsPath(backup), ec);
    if (ec) {
        QFile::remove(backup);
        QFile copy(backup);
        bool copied = QFile::copy(programPath, backup) && copy.open(QIODevice::ReadWrite) && syncToDisk(copy);
        if (!copied) {
            logLine(QStringLiteral("cannot keep the running program as %1")
                        .arg(QDir::toNativeSeparators(backup)));
            copy.close();
            QFile::remove(backup);
            forget();
            return Replaced::Failed;
        }
    }
    // One rename puts the new file under the program's name: before it the previous program is there,
    // after it the new one, whole, since it went to the disk before.
    if (!step("replace"))
        return Replaced::Cut;
    if (!replaceFile(downloaded, programPath, &why)) {
        logLine(QStringLiteral("cannot put the new program in place (%1); the running one stays").arg(why));
        QFile::remove(backup);
        forget();
        return Replaced::Failed;
    }
#endif
    syncFolder(QFileInfo(programPath).absolutePath());
    return Replaced::Done;
}

ProgramSwap::StartOutcome ProgramSwap::startUp(const QString &programPath, QString *previousVersion)
{
    const QString stateFile = statePath(programPath);
    State state = readState(stateFile);
    if (state.pending.isEmpty()) {
        removeLeftovers(programPath);
        return StartOutcome::Run;
    }
    const QString own = FileVersionText(programPath);
    if (own != state.pending) {
        // The update was cut short before the new file took the program's name: the previous program
        // is the one in place, whole, and nothing awaits a sign-in.
        logLine(QStringLiteral("the update to %1 did not complete; version %2 stays")
                    .arg(state.pending, own.isEmpty() ? QStringLiteral("?") : own));
        state.pending.clear();
        state.starts = 0;
        if (!writeState(stateFile, state))
            logLine(QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(stateFile)));
        removeLeftovers(programPath);
        return StartOutcome::Run;
    }
    removeLeftovers(programPath);
    ++state.starts;
    if (state.starts <= kMaxUnconfirmedStarts) {
        logLine(QStringLiteral("version %1 starts (%2) before its first sign-in").arg(own).arg(state.starts));
        if (!writeState(stateFile, state))
            logLine(QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(stateFile)));
        return StartOutcome::Run;
    }

    const QString backup = backupPath(programPath);
    const QString previous = FileVersionText(backup);
    if (previous.isEmpty()) {
        logLine(QStringLiteral("version %1 never signed in, and no previous program is kept to go back to")
                    .arg(own));
        state.pending.clear();
        state.starts = 0;
        writeState(stateFile, state);
        return StartOutcome::Run;
    }
    QString why;
#ifdef Q_OS_WIN
    // The running file cannot be replaced here, only renamed.
    const QString failed = failedPath(programPath);
    QFile::remove(failed);
    bool restored = QFile::rename(programPath, failed);
    if (restored && !QFile::rename(backup, programPath)) {
        restored = false;
        if (!QFile::rename(failed, programPath))
            logLine(QStringLiteral("cannot put any program back under %1; version %2 is %3")
                        .arg(QDir::toNativeSeparators(programPath), own, QDir::toNativeSeparators(failed)));
    }
#else
    const bool restored = replaceFile(backup, programPath, &why);
#endif
    if (!restored) {
        logLine(QStringLiteral("version %1 never signed in; cannot restore version %2: %3")
                    .arg(own, previous, why.isEmpty() ? QStringLiteral("rename refused") : why));
        writeState(stateFile, state);
        return StartOutcome::Run;
    }
    syncFolder(QFileInfo(programPath).absolutePath());
    logLine(QStringLiteral("version %1 started %2 times without signing in; version %3 restored")
                .arg(own)
                .arg(kMaxUnconfirmedStarts)
                .arg(previous));
    if (!writeState(stateFile, State{QString(), 0, own}))
        logLine(QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(stateFile)));
    if (previousVersion)
        *previousVersion = previous;
    return StartOutcome::Restored;
}

void ProgramSwap::confirmSignedIn(const QString &programPath)
{
    const QString stateFile = statePath(programPath);
    State state = readState(stateFile);
    if (state.pending.isEmpty())
        return;
    logLine(QStringLiteral("version %1 signed in; the previous program file goes").arg(state.pending));
    state.pending.clear();
    state.starts = 0;
    if (!writeState(stateFile, state)) {
        logLine(QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(stateFile)));
        return;
    }
    removeLeftovers(programPath);
}
