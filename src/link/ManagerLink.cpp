/*
 * Keeps one TCP connection to the manager server and turns its lines into signals. An attempt
 * begins when the trigger fires VrThread1Execute, and it ends in IPPort_ManagerConnected or,
 * through an error, a disconnect or the time-out, in lost(). lost() starts a pause whose end
 * enables the trigger again, so the cycle goes on until stop() or AppClosing. Incoming bytes pass
 * through the framer to HandleManagerMessage one whole line at a time. m_dropping silences the
 * socket handlers while the link itself aborts, and m_connection marks which connection a batch of
 * lines came from.
 */
#include "ManagerLink.h"

#include "common/SupportLog.h"
#include "common/func.h"
#include "platform/ConnectTrigger.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <algorithm>
#include <utility>

namespace {

constexpr char kLineTerminator = '\n';
const QChar kFieldSeparator = u'|';

// Codes whose fields 1 to 3 name an order (centre, company, order number) to re-read.
bool isOrderNotice(QStringView code)
{
    // Compared with the first six characters of a line, so each code here has to stay exactly six
    // characters long.
    static const char16_t *const codes[] = {u"MR0001", u"MR0002", u"MR0003", u"MR0004",
                                            u"MR0011", u"MR0012", u"MR0013", u"MR0021"};
    return std::any_of(std::begin(codes), std::end(codes), [code](const char16_t *c) { return code == c; });
}

// The order an order notice names: "code|C|K|N", as orderNoticeLine writes it.
OrderKey noticeKey(const QString &line)
{
    // Field 0 is the code itself: "MR0002|1|20|305" gives C = 1, K = 20 and N = 305.
    return {GetToken(line, 1, kFieldSeparator), GetToken(line, 2, kFieldSeparator),
            GetToken(line, 3, kFieldSeparator)};
}

} // namespace

ManagerLink::ManagerLink(SessionSource session, ConnectTrigger *vrThread1, QObject *parent)
    : QObject(parent), m_session(std::move(session)),
      m_vrThread1(vrThread1 ? vrThread1 : new ConnectTrigger(this)), m_ipPortManager(new QTcpSocket(this)),
      m_connectTimer(new QTimer(this)), m_retryTimer(new QTimer(this)), m_stableTimer(new QTimer(this))
{
    m_connectTimer->setSingleShot(true);
    m_retryTimer->setSingleShot(true);
    // Qt's default coarse timer may be off by 5 percent, which is 1.5 seconds on a 30 second
    // pause.
    m_retryTimer->setTimerType(Qt::PreciseTimer);
    // Whole lines are taken out of our own buffer at every readyRead, so the socket never needs to hold
    // more than one read's worth; together with the line cap this bounds what a flooding server costs.
    m_ipPortManager->setReadBufferSize(kMaxLineLength);

    connect(m_vrThread1.data(), &ConnectTrigger::execute, this, &ManagerLink::VrThread1Execute);
    connect(m_connectTimer, &QTimer::timeout, this, &ManagerLink::onConnectTimeout);
    connect(m_retryTimer, &QTimer::timeout, this, &ManagerLink::pauseEnded);
    m_stableTimer->setSingleShot(true);
    connect(m_stableTimer, &QTimer::timeout, this, &ManagerLink::connectionProved);
    connect(m_ipPortManager, &QTcpSocket::connected, this, &ManagerLink::IPPort_ManagerConnected);
    connect(m_ipPortManager, &QTcpSocket::disconnected, this, &ManagerLink::IPPort_ManagerDisconnected);
    connect(m_ipPortManager, &QTcpSocket::errorOccurred, this, &ManagerLink::IPPort_ManagerError);
    connect(m_ipPortManager, &QTcpSocket::readyRead, this, &ManagerLink::onReadyRead);
}

ManagerLink::~ManagerLink()
{
    // The socket goes with us; its last signals must not reach handlers of a half-destroyed link.
    m_ipPortManager->disconnect(this);
}

void ManagerLink::start()
{
    // Cleared before the trigger is enabled, because VrThread1Execute gives up while m_stopped is
    // set.
    m_stopped = false;
    setWorkerEnabled(true);
}

// Prevents further attempts but leaves an open connection open. If that one breaks later, lost()
// still reports it and scheduleRetry then declines to wait.
void ManagerLink::stop()
{
    m_stopped = true;
    setWorkerEnabled(false);
    m_retryTimer->stop();
}

void ManagerLink::setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds max)
{
    // A max below first is raised to first, so the pause never shrinks as it doubles. A pause
    // already running keeps its length.
    m_firstRetryDelay = first;
    m_maxRetryDelay = std::max(first, max);
    m_nextRetryDelay = first;
}

std::chrono::milliseconds ManagerLink::retryPause() const
{
    return m_retryTimer->isActive() ? m_retryTimer->intervalAsDuration() : std::chrono::milliseconds(-1);
}

