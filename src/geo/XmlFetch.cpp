/*
 * Fetches a small XML reply over HTTP and reduces it to the few texts a caller asks for. fetchOnce
 * runs the capped and timed exchange; get wraps it and tells ExchangeWatch how it went before
 * handing the reply on. readXmlRecords works apart from the network: it streams a body once and
 * fills records by shape. Both halves hold to kMaxReplyBytes, and a reply that breaks a limit
 * yields no partial result.
 */
#include "XmlFetch.h"

#include "common/ExchangeWatch.h"
#include "service/NetworkAccess.h"
#include "service/TlsTrust.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QXmlStreamReader>

#include <QCoro/QCoroSignal>

#include <memory>

namespace {

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        if (!reply)
            return;
        // Disconnected first, since abort() emits finished and would otherwise run handlers while
        // their owner is going away. Deletion is left to the event loop because the reply may
        // still be inside one of its own signals.
        reply->disconnect();
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};

} // namespace

namespace XmlFetch {
namespace {

// The outcome starts as Failed, so a bare early co_return reports a failure. An answer with an
// HTTP error status still ends as Received; judging the status is left to get().
QCoro::Task<Reply> fetchOnce(QUrl url)
{
    Reply result;
    if (!url.isValid() || url.host().isEmpty())
        co_return result;

    QNetworkRequest request(url);
    // The cap counts the bytes that arrive; a compressed body would grow behind its back.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    // A redirect is not followed but comes back as the answer: a 302 ends as Received with
    // httpStatus 302, which received() turns down.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(Network::manager().get(request));
    QNetworkReply *const r = reply.get();
    TlsTrust::acceptDeploymentAuthority(r);
    // The body is taken as it arrives, so Qt's own buffer never holds more than one read; past the cap
    // the exchange ends.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(r, &QIODevice::readyRead, r, [r, body, tooLarge] {
        if (*tooLarge)
            return;
        // Checked before the read, so body never passes the cap: exactly 4194304 bytes are
        // accepted, one more ends the exchange. The flag is set before abort(), which emits
        // finished, because the code after the wait looks at the flag first.
        if (body->size() + r->bytesAvailable() > kMaxReplyBytes) {
            *tooLarge = true;
            r->abort();
            return;
        }
        body->append(r->readAll());
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    // Arriving data does not restart this timer. The abort makes the reply emit finished, which
    // ends the wait below.
    QObject::connect(&deadline, &QTimer::timeout, r, [r] { r->abort(); });
    deadline.start(kTimeOutMs);

    // A reply that has already finished does not emit the signal again, so awaiting it would never
    // resume.
    if (!r->isFinished()) {
        auto finished = qCoro(r, &QNetworkReply::finished);
        co_await std::move(finished);
    }
    deadline.stop();

    if (*tooLarge) {
        result.outcome = Reply::Outcome::TooLarge;
        co_return result;
    }
    // Qt also reports statuses from 400 up as errors; those go on to be Received. Without a status
    // toInt() gives 0, so a refused connection or a silent server ends here as Failed.
    if (r->error() != QNetworkReply::NoError &&
        r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 400) {
        const QNetworkReply::NetworkError error = r->error();
        result.unreachable = error == QNetworkReply::ConnectionRefusedError ||
                             error == QNetworkReply::HostNotFoundError ||
                             error == QNetworkReply::SslHandshakeFailedError ||
                             error == QNetworkReply::TemporaryNetworkFailureError ||
                             error == QNetworkReply::UnknownNetworkError;
        co_return result;
    }
    // Bytes not yet taken by the readyRead handler are still waiting here and fall under the same
    // cap.
    if (body->size() + r->bytesAvailable() > kMaxReplyBytes) {
        result.outcome = Reply::Outcome::TooLarge;
        co_return result;
    }
    body->append(r->readAll());
    result.outcome = Reply::Outcome::Received;
    result.httpStatus = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = std::move(*body);
    co_return result;
}

// The name the address indicator gives an exchange: the search or the geocoding, by the service's path.
QString exchangeName(const QUrl &url)
{
    return url.path().contains(QLatin1String("addrlink")) ? QStringLiteral("주소 검색")
                                                          : QStringLiteral("좌표 찾기");
}

} // namespace
} // namespace XmlFetch

