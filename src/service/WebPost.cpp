#include "WebPost.h"

#include "NetworkAccess.h"
#include "OrderService.h"
#include "ReplyBuffer.h"
#include "TlsTrust.h"
#include "common/Async.h"
#include "common/DeployConfig.h"
#include "common/DeskError.h"
#include "common/ExchangeWatch.h"
#include "common/SupportLog.h"
#include "platform/AnsiText.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#include <QSslError>
#endif

#include <coroutine>
#include <cstring>
#include <optional>
#include <stdexcept>

// One exchange of a TWebPost: the reply, its inactivity timer, and the coroutine waiting on them. It lives
// in Execute's coroutine frame; the instance only watches it, so the instance can go away mid-exchange.
class WebPostExchange : public QObject
{
public:
    // Which of the exchange's limits ended it.
    enum class Limit { None, Idle, Whole };

    // `wholeLeftMs` is what is left of the whole exchange's `wholeLimitMs` for this try.
    WebPostExchange(QNetworkReply *reply, int idleTimeOutMs, int wholeLimitMs, int wholeLeftMs)
        : m_reply(reply), m_wholeLimit(wholeLimitMs)
    {
        // The time-out counts from the last sign of life, not from the start: a long reply that keeps
        // coming is not cut, and a server that accepts and never answers ends the exchange in time.
        m_idle.setSingleShot(true);
        m_idle.setInterval(idleTimeOutMs);
        // A server that drips one byte now and then never lets the idle timer run out; the whole exchange
        // therefore has a deadline too, so the client (and every request queued behind it) is free again.
        m_whole.setSingleShot(true);
        m_whole.setInterval(wholeLeftMs);
        connect(&m_whole, &QTimer::timeout, this, [this] {
            m_idle.stop();
            m_limit = Limit::Whole;
            if (m_reply)
                m_reply->abort();
        });
        m_whole.start();
        connect(&m_idle, &QTimer::timeout, this, [this] {
            m_limit = Limit::Idle;
            if (m_reply)
                m_reply->abort();
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            m_headReceived = true;
            m_idle.start();
            wake();
        });
        connect(reply, &QIODevice::readyRead, this, [this] {
            m_headReceived = true;
            m_idle.start();
            wake();
        });
        // Said only when the request needs a connection of its own; a request on a kept one never hears it.
        connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] { m_madeConnection = true; });
        connect(reply, &QNetworkReply::uploadProgress, this, [this] { m_idle.start(); });
        connect(reply, &QNetworkReply::downloadProgress, this, [this] { m_idle.start(); });
        connect(reply, &QNetworkReply::finished, this, [this] {
            m_idle.stop();
            m_whole.stop();
            wake();
        });
#if QT_CONFIG(ssl)
        connect(reply, &QNetworkReply::encrypted, this, [this] { m_idle.start(); });
        connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
            if (!errors.isEmpty() && !m_sslError)
                m_sslError = errors.first().error();
        });
#endif
        m_idle.start();
    }

    ~WebPostExchange() override
    {
        if (!m_reply)
            return;
        disconnect(m_reply, nullptr, this, nullptr);
        if (!m_reply->isFinished())
            m_reply->abort();
        m_reply->deleteLater();
    }

    QNetworkReply *reply() const
    {
        return m_reply;
    }
    bool headReceived() const
    {
        return m_headReceived;
    }
    bool timedOut() const
    {
        return m_limit != Limit::None;
    }
    Limit limit() const
    {
        return m_limit;
    }
    int idleTimeOut() const
    {
        return m_idle.interval();
    }
    // The limit of the whole exchange, as set, not the share of it this try had left.
    int wholeLimit() const
    {
        return m_wholeLimit;
    }
    bool abandoned() const
    {
        return m_abandoned;
    }
    // The request went out on a connection kept from an earlier exchange, and that connection ended
    // before the answer began. Qt then wants to send the request again itself, which the one-shot body
    // refuses (ContentReSendError); once the head of the answer has come it reports the lost connection
    // instead, and recent releases do so from the first byte. Some releases also want to send again
    // after part of a status line, which is then taken as no answer. The server may have closed the kept
    // connection for idleness just as the request left.
    bool lostOnKeptConnection() const
    {
        return m_reply && !m_headReceived && !m_madeConnection && m_limit == Limit::None &&
               m_reply->error() == QNetworkReply::ContentReSendError;
    }
