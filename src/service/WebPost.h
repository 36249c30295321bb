#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class QElapsedTimer;
class QNetworkReply;
class QNetworkRequest;
class TWebPost;
class WebPostExchange;
struct WebPostFailure;

enum TWebPostContentType { ctFormURLEncoded = 0, ctMultiPartForm = 1 };

// Transport failure: the component, a text the agent can act on, and the error code.
using TWebPostError = std::function<void(TWebPost *sender, const QString &errorStr, int errorCode)>;
// Reading progress: bytes of the reply read so far; the total is always 0 (the length is not asked for).
using TWebPostProgressEvent = std::function<void(TWebPost *sender, quint32 position, quint32 total)>;

// One form field. The name goes into the body as it is (plain ASCII such as "key1" or a numbered parameter);
// the value holds UTF-8 bytes, which is how every caller hands its text over.
struct TWebPostItem
{
    QByteArray Name;
    QByteArray Value;

    void setText(const QString &text) { Value = text.toUtf8(); }
    QString text() const { return QString::fromUtf8(Value); }
    friend bool operator==(const TWebPostItem &, const TWebPostItem &) = default;
};

// The form fields of one TWebPost, in body order. Items live at stable addresses, so a reference from
// Add or Insert stays valid until the item is removed.
class TWebPostItems
{
public:
    explicit TWebPostItems(TWebPost *owner) : m_owner(owner) {}
    TWebPostItems(const TWebPostItems &) = delete;
    // Copies the items; the owner stays.
    TWebPostItems &operator=(const TWebPostItems &other);

    TWebPost *owner() const { return m_owner; }
    int count() const { return static_cast<int>(m_items.size()); }

    TWebPostItem &Add();
    TWebPostItem &Add(const QByteArray &name, const QString &value);
    // Index 0 to count(); throws std::out_of_range beyond.
    TWebPostItem &Insert(int index);
    // Throw std::out_of_range for an index outside 0 to count() - 1.
    const TWebPostItem &Items(int index) const;
    TWebPostItem &Items(int index);
    void setItems(int index, const TWebPostItem &item);
    void Clear() { m_items.clear(); }

private:
    TWebPost *m_owner;
    std::vector<std::unique_ptr<TWebPostItem>> m_items;
};

// The form-post client behind every order-service command and the safe-number request: the caller sets
// the target, the time-out and the fields, awaits Execute and reads PostResult. Nothing blocks: the
// exchange runs on the application's event loop and Execute resumes its caller when it is over.
class TWebPost : public QObject
{
    Q_OBJECT

public:
    // The codes handed to OnError keep the numbers of the Windows HTTP client's errors, so a code an agent
    // reads out means the same on every build.
    enum ErrorCode : int {
        ErrTimeout = 12002,
        ErrInternal = 12004,
        ErrInvalidUrl = 12005,
        ErrNameNotResolved = 12007,
        ErrCannotConnect = 12029,
        ErrConnectionAborted = 12030,
        ErrConnectionReset = 12031,
        ErrCertDateInvalid = 12037,
        ErrCertNameInvalid = 12038,
        ErrInvalidCa = 12045,
        ErrSecureChannel = 12157,
    };

    static constexpr int kDefaultTimeOutMs = 60000;
    static constexpr int kMinWholeLimitMs = 60000;
    static constexpr int kReadBlockBytes = 4096;
    static constexpr qint64 kMaxReplyBytes = qint64(64) << 20;
    // Sends of one exchange after the first at most, each on the rule of repeatable().
    static constexpr int kMaxResends = 2;

    explicit TWebPost(QObject *owner = nullptr);
    ~TWebPost() override;

    QByteArray Agent() const { return m_agent; }
    void setAgent(const QByteArray &agent) { m_agent = agent; }
    TWebPostContentType ContentType() const { return m_contentType; }
    void setContentType(TWebPostContentType type) { m_contentType = type; }
    int Port() const { return m_port; }
    void setPort(int port) { m_port = port; }
    QString Server() const { return m_server; }
    void setServer(const QString &server) { m_server = server; }
    QString Action() const { return m_action; }
    void setAction(const QString &action) { m_action = action; }
    TWebPostItems &Items() { return m_items; }
    const TWebPostItems &Items() const { return m_items; }
    void setItems(const TWebPostItems &items) { m_items = items; }
    QString Referer() const { return m_referer; }
    void setReferer(const QString &referer) { m_referer = referer; }
    int TimeOut() const { return m_timeOut; }
    void setTimeOut(int milliseconds) { m_timeOut = milliseconds; }
    QString Version() const;
    void setVersion(const QString &) {} // the version is the component's own; writing it changes nothing
    bool WaitResponse() const { return m_waitResponse; }
    void setWaitResponse(bool wait) { m_waitResponse = wait; }
    // Whether this exchange may go out again when the kept connection it went on ends before any byte of
    // the answer: the server may have closed it for idleness just as the request left. Only a command
    // that reads may (see OrderService::mayGoAgain), never one that creates or changes something, nor
    // the sign-in; it is read from the items' "key1" at every Execute, so it never stays from an earlier
    // exchange. A try on a connection of its own never goes again.
    bool repeatable() const;
    // The reply's bytes as they arrived, not decoded: the caller decodes them (order replies are UTF-8).
    const QByteArray &PostResult() const { return m_postResult; }

