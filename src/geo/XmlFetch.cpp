#include "XmlFetch.h"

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
        reply->disconnect();
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};

} // namespace

QCoro::Task<XmlFetch::Reply> XmlFetch::get(QUrl url)
{
    Reply result;
    if (!url.isValid() || url.host().isEmpty())
        co_return result;

    QNetworkRequest request(url);
    // The cap counts the bytes that arrive; a compressed body would grow behind its back.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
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
        if (body->size() + r->bytesAvailable() > kMaxReplyBytes) {
            *tooLarge = true;
            r->abort();
            return;
        }
        body->append(r->readAll());
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, r, [r] { r->abort(); });
    deadline.start(kTimeOutMs);

    if (!r->isFinished()) {
        auto finished = qCoro(r, &QNetworkReply::finished);
        co_await std::move(finished);
    }
    deadline.stop();

    if (*tooLarge) {
        result.outcome = Reply::Outcome::TooLarge;
        co_return result;
    }
    if (r->error() != QNetworkReply::NoError &&
        r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 400)
        co_return result;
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

const XmlElement *XmlElement::child(QStringView childName) const
{
    for (const XmlElement &c : children) {
        if (c.name == childName)
            return &c;
    }
    return nullptr;
}

std::optional<XmlElement> ParseXmlReply(const QByteArray &body, int maxDepth)
{
    QXmlStreamReader reader(body);
    reader.setNamespaceProcessing(false);
    // No entity is ever declared (a declaration ends the reading below); this is a second fence.
    reader.setEntityExpansionLimit(0);

    std::optional<XmlElement> root;
    std::vector<XmlElement *> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return std::nullopt;
        case QXmlStreamReader::StartElement: {
            if (static_cast<int>(open.size()) >= maxDepth)
                return std::nullopt;
            XmlElement element;
            element.name = reader.name().toString();
            if (open.empty()) {
                if (root)
                    return std::nullopt;
                root = std::move(element);
                open.push_back(&*root);
            } else {
                open.back()->children.push_back(std::move(element));
                open.push_back(&open.back()->children.back());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!open.empty())
                open.back()->text += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || !root || !open.empty())
        return std::nullopt;
    return root;
}
