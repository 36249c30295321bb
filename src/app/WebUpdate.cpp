#include "WebUpdate.h"

#include "UpdateControl.h"

#include "common/DeployConfig.h"
#include "common/func.h"
#include "platform/AppPaths.h"
#include "service/TlsTrust.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>
#if QT_CONFIG(ssl)
#include <QSslCertificate>
#include <QSslConfiguration>
#endif

#include <QCoro/QCoroNetworkReply>

#include <openssl/evp.h>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace {

// Nothing larger is ever downloaded, whatever the control file says.
constexpr qint64 kMaxProgramSize = qint64(512) * 1024 * 1024;
// A control file is a few hundred bytes.
constexpr qint64 kMaxControlSize = 64 * 1024;
// The log is for the support desk; past this size it starts afresh.
constexpr qint64 kMaxLogSize = 1024 * 1024;
// A new version started this often without ever signing in is taken back at its next start.
constexpr int kMaxUnconfirmedStarts = 2;
// The state file holds three short lines.
constexpr qint64 kMaxStateSize = 4096;

struct MdCtxFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The new version starts once the process with this id has ended, so the single-instance lock that the
// old one holds has been released by then. The helper outlives us and is nobody's child.
bool startAfterExit(const QString &program, qint64 pid)
{
    const QString folder = QFileInfo(program).absolutePath();
#ifdef Q_OS_WIN
    QString quoted = program;
    quoted.replace(u'\'', QStringLiteral("''"));
    const QString script =
        QStringLiteral("Wait-Process -Id %1 -ErrorAction SilentlyContinue; Start-Process -FilePath '%2'")
            .arg(pid)
            .arg(quoted);
    return QProcess::startDetached(QStringLiteral("powershell.exe"),
                                   {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                                    QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"),
                                    QStringLiteral("-Command"), script},
                                   folder);
#else
    // The program path goes in as $0, never into the script text, so no name can break the quoting.
    const QString script =
        QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.2; done; exec \"$0\"").arg(pid);
    return QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, program},
                                   folder);
#endif
}

std::filesystem::path fsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Forces what was written down to the disk, so that a power cut leaves the file whole or not at all.
bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))) != 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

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

// Puts `from` under the name `to`, replacing what is there in one step.
bool replaceFile(const QString &from, const QString &to, QString *why)
{
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (ec && why)
        *why = QString::fromLocal8Bit(ec.message());
    return !ec;
}

// What an update awaiting its first sign-in, or one taken back, leaves for the next start.
struct UpdateState
{
    QString pending; // the version installed and not yet signed in with
    int starts = 0;  // its starts so far
    QString refused; // a version taken back on this desk, never installed again
};

UpdateState readState(const QString &path)
{
    UpdateState state;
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
bool writeState(const QString &path, const UpdateState &state)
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

} // namespace

WebUpdate::WebUpdate(QNetworkAccessManager *network, QObject *parent) : QObject(parent), m_network(network)
{
    const DeployConfig &config = DeployConfig::current();
    m_controlUrl = QUrl(config.updateControlUrl);
    m_publicKey = config.updatePublicKey;
    m_tlsCaFile = config.tlsCaFile;
    m_programPath = QCoreApplication::applicationFilePath();
    m_restartAfterPid = QCoreApplication::applicationPid();
}

QString WebUpdate::logFilePath()
{
    return QDir(AppPaths::programDir()).filePath(QStringLiteral("WUPDATE.LOG"));
}

QString WebUpdate::backupPath(const QString &programPath)
{
    const QFileInfo info(programPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".old"));
}

QString WebUpdate::downloadPath(const QString &programPath)
{
    const QFileInfo info(programPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".download"));
}

QString WebUpdate::statePath(const QString &programPath)
{
    const QFileInfo info(programPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".update"));
}

void WebUpdate::removeLeftovers(const QString &programPath)
{
    QStringList paths{downloadPath(programPath)};
    if (readState(statePath(programPath)).pending.isEmpty())
        paths.append(backupPath(programPath));
    for (const QString &path : paths) {
        // A link is removed as a link: the download must never be written through one.
        const QFileInfo info(path);
        if (info.isSymLink() || info.isFile())
            QFile::remove(path);
    }
}