    TWebPostError OnError;
    TWebPostProgressEvent OnProgress;
    // The OnError handler of an instance whose failures the agent is told of otherwise, or not at all:
    // it keeps the client's error box away and does nothing else.
    static void ignoreErrors(TWebPost *, const QString &, int) {}

    // Posts the fields and, with WaitResponse on, reads the whole reply into PostResult. True only when the
    // reply was read to its end, whatever its HTTP status: an error page is a reply. Every exchange ends
    // within the idle time-out and the whole-exchange limit, whatever the server sends or withholds.
    //
    // One exchange at a time: while one is in flight (isBusy), another call yields false at once and
    // leaves that exchange's items and PostResult alone. Deleting the instance mid-exchange ends the
    // exchange; the pending Execute then yields false, and its caller must not touch the instance.
    QCoro::Task<bool> Execute();
    bool isBusy() const { return !m_exchange.isNull(); }

    // Hands the last transport failure to OnError, or to the error box when no handler is set. Execute
    // calls it at each failure before the reply's head; a reply that fails while its body is read (a
    // limit ran out, the connection was lost) is not handed on, but is recorded all the same. With no
    // failure recorded it does nothing.
    void Error();
    // The last failure of Execute: the code, and one Korean line for the agent (the English detail is in
    // the support log). Both are cleared when an exchange starts.
    int lastErrorCode() const { return m_lastErrorCode; }
    QString lastErrorText() const { return m_lastErrorText; }

    // Writes PostResult to the file, replacing it. Throws DeskError "Cannot create file" when the file
    // cannot be made, and a DeskError with the system's text when writing it fails.
    void SaveToFile(const QString &fileName) const;

    // The request as Execute sends it.
    QByteArray body() const;
    QByteArray contentTypeHeader() const;
    QUrl requestUrl() const;
    int effectiveTimeOut() const { return m_timeOut > 0 ? m_timeOut : kDefaultTimeOutMs; }
    // The longest one exchange may take, however its bytes trickle in: six time-outs, at least a minute.
    int effectiveWholeLimit() const
    {
        return m_wholeLimit > 0 ? m_wholeLimit : std::max(6 * effectiveTimeOut(), kMinWholeLimitMs);
    }
    // Tests shorten it; 0 restores the rule above.
    void setWholeLimit(int milliseconds) { m_wholeLimit = milliseconds; }
    // TLS is used for exactly 443, 446 and 45626, and for the deployment's order TLS port.
    static bool isSecurePort(int port);
    // UTF-8, then every byte but A-Z a-z 0-9 - . _ as %XX in upper-case hexadecimal ("~" and "+" too).
    static QByteArray PercentEncode(const QString &text);

    // The message box for a transport failure whose instance has no OnError handler. The application
    // installs one; the service layer shows no window of its own. Returns the previous presenter.
    using ErrorBoxPresenter = std::function<void(const QString &text, int code)>;
    static ErrorBoxPresenter setErrorBoxPresenter(ErrorBoxPresenter presenter);

protected:
    virtual void DoProgress(quint32 position, quint32 total);

private:
    struct ReplyRead;

    // Execute's exchange itself; Execute tells the order service's watch how it ended.
    QCoro::Task<bool> runExchange();
    // Its steps. Send posts the request, again where a kept connection failed it, until the reply's head
    // is in; it yields no exchange when the request failed (reported) or the instance went away. Read
    // takes the body into PostResult; judge says whether the reply came whole and records why not.
    QCoro::Task<std::unique_ptr<WebPostExchange>> send();
    QCoro::Task<ReplyRead> read(WebPostExchange &exchange);
    bool judge(WebPostExchange &exchange, const ReplyRead &taken);
    QNetworkRequest makeRequest(const QUrl &url, qint64 bodyBytes) const;
    std::unique_ptr<WebPostExchange> startTry(const QNetworkRequest &request, const QByteArray &body,
                                              int attempt, const QElapsedTimer &sinceStart);
    // One block of the reply into PostResult; false when it stopped, with the reason in `taken`.
    bool takeBlock(QNetworkReply &reply, ReplyRead &taken);
    // The command or path the watch names a failed exchange by.
    QString exchangeName() const;
    void setLastError(int code, const QString &text);
    // Records a failure for lastErrorCode and lastErrorText, and its detail in the support log.
    void fail(const WebPostFailure &failure);

    QByteArray m_agent = QByteArrayLiteral("WebPost");
    TWebPostContentType m_contentType = ctFormURLEncoded;
    int m_port = 0;
    QString m_server;
    QString m_action;
    TWebPostItems m_items{this};
    QString m_referer;
    int m_timeOut = 0;
    int m_wholeLimit = 0;
    bool m_waitResponse = true;
    QByteArray m_postResult;
    int m_lastErrorCode = 0;
    QString m_lastErrorText;
    QPointer<WebPostExchange> m_exchange;
};