#if QT_CONFIG(ssl)
    std::optional<QSslError::SslError> sslError() const
    {
        return m_sslError;
    }
#endif

    // The instance is being destroyed: the coroutine must end without touching it again.
    void abandon()
    {
        m_abandoned = true;
        if (m_reply && !m_reply->isFinished())
            m_reply->abort();
        wake();
    }

    void cancel()
    {
        if (m_reply && !m_reply->isFinished())
            m_reply->abort();
    }

    // Awaits the next thing that happens to the reply. The coroutine looks at the reply's state after
    // each wake, so a wake that finds nothing new costs one more turn of the loop and nothing is missed.
    auto nextEvent()
    {
        struct Awaiter
        {
            WebPostExchange *exchange;
            bool await_ready() const noexcept { return exchange->m_abandoned; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { exchange->m_waiter = handle; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    // Resumes from the event loop rather than from inside the reply's signal, so the coroutine (and
    // whatever its caller does next, such as deleting a window) never runs within the network code.
    void wake()
    {
        if (!m_waiter || m_resumePosted)
            return;
        m_resumePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_resumePosted = false;
                if (auto handle = std::exchange(m_waiter, nullptr))
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

    QPointer<QNetworkReply> m_reply;
    int m_wholeLimit = 0;
    QTimer m_idle{this};
    QTimer m_whole{this};
    std::coroutine_handle<> m_waiter;
    bool m_resumePosted = false;
    bool m_headReceived = false;
    bool m_madeConnection = false;
    Limit m_limit = Limit::None;
    bool m_abandoned = false;
#if QT_CONFIG(ssl)
    std::optional<QSslError::SslError> m_sslError;
#endif
};

// What the agent is told is Korean only; the English detail, which says what the network code saw,
// goes to the support log. Neither names the host: deployment settings are not shown or logged.
struct WebPostFailure
{
    int code;
    QString text;
    QString detail;
    bool nothingSent; // the connection was never made, so the last reply stays
};

namespace {

// A reply at least this large is let go of on a worker thread.
constexpr qsizetype kReleaseHereBytes = qsizetype(1) << 20;

// The request body, readable once. Qt sends a request again on its own when the connection drops
// before the reply's head, on a fresh connection as on a kept one; for an order registration that would
// be a second order, and a server that had read the request before it closed has acted on it. A body
// that cannot be rewound turns every such resend into a failure; runExchange decides itself which
// request goes again (see repeatable).
class OneShotBody : public QIODevice
{
public:
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_data.size() - m_offset + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, m_data.size() - m_offset);
        std::memcpy(data, m_data.constData() + m_offset, static_cast<size_t>(n));
        m_offset += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_offset = 0;
};

TWebPost::ErrorBoxPresenter &errorBoxPresenter()
{
    static TWebPost::ErrorBoxPresenter presenter;
    return presenter;
}

// The component's version, one byte per part with the major part in the high byte.
constexpr quint32 kVersion = 0x01030000;

#if QT_CONFIG(ssl)
WebPostFailure tlsFailure(std::optional<QSslError::SslError> error)
{
    const QSslError::SslError kind = error.value_or(QSslError::NoError);
    const QString untrusted =
        QStringLiteral("서버 인증서를 확인할 수 없습니다. 신뢰할 수 없는 인증서입니다.");
    if (TlsTrust::isUnknownAuthority(kind))
        return {TWebPost::ErrInvalidCa, untrusted, QStringLiteral("TLS: untrusted certificate"), false};
    switch (kind) {
    case QSslError::CertificateRejected:
    case QSslError::InvalidCaCertificate:
        return {TWebPost::ErrInvalidCa, untrusted, QStringLiteral("TLS: untrusted certificate"), false};
    case QSslError::HostNameMismatch:
        return {TWebPost::ErrCertNameInvalid,
                QStringLiteral("서버 인증서의 이름이 서버 주소와 맞지 않습니다."),
                QStringLiteral("TLS: host name mismatch"), false};
    case QSslError::CertificateExpired:
    case QSslError::CertificateNotYetValid:
        return {TWebPost::ErrCertDateInvalid, QStringLiteral("서버 인증서의 유효 기간이 맞지 않습니다."),
                QStringLiteral("TLS: certificate date invalid"), false};
    default:
        return {TWebPost::ErrSecureChannel, QStringLiteral("서버와 보안 연결을 맺지 못했습니다."),
                QStringLiteral("TLS handshake failed (%1)").arg(int(kind)), false};
    }
}
#endif

WebPostFailure limitFailure(const WebPostExchange &exchange)
{
    if (exchange.limit() == WebPostExchange::Limit::Whole) {
        return {
            TWebPost::ErrTimeout, QStringLiteral("서버의 응답이 제한 시간 안에 끝나지 않았습니다."),
            QStringLiteral("timed out: the exchange passed its limit of %1 ms").arg(exchange.wholeLimit()),
            false};
    }
    return {TWebPost::ErrTimeout, QStringLiteral("서버의 응답 시간이 초과되었습니다."),
            QStringLiteral("timed out: nothing came for %1 ms").arg(exchange.idleTimeOut()), false};
}

// The failure of an exchange that ended before the reply's head arrived, or while its body came.
WebPostFailure describeFailure(const WebPostExchange &exchange)
{
    if (exchange.timedOut())
        return limitFailure(exchange);
    const QNetworkReply::NetworkError error = exchange.reply()->error();
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return {TWebPost::ErrCannotConnect,
                QStringLiteral("서버에 연결할 수 없습니다. 서버가 연결을 거부했습니다."),
                QStringLiteral("connection refused"), true};
    case QNetworkReply::HostNotFoundError:
        return {TWebPost::ErrNameNotResolved,
                QStringLiteral("서버를 찾을 수 없습니다. 네트워크 연결을 확인하세요."),
                QStringLiteral("host not found"), true};
    case QNetworkReply::TimeoutError:
        return {TWebPost::ErrTimeout, QStringLiteral("서버의 응답 시간이 초과되었습니다."),
                QStringLiteral("timed out (network)"), false};
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError:
        return {TWebPost::ErrConnectionReset, QStringLiteral("서버와의 연결이 끊어졌습니다."),
                error == QNetworkReply::ContentReSendError
                    ? QStringLiteral("connection lost; not sent again")
                    : QStringLiteral("connection closed by the server"),
                false};
    case QNetworkReply::SslHandshakeFailedError:
#if QT_CONFIG(ssl)
        return tlsFailure(exchange.sslError());
#else
        return {TWebPost::ErrSecureChannel, QStringLiteral("서버와 보안 연결을 맺지 못했습니다."),
                QStringLiteral("TLS not available"), false};
#endif
    case QNetworkReply::OperationCanceledError:
        return {TWebPost::ErrConnectionAborted, QStringLiteral("서버와의 통신이 중단되었습니다."),
                QStringLiteral("connection aborted"), false};
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return {TWebPost::ErrCannotConnect,
                QStringLiteral("서버에 연결할 수 없습니다. 네트워크 연결을 확인하세요."),
                QStringLiteral("network error %1").arg(int(error)), false};
    default:
        return {TWebPost::ErrInternal, QStringLiteral("서버와 통신하지 못했습니다."),
                QStringLiteral("network error %1").arg(int(error)), false};
    }
}

// A reply whose body stopped part-way: what happened, after the words that say the reply is incomplete.
WebPostFailure readFailure(WebPostFailure cause, qint64 bodyBytes)
{
    cause.text.prepend(QStringLiteral("서버의 응답을 끝까지 받지 못했습니다. "));
    cause.detail = QStringLiteral("reply cut after %1 body bytes: %2").arg(bodyBytes).arg(cause.detail);
    cause.nothingSent = false;
    return cause;
}

// The server answered with an error status (4xx, 5xx): the page that came with it is the reply. Qt uses
// the same codes for faults of its own (a failed decompression), which come with a status below 400.
bool isHttpStatusError(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    const bool statusCode =
        (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
        (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    return statusCode && reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400;
}

} // namespace

TWebPostItems &TWebPostItems::operator=(const TWebPostItems &other)
{
    if (this == &other)
        return *this;
    std::vector<std::unique_ptr<TWebPostItem>> copy;
    copy.reserve(other.m_items.size());
    for (const auto &item : other.m_items)
        copy.push_back(std::make_unique<TWebPostItem>(*item));
    m_items = std::move(copy);
    return *this;
}

TWebPostItem &TWebPostItems::Add()
{
    return *m_items.emplace_back(std::make_unique<TWebPostItem>());
}

TWebPostItem &TWebPostItems::Add(const QByteArray &name, const QString &value)
{
    TWebPostItem &item = Add();
    item.Name = name;
    item.setText(value);
    return item;
}

TWebPostItem &TWebPostItems::Insert(int index)
{
    if (index < 0 || index > count())
        throw std::out_of_range("TWebPostItems::Insert: index out of range");
    return **m_items.insert(m_items.begin() + index, std::make_unique<TWebPostItem>());
}

const TWebPostItem &TWebPostItems::Items(int index) const
{
    return *m_items.at(static_cast<size_t>(index));
}

TWebPostItem &TWebPostItems::Items(int index)
{
    return *m_items.at(static_cast<size_t>(index));
}

void TWebPostItems::setItems(int index, const TWebPostItem &item)
{
    Items(index) = item;
}

TWebPost::TWebPost(QObject *owner) : QObject(owner) {}

TWebPost::~TWebPost()
{
    if (m_exchange)
        m_exchange->abandon();
}

QString TWebPost::Version() const
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(kVersion >> 24)
        .arg((kVersion >> 16) & 0xFF)
        .arg((kVersion >> 8) & 0xFF)
        .arg(kVersion & 0xFF);
}

bool TWebPost::isSecurePort(int port)
{
    return port == 443 || port == 446 || port == 45626 || port == DeployConfig::current().orderTlsPort;
}

QByteArray TWebPost::PercentEncode(const QString &text)
{
    // Qt leaves A-Z a-z 0-9 - . _ ~ as they are; the order service wants "~" escaped as well.
    return text.toUtf8().toPercentEncoding(QByteArray(), QByteArrayLiteral("~"));
}

QByteArray TWebPost::contentTypeHeader() const
{
    // No boundary for the multipart form: the order service reads the body as name=value pairs either way.
    return m_contentType == ctMultiPartForm ? QByteArrayLiteral("multipart/form-data")
                                            : QByteArrayLiteral("application/x-www-form-urlencoded");
}

QByteArray TWebPost::body() const
{
    QByteArray body;
    for (int i = 0; i < m_items.count(); ++i) {
        const TWebPostItem &item = m_items.Items(i);
        if (!body.isEmpty())
            body += '&';
        // Spaces become "+" before escaping, so the service receives them as %2B, a literal plus sign,
        // which is how the order service reads its fields. The round trip through the ANSI code page
        // turns what the code page lacks into "?", as the service expects it.
        QString text = item.text();
        text.replace(QLatin1Char(' '), QLatin1Char('+'));
        text = ansiRoundTrip(text);
        body += item.Name;
        body += '=';
        body += m_contentType == ctMultiPartForm ? text.toUtf8() : PercentEncode(text);
    }
    return body;
}

QUrl TWebPost::requestUrl() const
{
    const int port = m_port == 0 ? 80 : m_port;
    QUrl url;
    url.setScheme(isSecurePort(port) ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(m_server);
    url.setPort(port);
    QString path = m_action;
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        url.setQuery(path.mid(query + 1), QUrl::TolerantMode);
        path.truncate(query);
    }
    // The safe-number path is configured without its leading slash; a request line needs one.
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

void TWebPost::fail(const WebPostFailure &failure)
{
    SupportLog::write("TWebPost::Execute", failure.detail);
    setLastError(failure.code, failure.text);
}

void TWebPost::setLastError(int code, const QString &text)
{
    m_lastErrorCode = code;
    m_lastErrorText = text;
}

void TWebPost::Error()
{
    if (m_lastErrorCode == 0)
        return;
    const QString text = m_lastErrorText;
    const int code = m_lastErrorCode;
    if (OnError) {
        const TWebPostError handler = OnError; // the handler may replace itself or free this instance
        handler(this, text, code);
    } else if (const ErrorBoxPresenter presenter = errorBoxPresenter()) {
        presenter(text, code);
    } else {
        qWarning().noquote() << "WebPost:" << text << code;
    }
}

TWebPost::ErrorBoxPresenter TWebPost::setErrorBoxPresenter(ErrorBoxPresenter presenter)
{
    return std::exchange(errorBoxPresenter(), std::move(presenter));
}

void TWebPost::DoProgress(quint32 position, quint32 total)
{
    if (OnProgress)
        OnProgress(this, position, total);
}

void TWebPost::SaveToFile(const QString &fileName) const
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw DeskError(QStringLiteral("Cannot create file"));
    if (file.write(m_postResult) != m_postResult.size() || !file.commit())
        throw DeskError(file.errorString());
}

namespace {

// How an exchange's failure shows on the order service's indicator: a service that could not be reached
// at all is down; one that was reached but did not finish the exchange is in trouble.
ExchangeWatch::Health healthOf(int errorCode)
{
    switch (errorCode) {
    case TWebPost::ErrInvalidUrl:
    case TWebPost::ErrNameNotResolved:
    case TWebPost::ErrCannotConnect:
    case TWebPost::ErrCertDateInvalid:
    case TWebPost::ErrCertNameInvalid:
    case TWebPost::ErrInvalidCa:
    case TWebPost::ErrSecureChannel:
        return ExchangeWatch::Health::Down;
    default:
        return ExchangeWatch::Health::Trouble;
    }
}

} // namespace

QString TWebPost::exchangeName() const
{
    // The command of an order-service request; the path of any other (the safe-number request).
    for (int i = 0; i < m_items.count(); ++i) {
        if (m_items.Items(i).Name == "key1")
            return m_items.Items(i).text();
    }
    return m_action;
}

bool TWebPost::repeatable() const
{
    for (int i = 0; i < m_items.count(); ++i) {
        if (m_items.Items(i).Name == "key1")
            return OrderService::mayGoAgain(m_items.Items(i).text());
    }
    return false;
}

QCoro::Task<bool> TWebPost::Execute()
{
    // A start refused because an exchange is in flight is no exchange of its own.
    if (m_exchange)
        co_return false;
    const QPointer<TWebPost> self(this);
    const QString what = exchangeName();
    QCoro::Task<bool> exchange = runExchange();
    const bool answered = co_await std::move(exchange);
    // An instance deleted mid-exchange ended it itself: the service is not to blame.
    if (!self)
        co_return answered;
    if (answered || (m_lastErrorCode == 0 && !m_waitResponse))
        ExchangeWatch::orderService().tell(ExchangeWatch::Health::Good, what);
    else if (m_lastErrorCode != 0)
        ExchangeWatch::orderService().tell(healthOf(m_lastErrorCode), what, m_lastErrorText);
    co_return answered;
}

// What the read step found: the bytes it took, the length the reply's head declared, and why it stopped
// short of the reply's end, if it did.
struct TWebPost::ReplyRead
{
    qint64 declared = 0;
    quint32 position = 0;
    bool tooLarge = false;
    bool unreadable = false;
};

QCoro::Task<bool> TWebPost::runExchange()
{
    // One exchange per instance at a time. The board and the search share an instance and other handlers
    // (a manager notice, the minute clock) run while a request is in flight; a second start would
    // overwrite the first one's fields and reply, so it is refused here and touches nothing.
    if (m_exchange)
        co_return false;
    setLastError(0, QString());

    QCoro::Task<std::unique_ptr<WebPostExchange>> sending = send();
    const std::unique_ptr<WebPostExchange> exchange = co_await std::move(sending);
    // Without an exchange the request failed and was reported, or the instance is gone.
    if (!exchange || !m_waitResponse)
        co_return false;
    QCoro::Task<ReplyRead> reading = read(*exchange);
    const ReplyRead taken = co_await std::move(reading);
    if (exchange->abandoned())
        co_return false;
    co_return judge(*exchange, taken);
}

QNetworkRequest TWebPost::makeRequest(const QUrl &url, qint64 bodyBytes) const
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentTypeHeader());
    if (!m_agent.isEmpty())
        request.setRawHeader(QByteArrayLiteral("User-Agent"), m_agent);
    if (!m_referer.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Referer"), m_referer.toUtf8());
    // PostResult holds the bytes the server sent, so the reply is asked for uncompressed; naming the
    // encoding also keeps Qt from inflating a compressed body behind the reply cap's back.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    // HTTP/1.1, as the order service is spoken to.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A redirect is not the service's reply: following it would post the order's fields to wherever it
    // points. Its own body is read as the reply instead, and the reading says what went wrong.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentLengthHeader, bodyBytes);
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    return request;
}

QCoro::Task<std::unique_ptr<WebPostExchange>> TWebPost::send()
{
    const QUrl url = requestUrl();
    if (!url.isValid() || url.host().isEmpty()) {
        fail({ErrInvalidUrl, QStringLiteral("서버 주소가 올바르지 않습니다."),
              QStringLiteral("invalid address"), true});
        Error();
        co_return {};
    }
    const QByteArray body = this->body();
    const QNetworkRequest request = makeRequest(url, body.size());
    // Taken from this exchange's own command, so nothing of an earlier exchange on this instance counts.
    const bool mayGoAgain = repeatable();
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::unique_ptr<WebPostExchange> exchange;
    QByteArray previous;
    for (int attempt = 0;; ++attempt) {
        exchange = startTry(request, body, attempt, sinceStart);
        // The last reply goes once the request is on its way; a connection that was never made keeps it.
        if (attempt == 0)
            previous = std::exchange(m_postResult, QByteArray());
        // Until the head of the reply is in, or this try has failed.
        while (!exchange->headReceived() && !exchange->reply()->isFinished()) {
            auto event = exchange->nextEvent();
            co_await std::move(event);
            if (exchange->abandoned())
                co_return {};
        }
        if (exchange->headReceived())
            break;
        // The rule HTTP clients follow: only a request that reads, only when a kept connection ended
        // before any byte of the answer, and never after a try on a connection of its own, which the
        // server may have read and acted on before it closed.
        if (mayGoAgain && attempt < kMaxResends && exchange->lostOnKeptConnection()) {
            SupportLog::write("TWebPost::Execute",
                              QStringLiteral("a kept connection ended before any answer; sent again"));
            continue;
        }
        const WebPostFailure failure = describeFailure(*exchange);
        if (failure.nothingSent && attempt == 0)
            m_postResult = std::move(previous);
        fail(failure);
        Error();
        co_return {};
    }
    // The last reply is not needed any more, and freeing a whole board's would hold up the window.
    if (previous.size() >= kReleaseHereBytes)
        Async::releaseElsewhere(std::move(previous));
    co_return std::move(exchange);
}

std::unique_ptr<WebPostExchange> TWebPost::startTry(const QNetworkRequest &request, const QByteArray &body,
                                                    int attempt, const QElapsedTimer &sinceStart)
{
    auto *bodyDevice = new OneShotBody(body);
    QNetworkReply *const posted = Network::manager().post(request, bodyDevice);
    TlsTrust::acceptDeploymentAuthority(posted);
    bodyDevice->setParent(posted); // read until the reply is over, so it goes with the reply
    // A second try has what is left of the whole exchange's limit, not a limit of its own.
    const int wholeLimit = effectiveWholeLimit();
    const int wholeLeft =
        attempt == 0 ? wholeLimit : int(std::max<qint64>(1, wholeLimit - sinceStart.elapsed()));
    auto exchange = std::make_unique<WebPostExchange>(posted, effectiveTimeOut(), wholeLimit, wholeLeft);
    m_exchange = exchange.get();
    return exchange;
}

// A block is taken only once it is full or the reply is complete, so the progress a caller sees does not
// depend on how the network cut the data up. Every turn of the loop either takes bytes or waits for the
// reply's next event, and every way the reply ends leaves the loop: an aborted reply (a limit ran out) is
// closed and reads nothing more, even while it still counts bytes it held, so it is never read again.
QCoro::Task<TWebPost::ReplyRead> TWebPost::read(WebPostExchange &ex)
{
    QNetworkReply *const reply = ex.reply();
    ReplyRead taken;
    taken.declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    taken.tooLarge = taken.declared > kMaxReplyBytes;
    if (taken.declared > 0 && !taken.tooLarge)
        ReplyBuffer::reserve(m_postResult, taken.declared);
    // A whole board of tens of thousands of orders arrives before it is read: its blocks are read a slice
    // at a time, giving the window its turn between slices, so typing never waits for them. A slice
    // also ends after a short while, for a machine where the first touch of the pages is slow.
    constexpr Async::TurnBudget kReadTurn{.time = std::chrono::milliseconds(2), .most = 64};
    Async::Turn turn(kReadTurn);
    const auto blockWaiting = [reply] {
        return reply->isOpen() && (reply->bytesAvailable() >= kReadBlockBytes ||
                                   (reply->isFinished() && reply->bytesAvailable() > 0));
    };
    while (!taken.tooLarge && !taken.unreadable) {
        while (blockWaiting()) {
            if (!takeBlock(*reply, taken))
                break;
            DoProgress(taken.position, 0);
            if (ex.abandoned())
                co_return taken;
            if (turn.spent()) {
                // The exchange lives as long as the frame that reads it, so the read always goes on.
                Async::TurnAwaiter later = Async::nextTurn(&ex);
                co_await later;
                if (ex.abandoned())
                    co_return taken;
                turn.restart();
            }
        }
        if (taken.tooLarge || taken.unreadable || reply->isFinished() || !reply->isOpen())
            break;
        auto event = ex.nextEvent();
        co_await std::move(event);
        if (ex.abandoned())
            co_return taken;
    }
    co_return taken;
}

bool TWebPost::takeBlock(QNetworkReply &reply, ReplyRead &taken)
{
    // A reply beyond the cap is cut off: the order service never sends one, and memory stays bounded.
    if (m_postResult.size() + reply.bytesAvailable() > kMaxReplyBytes) {
        taken.tooLarge = true;
        return false;
    }
    // Read straight into the reply's own room: a copy of every block would double the work.
    const qsizetype at = m_postResult.size();
    const qint64 room = std::min<qint64>(kReadBlockBytes, reply.bytesAvailable());
    m_postResult.resize(at + room);
    const qint64 got = reply.read(m_postResult.data() + at, room);
    m_postResult.truncate(at + std::max<qint64>(got, 0));
    if (got <= 0) {
        taken.unreadable = true; // bytes said to be there that cannot be read: nothing more will come
        return false;
    }
    taken.position += static_cast<quint32>(got);
    return true;
}

bool TWebPost::judge(WebPostExchange &ex, const ReplyRead &taken)
{
    if (taken.tooLarge) {
        ex.cancel();
        fail({ErrInternal, QStringLiteral("서버의 응답이 너무 커서 받지 않았습니다."),
              QStringLiteral("reply larger than %1 bytes, cut off").arg(kMaxReplyBytes), false});
        return false;
    }
    // A read that fails ends the exchange with what arrived so far. It is not handed to Error(), but
    // lastErrorCode and lastErrorText say what happened, for the caller's one line to the agent.
    QNetworkReply *const reply = ex.reply();
    const bool networkError = reply->error() != QNetworkReply::NoError && !isHttpStatusError(*reply);
    // An error status sticks to the reply even when its body is cut short afterwards; the declared
    // length tells such a reply from a whole one.
    const bool shortOfDeclared = taken.declared > 0 && m_postResult.size() < taken.declared &&
                                 !reply->hasRawHeader(QByteArrayLiteral("Transfer-Encoding"));
    if (ex.timedOut() || taken.unreadable || networkError || shortOfDeclared || !reply->isFinished()) {
        WebPostFailure cause = describeFailure(ex);
        if (!ex.timedOut() && !networkError) {
            cause = {ErrConnectionReset, QStringLiteral("서버와의 연결이 끊어졌습니다."),
                     taken.unreadable ? QStringLiteral("the reply held bytes that could not be read")
                                      : QStringLiteral("the reply ended short of its length"),
                     false};
        }
        fail(readFailure(std::move(cause), m_postResult.size()));
        return false;
    }
    DoProgress(taken.position, 0); // the final read that finds the reply at its end
    return !ex.abandoned();
}