// The order of the branches matters: received() takes the 2xx answers, so Received in the second
// branch means another status, such as 404. The reply is returned unchanged whatever was reported.
QCoro::Task<XmlFetch::Reply> XmlFetch::get(QUrl url)
{
    // Taken before url is moved into the fetch.
    const QString what = exchangeName(url);
    QCoro::Task<Reply> fetch = fetchOnce(std::move(url));
    Reply reply = co_await std::move(fetch);
    ExchangeWatch &watch = ExchangeWatch::addressServices();
    if (reply.received())
        watch.tell(ExchangeWatch::Health::Good, what);
    else if (reply.outcome == Reply::Outcome::Received)
        watch.tell(ExchangeWatch::Health::Trouble, what,
                   QStringLiteral("서비스가 오류(HTTP %1)로 답했습니다.").arg(reply.httpStatus));
    else if (reply.outcome == Reply::Outcome::TooLarge)
        watch.tell(ExchangeWatch::Health::Trouble, what, QStringLiteral("서비스의 응답이 너무 큽니다."));
    else if (reply.unreachable)
        watch.tell(ExchangeWatch::Health::Down, what, QStringLiteral("서비스에 연결하지 못했습니다."));
    else
        watch.tell(ExchangeWatch::Health::Trouble, what,
                   QStringLiteral("서비스의 응답이 끊겼거나 제시간에 오지 않았습니다."));
    co_return reply;
}

namespace {

QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() < 0x20)
            c = u' ';
    }
    return text;
}

} // namespace

XmlRecords readXmlRecords(const QByteArray &body, QStringView rootName,
                          const std::vector<XmlRecordShape> &shapes)
{
    XmlRecords out;
    if (body.size() > XmlFetch::kMaxReplyBytes)
        return out;
    QXmlStreamReader reader(body);
    reader.setNamespaceProcessing(false);
    // No entity is ever declared (a declaration ends the reading below); this is a second fence.
    reader.setEntityExpansionLimit(0);

    // Counts the elements met per shape, kept or not, parallel to shapes.
    std::vector<int> recordsSeen(shapes.size(), 0);
    int depth = 0;
    bool rootSeen = false;
    // The record being read (null when the element under the root is not kept) and the field being read
    // in it (null when its text is not kept).
    XmlRecord *record = nullptr;
    std::optional<QString> *field = nullptr;
    // Drops the records but leaves both counters, which then tell how far the reading got.
    const auto fail = [&out] {
        out.readable = false;
        out.records.clear();
        return out;
    };

    // atEnd() also turns true on a parse error, so malformed or cut-off XML leaves the loop and is
    // caught by hasError() below.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return fail();
        case QXmlStreamReader::StartElement: {
            if (++out.elementsRead > kMaxXmlElements || ++depth > kMaxXmlDepth)
                return fail();
            const QStringView name = reader.name();
            if (depth == 1) {
                if (rootSeen || name != rootName)
                    return fail();
                rootSeen = true;
            } else if (depth == 2) {
                record = nullptr;
                for (size_t i = 0; i < shapes.size(); ++i) {
                    if (shapes[i].name != name)
                        continue;
                    // With maxRecords 1 the first element passes as 0 < 1; the second fails as 1 <
                    // 1 and leaves record null, so its children are skipped. The pointer into
                    // out.records stays good because it is replaced whenever the vector grows.
                    if (recordsSeen[i]++ < shapes[i].maxRecords) {
                        XmlRecord &r = out.records.emplace_back();
                        r.shape = static_cast<int>(i);
                        r.fields.resize(static_cast<size_t>(shapes[i].fields.size()));
                        record = &r;
                    }
                    break;
                }
            } else if (record) {
                field = nullptr;
                const qsizetype index = shapes[static_cast<size_t>(record->shape)].fields.indexOf(name);
                if (index >= 0 && !record->fields[static_cast<size_t>(index)]) {
                    field = &record->fields[static_cast<size_t>(index)];
                    // An empty element becomes an empty string, which keeps it apart from a child
                    // that is missing. The value also marks the field as taken, so a repeat is
                    // ignored.
                    field->emplace();
                    ++out.textsKept;
                }
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            // The depth is tested before it is lowered, so it is still that of the element being
            // closed.
            if (depth == 2)
                record = nullptr;
            else if (depth == 3)
                field = nullptr;
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // One text can arrive in several pieces, so they are appended. Blanks between elements
            // find field null and are dropped.
            if (field)
                **field += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || !rootSeen || depth != 0)
        return fail();
    for (XmlRecord &r : out.records) {
        for (std::optional<QString> &text : r.fields) {
            if (text)
                *text = oneLine(std::move(*text));
        }
    }
    out.readable = true;
    return out;
}