std::chrono::milliseconds ManagerLink::retryRemaining() const
{
    return m_retryTimer->isActive() ? m_retryTimer->remainingTimeAsDuration() : std::chrono::milliseconds(-1);
}

void ManagerLink::elapsePause()
{
    if (!m_retryTimer->isActive())
        return;
    // Stopped first, so that the timer cannot fire a second time for the same pause.
    m_retryTimer->stop();
    pauseEnded();
}

void ManagerLink::pauseEnded()
{
    if (!m_stopped)
        setWorkerEnabled(true);
}

std::chrono::milliseconds ManagerLink::connectRemaining() const
{
    return m_connectTimer->isActive() ? m_connectTimer->remainingTimeAsDuration()
                                      : std::chrono::milliseconds(-1);
}

bool ManagerLink::isConnected() const
{
    return m_ipPortManager->state() == QAbstractSocket::ConnectedState;
}

void ManagerLink::VrThread1Execute()
{
    // Makes each enabling good for one attempt. scheduleRetry also refuses to wait while the
    // trigger is enabled, so leaving it on would end the retries after a failure.
    setWorkerEnabled(false);
    const ManagerSession session = m_session ? m_session() : ManagerSession{};
    if (session.AppClosing || m_stopped)
        return;

    bool started = false;
    try {
        // Ends whatever the socket still holds, along with half a line from the previous
        // connection, without reporting it as a loss.
        dropConnection();
        // The port travels as text; its low 32 bits are the number, and only a real TCP port is tried.
        const auto port = static_cast<qint32>(static_cast<quint32>(ToInt64Def(session.ManagerPort)));
        if (port > 0 && port <= 65535 && !session.ManagerHost.isEmpty()) {
            // Started first: a refused connect can be reported from inside connectToHost itself.
            m_connectTimer->start(m_connectTimeout);
            m_ipPortManager->connectToHost(session.ManagerHost, static_cast<quint16>(port));
            started = true;
        }
    } catch (...) {
        swallowError("ManagerLink connect attempt");
    }
    // Reached with no host, a port outside 1 to 65535, or an exception. No socket signal will come
    // for these, so the loss is reported here and the next attempt gets its pause.
    if (!started)
        lost(QStringLiteral("관리 서버의 주소가 없습니다."));
}

void ManagerLink::IPPort_ManagerConnected()
{
    m_connectTimer->stop();
    m_stableTimer->start(m_stableAfter);
    // A desk sits idle for hours between calls; keep-alive lets a dead peer surface as an error.
    const std::string why = setKeepAlive(m_ipPortManager->socketDescriptor(), kKeepAlive);
    if (!why.empty())
        SupportLog::write("ManagerLink", QString::fromStdString(why));
    const ManagerSession session = m_session ? m_session() : ManagerSession{};
    // Goes out before the signals below, so the agent is announced ahead of anything their slots
    // send. The line has the form "CONN|group|agent|type".
    send(u"CONN" % kFieldSeparator % session.CompanyGroup % kFieldSeparator % session.AgentId %
         kFieldSeparator % session.ManagerType % QLatin1Char(kLineTerminator));
    // A first connection at the first try gives false and no reconnected(). After a failed attempt
    // m_missedNotices makes it true, and from the second connection on m_everConnected does.
    const bool missed = std::exchange(m_everConnected, true) || std::exchange(m_missedNotices, false);
    emit stateChanged(State::Connected, QString());
    if (missed)
        emit reconnected();
}

void ManagerLink::connectionProved()
{
    // The first whole line may get here before the timer does, and the proof is needed only once
    // per connection.
    m_stableTimer->stop();
    m_nextRetryDelay = m_firstRetryDelay;
}

void ManagerLink::IPPort_ManagerDataIn(const QString &text, bool endOfLine)
{
    // A chunk without its line end is a fragment of an overlong line; acting on it could act on half a
    // notice.
    if (endOfLine)
        HandleManagerMessage(text);
}

void ManagerLink::IPPort_ManagerDisconnected()
{
    if (m_dropping)
        return;
    lost(QStringLiteral("관리 서버와의 연결이 끊어졌습니다."));
}

// When the server closes, Qt reports this error and then the disconnect, so lost() runs twice for
// one break. The active retry timer lets only the first call start a pause.
void ManagerLink::IPPort_ManagerError(QAbstractSocket::SocketError error)
{
    if (m_dropping)
        return;
    m_connectTimer->stop();
    lost(error == QAbstractSocket::ConnectionRefusedError ? QStringLiteral("관리 서버가 연결을 거부했습니다.")
         : error == QAbstractSocket::RemoteHostClosedError
             ? QStringLiteral("관리 서버가 연결을 끊었습니다.")
             : QStringLiteral("관리 서버에 연결할 수 없습니다."));
}

