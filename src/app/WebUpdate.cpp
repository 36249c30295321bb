#include "WebUpdate.h"

#include "ProgramSwap.h"
#include "UpdateControl.h"
#include "UpdateExchange.h"
#include "UpdateLog.h"

#include "common/DeployConfig.h"
#include "common/func.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <optional>

namespace {

// Nothing larger is ever downloaded, whatever the control file says.
constexpr qint64 kMaxProgramSize = qint64(512) * 1024 * 1024;

// The new version starts once the process with this id has ended, so the single-instance lock that the
// old one holds has been released by then. What is started outlives us and is nobody's child.
bool startAfterExit(const QString &program, qint64 pid)
{
    const QString folder = QFileInfo(program).absolutePath();
#ifdef Q_OS_WIN
    // The program itself, at once: told it is a restart, it waits for the one-copy lock that this
    // process holds until its very end. No helper program is needed, so nothing a desk may lack.
    Q_UNUSED(pid);
    return QProcess::startDetached(program, {QString::fromLatin1(WebUpdate::kRestartArgument)}, folder);
#else
    // The program path goes in as $0, never into the script text, so no name can break the quoting.
    const QString script =
        QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.2; done; exec \"$0\"").arg(pid);
    return QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, program},
                                   folder);
#endif
}

} // namespace

WebUpdate::WebUpdate(QNetworkAccessManager *network, QObject *parent) : QObject(parent), m_network(network)
{
    const DeployConfig &config = DeployConfig::current();
    m_controlUrl = QUrl(config.updateControlUrl);
    m_publicKey = config.updatePublicKey;
    m_tlsCaFile = config.tlsCaFile;
    m_programPath = QCoreApplication::applicationFilePath();
    // By default the restart helper waits for this very process.
    m_restartAfterPid = QCoreApplication::applicationPid();
}

QString WebUpdate::logFilePath()
{
    return UpdateLog::path();
}

QString WebUpdate::backupPath(const QString &programPath)
{
    return ProgramSwap::backupPath(programPath);
}

QString WebUpdate::downloadPath(const QString &programPath)
{
    return ProgramSwap::downloadPath(programPath);
}

QString WebUpdate::statePath(const QString &programPath)
{
    return ProgramSwap::statePath(programPath);
}

void WebUpdate::removeLeftovers(const QString &programPath)
{
    ProgramSwap::removeLeftovers(programPath);
}

WebUpdate::StartOutcome WebUpdate::startUp(const QString &programPath, qint64 restartAfterPid)
{
    QString previous;
    if (ProgramSwap::startUp(programPath, &previous) == ProgramSwap::StartOutcome::Run)
        return StartOutcome::Run;
    if (startAfterExit(programPath, restartAfterPid))
        logLine(
            QStringLiteral("version %1 starts when process %2 has ended").arg(previous).arg(restartAfterPid));
    else
        logLine(
            QStringLiteral("version %1 could not be started; the agent's next start runs it").arg(previous));
    return StartOutcome::Restored;
}

void WebUpdate::confirmSignedIn(const QString &programPath)
{
    ProgramSwap::confirmSignedIn(programPath);
}

void WebUpdate::logLine(const QString &line)
{
    UpdateLog::line(line);
}

// Returns the code it was given, so a caller can report and return in one statement. One check may
// report twice: NewVersion before the download, then NoUpdateFile if a later step fails.
int WebUpdate::report(int code)
{
    log(QStringLiteral("status %1").arg(code));
    emit status(code);
    return code;
}

UpdateExchange::Settings WebUpdate::exchangeSettings()
{
    // Filled in by position, so the order must follow the fields of Settings. The last two are
    // both int, and the compiler would not notice them swapped.
    return UpdateExchange::Settings{m_network, this, m_tlsCaFile, m_timeoutMs, m_downloadDeadlineMs};
}

QCoro::Task<int> WebUpdate::doUpdate()
{
    // One check at a time: a second activation while the first runs does nothing.
    if (m_busy)
        co_return 0;
    m_busy = true;
    // Clears the flag whichever way the coroutine ends; a flag left set would block all later
    // checks of this object.
    const auto done = qScopeGuard([this] { m_busy = false; });
    QCoro::Task<int> check = runCheck();
    co_return co_await std::move(check);
}

