#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

// The address services answer a GET with a small XML document. This is their one exchange: a GET on the
// program's network access manager that gives up after kTimeOutMs in all (a service that accepts and never
// answers, or one that trickles forever, does not keep the agent waiting), keeps at most kMaxReplyBytes,
// and checks HTTPS servers against the system's authorities plus the deployment's [tls] ca_file.
namespace XmlFetch {

inline constexpr int kTimeOutMs = 10000;
inline constexpr qint64 kMaxReplyBytes = qint64(4) << 20;

struct Reply
{
    enum class Outcome { Received, Failed, TooLarge };
    Outcome outcome = Outcome::Failed;
    int httpStatus = 0;
    QByteArray body;

    bool received() const { return outcome == Outcome::Received && httpStatus >= 200 && httpStatus < 300; }
};

QCoro::Task<Reply> get(QUrl url);

} // namespace XmlFetch

// One element of a parsed reply: its name, its own text and its child elements in document order.
struct XmlElement
{
    QString name;
    QString text;
    std::vector<XmlElement> children;

    // The first child of that name, or null.
    const XmlElement *child(QStringView childName) const;
};

// Reads a whole reply into elements. Anything but a plain document gives nothing: a malformed or
// truncated one, a document type declaration (and with it every entity definition), an entity
// reference, or elements nested deeper than maxDepth (the root is depth 1). The reply is at most
// kMaxReplyBytes, so the elements stay bounded too.
std::optional<XmlElement> ParseXmlReply(const QByteArray &body, int maxDepth);
