#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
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
    // A failure that never reached the service (refused, no such host, no secure channel), as opposed to
    // one that broke off or timed out on the way.
    bool unreachable = false;

    bool received() const { return outcome == Outcome::Received && httpStatus >= 200 && httpStatus < 300; }
};

QCoro::Task<Reply> get(QUrl url);

} // namespace XmlFetch

// What a reader keeps of one kind of element directly under the root: the first maxRecords of them
// named `name`, and of each the texts of the children named in `fields`.
struct XmlRecordShape
{
    QString name;
    int maxRecords = 1;
    QStringList fields;
};

struct XmlRecord
{
    int shape = 0; // index in the shapes the reader was given
    // One per field name, in the shape's order; nothing where the record has no such child. A child
    // that comes twice counts the first time.
    std::vector<std::optional<QString>> fields;

    const std::optional<QString> &field(int index) const { return fields.at(static_cast<size_t>(index)); }
};

struct XmlRecords
{
    bool readable = false;
    std::vector<XmlRecord> records; // in document order; empty when the reply is not readable
    // How far the reading went and what it kept: the elements met, the root included, and the child
    // texts kept. Both stay bounded whatever the reply holds.
    int elementsRead = 0;
    int textsKept = 0;
};

// A reply of an address service is a root, records under it and texts under those; a real one holds a
// few thousand elements at most (100 matches of some 25 children each).
inline constexpr int kMaxXmlDepth = 3;
inline constexpr int kMaxXmlElements = 10000;

// Reads a reply as a stream, keeping only what the shapes ask for, so no reply costs memory beyond its
// own bytes. Anything but a plain document of that root, checked whole, is not readable: no document type
// declaration or entity, nothing past kMaxXmlDepth, kMaxXmlElements or kMaxReplyBytes.
//
// Kept texts come as one line (a control character becomes a blank): they go into "|"-joined records
// whose reading splits at line ends, where one would shift every later field.
XmlRecords readXmlRecords(const QByteArray &body, QStringView rootName,
                          const std::vector<XmlRecordShape> &shapes);
