#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

#include "common/OrderKey.h"
#include "link/LineFramer.h"
#include "platform/ConnectTrigger.h" // QPointer members need the whole type
#include "platform/KeepAlive.h"
class QTcpSocket;

// What the link needs to know about the signed-in agent, read afresh at every connection attempt so that
// a new sign-in or the close request is seen at once.
struct ManagerSession
{
    QString ManagerHost;
    QString ManagerPort;
    QString CompanyGroup;
    QString AgentId;
    QString ManagerType;
    bool AppClosing = false;
};

// The one long-lived connection to the manager server. It announces the agent on every new connection,
// turns order notices into board refreshes (through orderNotice) and centre-load notices into centreLoad,
// and reconnects on its own until the main window closes. Everything runs on the user-interface thread;
// no operation here ever blocks it.
class ManagerLink : public QObject
{
    Q_OBJECT
public:
    using SessionSource = std::function<ManagerSession()>;

    enum class State {
        Connected, // the connection is up
        Lost,      // no connection: lost, refused or not made in time; the next attempt waits its pause
    };
    Q_ENUM(State)

    static constexpr std::chrono::milliseconds kConnectTimeout{5000};
    static constexpr std::chrono::milliseconds kFirstRetryDelay{1000};
    static constexpr std::chrono::milliseconds kMaxRetryDelay{30000};
    // A connection counts as good, and the pause starts over, once it has stayed up this long or a line
    // has arrived on it: a server that accepts and drops at once must not draw attempts every second.
    static constexpr std::chrono::milliseconds kStableAfter{30000};
    // Each pause varies by up to this fraction either way, so that desks that lost the same server do
    // not come back in lockstep.
    static constexpr double kRetryJitter = 0.2;
    // A quiet group sends nothing for hours, and a quiet connection is not a broken one: the link never
    // ends a connection for its silence. A dead manager server or a path that dropped is found by the
    // system's keep-alive probes instead, in a minute and a half without a line of ours, and ends the
    // connection with an error; the link then connects again and the board is reloaded (reconnected).
    // Ten probes, since Windows always sends ten.
    static constexpr KeepAliveTimes kKeepAlive{60, 3, 10};
    // Longest line taken from the server, LF not counted. Anything longer is dropped up to its LF.
    static constexpr qsizetype kMaxLineLength = LineFramer::kDefaultMaxLineLength;

    // vrThread1 is the main window's connect worker; when null the link makes its own.
    explicit ManagerLink(SessionSource session, ConnectTrigger *vrThread1 = nullptr,
                         QObject *parent = nullptr);
    ~ManagerLink() override;

    ConnectTrigger *VrThread1() const { return m_vrThread1.data(); }
    QTcpSocket *IPPort_Manager() const { return m_ipPortManager; }

    // After a successful sign-in: the first attempt starts at once (the same as enabling VrThread1).
    void start();
    // The close request: no attempt starts after this (AppClosing is also checked at each attempt).
    void stop();

    // The pause before the next attempt after a failed one or a lost connection: `first`, doubling up to
    // `max`, back to `first` once a connection has proved good (kStableAfter). Retrying at once would spin
    // against a server that refuses, burning the desk's CPU while the agent takes calls.
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds max);
    void setRetryJitter(double fraction) { m_jitter = fraction; }
    void setStableAfter(std::chrono::milliseconds after) { m_stableAfter = after; }
    std::chrono::milliseconds nextRetryDelay() const { return m_nextRetryDelay; }
    // The pause now waiting before the next attempt: its whole length and what is left of it. Both are
    // negative when no attempt waits, which with the worker off means none will come.
    std::chrono::milliseconds retryPause() const;
    std::chrono::milliseconds retryRemaining() const;
    // Ends the waiting pause as though its time had passed: the next attempt starts now. Tests run long
    // stretches of failed attempts in simulated time with it, adding up the pauses themselves.
    void elapsePause();
    // What is left of the running connect attempt's time-out; negative when no attempt runs.
    std::chrono::milliseconds connectRemaining() const;
    void setConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }
    bool isConnected() const;
    // Bytes of an incomplete line held back until its LF arrives.
    qsizetype bufferedBytes() const { return m_framer.bufferedBytes(); }

    // Writes one whole line (the caller adds the LF). Any failure, a closed connection included, is
    // ignored: notices are neither queued nor repeated.
    void send(const QString &line);
    // "MR0001" new, "MR0002" changed, "MR0003" cancelled order.
    void sendOrderNotice(const QString &code, const OrderKey &key);
    // The line of an order notice: "code|C|K|N" and the LF.
    static QString orderNoticeLine(const QString &code, const OrderKey &key);
    // "MR0041": the agent chose the shop (centerId, companyId).
    void sendShopChosen(const QString &centerId, const QString &companyId);

    // The handlers of the connection, public so that the main window and tests can drive them.
    void VrThread1Execute();
    void IPPort_ManagerConnected();
    void IPPort_ManagerDataIn(const QString &text, bool endOfLine);
    void IPPort_ManagerDisconnected();
    void IPPort_ManagerError(QAbstractSocket::SocketError error);
    void HandleManagerMessage(const QString &text);

signals:
    // An order notice named this order (empty K or N: the whole board). The main window passes it to
    // RefreshOrderBoard and drops whatever that raises.
    void orderNotice(const OrderKey &key);
    // The same notice with its code ("MR0002" changed, "MR0003" cancelled, ...), for an open edit dialog
    // that must tell its agent the order changed elsewhere.
    void orderNoticeCode(const QString &code, const OrderKey &key);
    // A centre-load notice ("MR0041"); the main window shows it on the centre-status gauge.
    void centreLoad(qint32 load);
    // A connection is up again after an earlier one was lost, or after attempts that failed: notices sent
    // meanwhile never reached this desk, so the main window reloads the whole board.
    void reconnected();
    // The link's health for the status bar and the stale-board band, with one line on what happened.
    void stateChanged(ManagerLink::State state, const QString &why);

private:
    void onReadyRead();
    void onConnectTimeout();
    void scheduleRetry();
    // Tells the link is down and why, then waits its pause before the next attempt.
    void lost(const QString &why);
    void pauseEnded();
    void dropConnection();
    void connectionProved();
    void setWorkerEnabled(bool on);
    bool workerEnabled() const;

    SessionSource m_session;
    // The main window may hand over its own worker; it can go before the link when the window closes.
    QPointer<ConnectTrigger> m_vrThread1;
    QTcpSocket *m_ipPortManager;
    // Children, so that a test can see that none of them runs while a connection is up and proved.
    QTimer *m_connectTimer;
    QTimer *m_retryTimer;
    QTimer *m_stableTimer;
    double m_jitter = kRetryJitter;
    std::chrono::milliseconds m_stableAfter = kStableAfter;
    bool m_everConnected = false;
    // An attempt failed before the connection now being made: notices may have been missed since.
    bool m_missedNotices = false;
    std::chrono::milliseconds m_connectTimeout = kConnectTimeout;
    std::chrono::milliseconds m_firstRetryDelay = kFirstRetryDelay;
    std::chrono::milliseconds m_maxRetryDelay = kMaxRetryDelay;
    std::chrono::milliseconds m_nextRetryDelay = kFirstRetryDelay;
    LineFramer m_framer{kMaxLineLength};
    bool m_dropping = false;
    bool m_stopped = false;
    quint64 m_connection = 0;
};
