#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
namespace UpdateControl {
struct Offer;
}
namespace UpdateExchange {
struct Settings;
}

// The program's self-update: reads the signed control file "desk_agent.inf" of the update site,
// compares the version it offers with the running program's, and when it is newer downloads the
// program file, checks its size, SHA-256 and own version block, puts it in place of the running program
// and asks the program to close; the new version then starts by itself once the old process has ended.
//
// The previous program file stays beside the new one ("<name>.old") until the new version has signed in
// once; a small state file ("<name>.update") counts the new version's starts until then. A new version
// that is started twice without ever reaching a sign-in is taken back at its third start: the previous
// file returns, that version is never installed again on this desk, and the previous one starts.
//
// Three rooms: the control file and its signature are read by UpdateControl (UpdateControl.h), the two
// exchanges with the site are UpdateExchange's, and the file work in the program folder is ProgramSwap's;
// this class sequences them and reports. Nothing downloaded is ever put in place unless the signature and
// then the size and hash verify.
class WebUpdate : public QObject
{
    Q_OBJECT
public:
    // On Windows the new version is started at once with this argument: it then waits, at most
    // kRestartWait, for the closing copy to let go of the one-copy lock instead of ending at once as a
    // second copy does. Elsewhere a helper waits for the old process to end before it starts the new one.
    static constexpr char kRestartArgument[] = "--restart";
    static constexpr std::chrono::seconds kRestartWait{60};

    // The codes of status(), as the main window reads them.
    enum Status {
        NoConnection = 1, // the update site could not be reached (refused, host not found, time-out)
        NoUpdateFile = 2, // control file missing, malformed or unsigned, or the download failed
        NoNewVersion = 4, // the offered version is not newer than the running one
        NewVersion = 5,   // a newer version is offered; the download follows
    };

    // Takes the control URL, the public key and the TLS authority file from the deployment settings and
    // the running program's own path; the setters below replace them. The network manager is the
    // application's; the component never owns it.
    explicit WebUpdate(QNetworkAccessManager *network, QObject *parent = nullptr);

    void setControlUrl(const QUrl &url) { m_controlUrl = url; }
    // Base64 of the raw 32-byte Ed25519 public key.
    void setPublicKey(const QString &base64) { m_publicKey = base64; }
    // The program file that is compared and replaced.
    void setProgramPath(const QString &path) { m_programPath = path; }
    void setTlsCaFile(const QString &path) { m_tlsCaFile = path; }
    // The idle time-out of both exchanges, and the whole time the control file may take.
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    // The whole time the download may take: a download that cannot finish in it is dropped for this
    // start (status 2), so the sign-in is never held back for long.
    void setDownloadDeadline(int milliseconds) { m_downloadDeadlineMs = milliseconds; }
    // Called with the name of each step that changes the program folder, just before it is taken; when
    // it answers false the check ends right there, with nothing reported and nothing cleaned up, as
    // when the process is killed or the power fails at that moment.
    void setStepHook(std::function<bool(const char *step)> hook) { m_stepHook = std::move(hook); }
    // The process whose end starts the new version: this one, unless a test names a stand-in. Windows
    // needs none: there the new version waits for the one-copy lock itself.
    void setRestartAfterPid(qint64 pid) { m_restartAfterPid = pid; }

    QString programPath() const { return m_programPath; }
    // "WUPDATE.LOG" in AppPaths::programDir().
    static QString logFilePath();
    // The previous program file, kept until the new version has signed in; a download left by a check
    // that was cut short; the state of an update awaiting its first sign-in.
    static QString backupPath(const QString &programPath);
    static QString downloadPath(const QString &programPath);
    static QString statePath(const QString &programPath);
    // Removes a leftover download, and the previous program file unless an update still awaits its
    // first sign-in.
    static void removeLeftovers(const QString &programPath);

    // At every start, before the main window is shown. Counts the starts of a new version that has not
    // signed in yet; at the third, puts the previous program file back and has it started once the
    // process `restartAfterPid` has ended, and returns Restored: this process must then end at once.
    enum class StartOutcome { Run, Restored };
    static StartOutcome startUp(const QString &programPath, qint64 restartAfterPid);
    // After a successful sign-in: a new version has proved itself, its predecessor's file goes.
    static void confirmSignedIn(const QString &programPath);

    // Runs one check to its end and returns the last status it reported; 0, and nothing reported, when
    // a check is already running.
    QCoro::Task<int> doUpdate();
    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    void status(int code);
    void fileProgress(const QString &name, qint64 size, qint64 position);
    // The new version is in place and starts once this process has ended: close the main window.
    void appDoClose();
    void appRestart();
    void success();

private:
    QCoro::Task<int> runCheck();
    // Reads and verifies the control file and decides whether its offer is to be installed: NewVersion,
    // or the status that ends the check.
    int judgeOffer(const QByteArray &body, UpdateControl::Offer *offer);
    // Puts the verified download in place and asks the program to close; the status, or 0 when a step
    // hook cut it short.
    int install(const QString &target, const QString &version);
    UpdateExchange::Settings exchangeSettings();
    int report(int code);
    void log(const QString &line) const { logLine(line); }
    static void logLine(const QString &line);

    QNetworkAccessManager *m_network;
    QUrl m_controlUrl;
    QString m_publicKey;
    QString m_programPath;
    QString m_tlsCaFile;
    int m_timeoutMs = 5000;
    int m_downloadDeadlineMs = 60000;
    std::function<bool(const char *)> m_stepHook;
    qint64 m_restartAfterPid = 0;
    bool m_busy = false;
};