WebUpdate::StartOutcome WebUpdate::startUp(const QString &programPath, qint64 restartAfterPid)
{
    const QString stateFile = statePath(programPath);
    UpdateState state = readState(stateFile);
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
    const QString failed =
        QFileInfo(programPath)
            .dir()
            .filePath(QFileInfo(programPath).completeBaseName() + QStringLiteral(".failed"));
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
    if (!writeState(stateFile, UpdateState{QString(), 0, own}))
        logLine(QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(stateFile)));
    if (startAfterExit(programPath, restartAfterPid))
        logLine(
            QStringLiteral("version %1 starts when process %2 has ended").arg(previous).arg(restartAfterPid));
    else
        logLine(QStringLiteral("the restart helper could not be started; version %1 starts next time")
                    .arg(previous));
    return StartOutcome::Restored;
}

void WebUpdate::confirmSignedIn(const QString &programPath)
{
    const QString stateFile = statePath(programPath);
    UpdateState state = readState(stateFile);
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

bool WebUpdate::step(const char *name) const
{
    return !m_stepHook || m_stepHook(name);
}

void WebUpdate::logLine(const QString &line)
{
    QFile file(logFilePath());
    if (file.size() > kMaxLogSize)
        file.remove();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString stamped = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                            u' ' + line + u'\n';
    file.write(stamped.toUtf8());
}

int WebUpdate::report(int code)
{
    log(QStringLiteral("status %1").arg(code));
    emit status(code);
    return code;
}

QNetworkRequest WebUpdate::makeRequest(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("TWebUpdate"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(m_timeoutMs);
    return request;
}

QCoro::Task<int> WebUpdate::doUpdate()
{
    // One check at a time: a second activation while the first runs does nothing.
    if (m_busy)
        co_return 0;
    m_busy = true;
    const auto done = qScopeGuard([this] { m_busy = false; });
    QCoro::Task<int> check = runCheck();
    co_return co_await std::move(check);
}

QCoro::Task<int> WebUpdate::runCheck()
{
    log(QStringLiteral("check started for %1").arg(QDir::toNativeSeparators(m_programPath)));
    removeLeftovers(m_programPath);

    if (!m_controlUrl.isValid() || (m_controlUrl.scheme() != u"http" && m_controlUrl.scheme() != u"https")) {
        log(QStringLiteral("no usable control file address is set"));
        co_return report(NoConnection);
    }
    // Addresses may carry credentials or tokens; the log gets the bare location.
    const QUrl::FormattingOptions bare = QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment;
    log(QStringLiteral("reading %1").arg(m_controlUrl.toDisplayString(bare)));

    QNetworkReply *reply = m_network->get(makeRequest(m_controlUrl));
    TlsTrust::acceptAuthorityFile(reply, m_tlsCaFile);
    reply->setParent(this);
    const auto release = qScopeGuard([reply] {
        QObject::disconnect(reply, nullptr, reply, nullptr);
        reply->deleteLater();
    });
    bool oversized = false;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &oversized](qint64 received, qint64) {
        if (received > kMaxControlSize && !oversized) {
            oversized = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    // The time-out bounds the whole exchange, not only each silence: a server that drips the control
    // file never holds the sign-in back longer than that.
    auto waitForReply = qCoro(reply).waitForFinished(std::chrono::milliseconds(m_timeoutMs));
    const bool finished = co_await std::move(waitForReply);
    if (!finished) {
        reply->abort();
        log(QStringLiteral("no answer within %1 ms").arg(m_timeoutMs));
        co_return report(NoConnection);
    }
    const QVariant httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!httpStatus.isValid()) {
        log(QStringLiteral("no connection: %1").arg(reply->errorString()));
        co_return report(NoConnection);
    }
    if (httpStatus.toInt() != 200 || reply->error() != QNetworkReply::NoError || oversized) {
        log(QStringLiteral("control file not available: HTTP %1%2")
                .arg(httpStatus.toInt())
                .arg(oversized ? QStringLiteral(", too large") : QString()));
        co_return report(NoUpdateFile);
    }
    const QByteArray body = reply->readAll();

    QString why;
    const std::optional<UpdateControl::Contents> control = UpdateControl::read(body, &why);
    if (!control) {
        log(why);
        co_return report(NoUpdateFile);
    }
    const UpdateControl::Offer &offer = control->offer;
    const std::optional<QByteArray> publicKey = UpdateControl::strictBase64(m_publicKey);
    if (!publicKey || publicKey->size() != 32) {
        log(QStringLiteral("no update public key is set"));
        co_return report(NoUpdateFile);
    }
    if (!UpdateControl::verifyEd25519(*publicKey, control->signedText, control->signature)) {
        log(QStringLiteral("the control file's signature does not verify"));
        co_return report(NoUpdateFile);
    }
    log(QStringLiteral("signed control file offers version %1, %2 bytes").arg(offer.version).arg(offer.size));
    if (offer.size <= 0 || offer.size > kMaxProgramSize) {
        log(QStringLiteral("the offered size is out of bounds"));
        co_return report(NoUpdateFile);
    }

    const QString ownText = FileVersionText(m_programPath);
    const auto own = UpdateControl::parseVersion(ownText);
    if (!own) {
        // Without our own version nothing tells whether the offer is newer; replacing blindly could
        // also reinstall the same file at every start.
        log(QStringLiteral("the running program's version cannot be read"));
        co_return report(NoNewVersion);
    }
    if (*UpdateControl::parseVersion(offer.version) <= *own) {
        log(QStringLiteral("running version %1 is current").arg(ownText));
        co_return report(NoNewVersion);
    }
    const UpdateState state = readState(statePath(m_programPath));
    if (offer.version == state.refused) {
        log(QStringLiteral("version %1 was taken back on this desk and is not installed again")
                .arg(offer.version));
        co_return report(NoNewVersion);
    }
    if (!state.pending.isEmpty()) {
        // The file kept for going back must stay the one that ran before the unconfirmed version.
        log(QStringLiteral("version %1 has not signed in yet; nothing else is installed before it has")
                .arg(state.pending));
        co_return report(NoNewVersion);
    }
    report(NewVersion);

    const QUrl fileUrl = m_controlUrl.resolved(QUrl(offer.file));
    if (!fileUrl.isValid() || (fileUrl.scheme() != u"http" && fileUrl.scheme() != u"https")) {
        log(QStringLiteral("the offered file address is not usable"));
        co_return report(NoUpdateFile);
    }
    const QString target = downloadPath(m_programPath);
    log(QStringLiteral("downloading %1").arg(fileUrl.toDisplayString(bare)));
    QCoro::Task<bool> fetched = download(fileUrl, offer, target);
    if (!co_await std::move(fetched)) {
        QFile::remove(target);
        co_return report(NoUpdateFile);
    }
    log(QStringLiteral("download verified"));
    // A file published under another version than its own would be installed again at every start.
    const QString carried = FileVersionText(target);
    if (UpdateControl::parseVersion(carried) != UpdateControl::parseVersion(offer.version)) {
        log(QStringLiteral("the downloaded file carries version %1, not the signed %2; nothing is replaced")
                .arg(carried.isEmpty() ? QStringLiteral("(none)") : carried, offer.version));
        QFile::remove(target);
        co_return report(NoUpdateFile);
    }
    const Replaced replaced = replaceProgram(target, offer.version);
    if (replaced == Replaced::Cut)
        co_return 0;
    if (replaced == Replaced::Failed) {
        QFile::remove(target);
        co_return report(NoUpdateFile);
    }
    log(QStringLiteral("version %1 installed").arg(offer.version));
    emit success();
    emit appRestart();
    if (startAfterExit(m_programPath, m_restartAfterPid))
        log(QStringLiteral("the new version starts when process %1 has ended").arg(m_restartAfterPid));
    else
        log(QStringLiteral("the restart helper could not be started; the new version starts next time"));
    log(QStringLiteral("asking the program to close"));
    emit appDoClose();
    co_return NewVersion;
}

QCoro::Task<bool> WebUpdate::download(const QUrl &url, const UpdateControl::Offer &offer,
                                      const QString &target)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        log(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
        co_return false;
    }
    MdCtx sha(EVP_MD_CTX_new());
    if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1)
        co_return false;

    struct Progress
    {
        qint64 received = 0;
        bool tooLarge = false;
        bool writeFailed = false;
    } progress;
    const QString name = QFileInfo(url.path()).fileName();
    const qint64 expected = offer.size;

    QNetworkReply *reply = m_network->get(makeRequest(url));
    TlsTrust::acceptAuthorityFile(reply, m_tlsCaFile);
    reply->setParent(this);
    const auto release = qScopeGuard([reply] {
        QObject::disconnect(reply, nullptr, reply, nullptr);
        reply->deleteLater();
    });
    // Bytes go to the file as they arrive; the download stops as soon as it outgrows the signed size.
    auto take = [&] {
        if (progress.tooLarge || progress.writeFailed || !reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (progress.received + chunk.size() > expected) {
            progress.tooLarge = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        progress.received += chunk.size();
        if (out.write(chunk) != chunk.size() ||
            EVP_DigestUpdate(sha.get(), chunk.constData(), static_cast<size_t>(chunk.size())) != 1) {
            progress.writeFailed = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    connect(reply, &QNetworkReply::readyRead, reply, take);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, expected, &progress] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > expected && !progress.tooLarge) {
            progress.tooLarge = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [this, name, expected](qint64 received, qint64) {
        emit fileProgress(name, expected, qMin(received, expected));
    });
    // The idle time-out does not stop a server that sends a little now and then.
    bool overDeadline = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, reply, [reply, &overDeadline] {
        overDeadline = true;
        reply->abort();
    });
    deadline.start(m_downloadDeadlineMs);

    co_await reply;
    deadline.stop();
    take();

    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (overDeadline) {
        log(QStringLiteral("the download did not finish within %1 ms; the update is dropped for this start")
                .arg(m_downloadDeadlineMs));
        co_return false;
    }
    if (progress.tooLarge) {
        log(QStringLiteral("the download is larger than the signed size"));
        co_return false;
    }
    if (progress.writeFailed) {
        log(QStringLiteral("cannot write the download: %1").arg(out.errorString()));
        co_return false;
    }
    if (reply->error() != QNetworkReply::NoError || httpStatus != 200) {
        log(QStringLiteral("download failed: HTTP %1, %2").arg(httpStatus).arg(reply->errorString()));
        co_return false;
    }
    if (!syncToDisk(out)) {
        log(QStringLiteral("cannot write the download: %1").arg(out.errorString()));
        co_return false;
    }
    out.close();
    if (progress.received != expected) {
        log(QStringLiteral("the download has %1 bytes, the signed size is %2")
                .arg(progress.received)
                .arg(expected));
        co_return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(sha.get(), digest, &length) != 1)
        co_return false;
    const QString hex =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), length).toHex());
    if (hex != offer.sha256) {
        log(QStringLiteral("the download's SHA-256 does not match the signed one"));
        co_return false;
    }
    co_return true;
}