void ManagerLink::lost(const QString &why)
{
    m_missedNotices = true;
    // Sent before the pause starts, so a slot that calls stop() here still prevents the next
    // attempt.
    emit stateChanged(State::Lost, why);
    scheduleRetry();
}

void ManagerLink::HandleManagerMessage(const QString &text)
{
    try {
        const QStringView code = QStringView(text).left(6);
        if (isOrderNotice(code)) {
            const OrderKey key = noticeKey(text);
            emit orderNotice(key);
            emit orderNoticeCode(code.toString(), key);
        } else if (code == u"MR0041") {
            // The load is the low 32 bits read as signed, so 4294967295 becomes -1.
            const auto load =
                static_cast<qint32>(static_cast<quint32>(ToInt64Def(GetToken(text, 3, kFieldSeparator))));
            emit centreLoad(load);
        }
    } catch (...) {
        // One bad line must not stop the lines behind it.
        swallowError("HandleManagerMessage");
    }
}

void ManagerLink::send(const QString &line)
{
    if (m_ipPortManager->state() == QAbstractSocket::ConnectedState)
        m_ipPortManager->write(line.toUtf8());
}

QString ManagerLink::orderNoticeLine(const QString &code, const OrderKey &key)
{
    // noticeKey reads the fields back in this same order, so the two must change together.
    return code % kFieldSeparator % key.C % kFieldSeparator % key.K % kFieldSeparator % key.N %
           QLatin1Char(kLineTerminator);
}

void ManagerLink::sendOrderNotice(const QString &code, const OrderKey &key)
{
    send(orderNoticeLine(code, key));
}

void ManagerLink::sendShopChosen(const QString &centerId, const QString &companyId)
{
    send(u"MR0041" % kFieldSeparator % centerId % kFieldSeparator % companyId % QLatin1Char(kLineTerminator));
}

void ManagerLink::onReadyRead()
{
    // Remembered because a slot may drop the connection while the lines below are handed out.
    const quint64 connection = m_connection;
    const QList<QByteArray> lines = m_framer.feed(m_ipPortManager->readAll());
    if (!lines.isEmpty())
        connectionProved();
    for (const QByteArray &line : lines) {
        IPPort_ManagerDataIn(QString::fromUtf8(line), true);
        // A handler dropped the connection: the lines behind belong to the old one.
        if (connection != m_connection)
            return;
    }
}

void ManagerLink::onConnectTimeout()
{
    // The connection may have come up or failed just as the timer ran out, and then there is
    // nothing left to end.
    const auto state = m_ipPortManager->state();
    if (state != QAbstractSocket::HostLookupState && state != QAbstractSocket::ConnectingState)
        return;
    // The abort is silent because of m_dropping, so the loss has to be reported separately.
    dropConnection();
    lost(QStringLiteral("관리 서버에 제시간에 연결하지 못했습니다."));
}

void ManagerLink::scheduleRetry()
{
    // An active timer or an enabled trigger already stands for a coming attempt; a second one
    // would cut it short.
    if (m_stopped || m_retryTimer->isActive() || workerEnabled())
        return;
    const ManagerSession session = m_session ? m_session() : ManagerSession{};
    if (session.AppClosing)
        return;
    // A broken connection must not count as proved later, which would set the growing pause back
    // to the first.
    m_stableTimer->stop();
    auto pause = m_nextRetryDelay;
    if (m_jitter > 0) {
        // With a jitter of 0.2 the factor runs from 0.8 to just under 1.2, so 1000 ms becomes 800
        // to 1200 ms.
        const double factor = 1.0 + m_jitter * (2.0 * QRandomGenerator::global()->generateDouble() - 1.0);
        pause = std::chrono::milliseconds(qRound64(double(pause.count()) * factor));
    }
    m_retryTimer->start(pause);
    // Doubles the plain delay, not the jittered one: 1000, 2000, 4000, 8000, 16000, then 30000 by
    // default.
    m_nextRetryDelay = std::min(m_nextRetryDelay * 2, m_maxRetryDelay);
}

void ManagerLink::dropConnection()
{
    // Tells a running onReadyRead loop that its remaining lines are out of date.
    ++m_connection;
    m_connectTimer->stop();
    m_stableTimer->stop();
    m_framer.reset();
    // abort() can emit disconnected from inside the call, and without the flag that would count as
    // a loss and start a retry.
    m_dropping = true;
    m_ipPortManager->abort();
    m_dropping = false;
}

void ManagerLink::setWorkerEnabled(bool on)
{
    // The trigger may belong to the main window and be gone already; then no further attempt
    // starts.
    if (m_vrThread1)
        m_vrThread1->setEnabled(on);
}

bool ManagerLink::workerEnabled() const
{
    return m_vrThread1 && m_vrThread1->enabled();
}