QCoro::Task<int> WebUpdate::runCheck()
{
    log(QStringLiteral("check started for %1").arg(QDir::toNativeSeparators(m_programPath)));
    // Done on each check, before the early returns, so a download cut short earlier is cleared
    // away even when nothing is offered now.
    ProgramSwap::removeLeftovers(m_programPath);

    // Plain http is accepted as well, since an offer has to pass the signature check and the file
    // the signed hash on either scheme.
    if (!m_controlUrl.isValid() || (m_controlUrl.scheme() != u"http" && m_controlUrl.scheme() != u"https")) {
        log(QStringLiteral("no usable control file address is set"));
        co_return report(NoConnection);
    }
    // Addresses may carry credentials or tokens; the log gets the bare location.
    const QUrl::FormattingOptions bare = QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment;
    log(QStringLiteral("reading %1").arg(m_controlUrl.toDisplayString(bare)));
    QCoro::Task<UpdateExchange::ControlReply> fetching =
        UpdateExchange::fetchControl(exchangeSettings(), m_controlUrl);
    const UpdateExchange::ControlReply control = co_await std::move(fetching);
    if (control.outcome != UpdateExchange::ControlReply::Read)
        co_return report(control.outcome == UpdateExchange::ControlReply::NoConnection ? NoConnection
                                                                                       : NoUpdateFile);
    // Holds an offer to act on only once judgeOffer has answered NewVersion.
    UpdateControl::Offer offer;
    if (const int judged = judgeOffer(control.body, &offer); judged != NewVersion)
        co_return report(judged);
    report(NewVersion);

    // A relative name is taken from the control file's folder: "v2/a.exe" beside
    // /desk/desk_agent.inf gives /desk/v2/a.exe. An absolute URL replaces the whole address, so
    // the scheme is tested again.
    const QUrl fileUrl = m_controlUrl.resolved(QUrl(offer.file));
    if (!fileUrl.isValid() || (fileUrl.scheme() != u"http" && fileUrl.scheme() != u"https")) {
        log(QStringLiteral("the offered file address is not usable"));
        co_return report(NoUpdateFile);
    }
    const QString target = ProgramSwap::downloadPath(m_programPath);
    log(QStringLiteral("downloading %1").arg(fileUrl.toDisplayString(bare)));
    QCoro::Task<bool> fetched =
        UpdateExchange::download(exchangeSettings(), fileUrl, offer, target,
                                 [this](const QString &name, qint64 size, qint64 position) {
                                     emit fileProgress(name, size, position);
                                 });
    if (!co_await std::move(fetched)) {
        // download() leaves whatever it had written when it failed.
        QFile::remove(target);
        co_return report(NoUpdateFile);
    }
    log(QStringLiteral("download verified"));
    co_return install(target, offer.version);
}

// Fills `offer` before the signature is checked, so the caller may use it only after NewVersion.
// The order matters: form, key and signature come first, and only a signed offer is measured
// against the size limit, the running version and the saved state.
int WebUpdate::judgeOffer(const QByteArray &body, UpdateControl::Offer *offer)
{
    QString why;
    const std::optional<UpdateControl::Contents> control = UpdateControl::read(body, &why);
    if (!control) {
        log(why);
        return NoUpdateFile;
    }
    *offer = control->offer;
    const std::optional<QByteArray> publicKey = UpdateControl::strictBase64(m_publicKey);
    // strictBase64 accepts empty text, so the length test is what catches a key that was not set.
    if (!publicKey || publicKey->size() != 32) {
        log(QStringLiteral("no update public key is set"));
        return NoUpdateFile;
    }
    if (!UpdateControl::verifyEd25519(*publicKey, control->signedText, control->signature)) {
        log(QStringLiteral("the control file's signature does not verify"));
        return NoUpdateFile;
    }
    log(QStringLiteral("signed control file offers version %1, %2 bytes")
            .arg(offer->version)
            .arg(offer->size));
    // The reader lets a size of 0 through; it is refused here, as is anything above 512 MB
    // (536870912 bytes).
    if (offer->size <= 0 || offer->size > kMaxProgramSize) {
        log(QStringLiteral("the offered size is out of bounds"));
        return NoUpdateFile;
    }

    const QString ownText = FileVersionText(m_programPath);
    const auto own = UpdateControl::parseVersion(ownText);
    if (!own) {
        // Without our own version nothing tells whether the offer is newer; replacing blindly could
        // also reinstall the same file at every start.
        log(QStringLiteral("the running program's version cannot be read"));
        return NoNewVersion;
    }
    if (*UpdateControl::parseVersion(offer->version) <= *own) {
        log(QStringLiteral("running version %1 is current").arg(ownText));
        return NoNewVersion;
    }
    const ProgramSwap::State state = ProgramSwap::readState(ProgramSwap::statePath(m_programPath));
    if (offer->version == state.refused) {
        log(QStringLiteral("version %1 was taken back on this desk and is not installed again")
                .arg(offer->version));
        return NoNewVersion;
    }
    if (!state.pending.isEmpty()) {
        // The file kept for going back must stay the one that ran before the unconfirmed version.
        log(QStringLiteral("version %1 has not signed in yet; nothing else is installed before it has")
                .arg(state.pending));
        return NoNewVersion;
    }
    return NewVersion;
}

int WebUpdate::install(const QString &target, const QString &version)
{
    // A file published under another version than its own would be installed again at every start.
    const QString carried = FileVersionText(target);
    if (UpdateControl::parseVersion(carried) != UpdateControl::parseVersion(version)) {
        log(QStringLiteral("the downloaded file carries version %1, not the signed %2; nothing is replaced")
                .arg(carried.isEmpty() ? QStringLiteral("(none)") : carried, version));
        QFile::remove(target);
        return report(NoUpdateFile);
    }
    const ProgramSwap::Replaced replaced = ProgramSwap::replace(
        m_programPath, target, version, [this](const char *step) { return !m_stepHook || m_stepHook(step); });
    if (replaced == ProgramSwap::Replaced::Cut)
        return 0;
    if (replaced == ProgramSwap::Replaced::Failed) {
        QFile::remove(target);
        return report(NoUpdateFile);
    }
    log(QStringLiteral("version %1 installed").arg(version));
    emit success();
    emit appRestart();
    if (startAfterExit(m_programPath, m_restartAfterPid))
        log(QStringLiteral("the new version starts when process %1 has ended").arg(m_restartAfterPid));
    else
        log(QStringLiteral("the new version could not be started; the agent's next start runs it"));
    log(QStringLiteral("asking the program to close"));
    emit appDoClose();
    return NewVersion;
}