WebUpdate::Replaced WebUpdate::replaceProgram(const QString &downloaded, const QString &version)
{
    const QString backup = backupPath(m_programPath);
    const QString stateFile = statePath(m_programPath);
    // The new file gets the old one's permissions, so it can be run as the old one was.
    QFile::setPermissions(downloaded, QFile::permissions(m_programPath) | QFile::ExeOwner | QFile::ReadOwner);
    if ((QFileInfo::exists(backup) || QFileInfo(backup).isSymLink()) && !QFile::remove(backup)) {
        log(QStringLiteral("cannot remove the old backup %1").arg(QDir::toNativeSeparators(backup)));
        return Replaced::Failed;
    }
    // The state goes first: a start that finds the new file in place then counts its starts, and one
    // that finds the previous file knows the update did not complete.
    if (!step("state"))
        return Replaced::Cut;
    UpdateState state = readState(stateFile);
    state.pending = version;
    state.starts = 0;
    if (!writeState(stateFile, state)) {
        log(QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(stateFile)));
        return Replaced::Failed;
    }
    const auto forget = [&] {
        state.pending.clear();
        if (!writeState(stateFile, state))
            log(QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(stateFile)));
    };
    [[maybe_unused]] QString why;
#ifdef Q_OS_WIN
    // A running program cannot be overwritten here, but it can be renamed.
    if (!step("keep previous"))
        return Replaced::Cut;
    if (!QFile::rename(m_programPath, backup)) {
        log(QStringLiteral("cannot move the running program aside"));
        forget();
        return Replaced::Failed;
    }
    if (!step("replace"))
        return Replaced::Cut;
    if (!QFile::rename(downloaded, m_programPath)) {
        if (QFile::rename(backup, m_programPath)) {
            log(QStringLiteral("cannot put the new program in place; the previous one is restored"));
            forget();
        } else {
            log(QStringLiteral("cannot put the new program in place, nor the previous one back; it is %1")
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
    std::filesystem::create_hard_link(fsPath(m_programPath), fsPath(backup), ec);
    if (ec) {
        QFile::remove(backup);
        QFile copy(backup);
        bool copied =
            QFile::copy(m_programPath, backup) && copy.open(QIODevice::ReadWrite) && syncToDisk(copy);
        if (!copied) {
            log(QStringLiteral("cannot keep the running program as %1")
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
    if (!replaceFile(downloaded, m_programPath, &why)) {
        log(QStringLiteral("cannot put the new program in place (%1); the running one stays").arg(why));
        QFile::remove(backup);
        forget();
        return Replaced::Failed;
    }
#endif
    syncFolder(QFileInfo(m_programPath).absolutePath());
    return Replaced::Done;
}
