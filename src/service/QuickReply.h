#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <functional>
#include <memory>

// The quick reading of an order-service reply with simdjson, for replies it reads exactly as the general
// reader (RapidJSON) reads them: bytes that are all UTF-8, every value checked, numbers kept as the text
// they are. It never reports an error of its own: whatever it does not read that way (bytes in another
// code page, a fault, an unusual shape) it declines, and the general reader then reads the reply and
// says what is wrong, so a reply reads the same whichever reader took it.
namespace QuickReply {

enum class Kind : unsigned char { Text, Null, False, True, Object, Array };

// One member of a row: its name, and for a text (a string or a number) its bytes trimmed of blanks and
// control characters at both ends. Valid while the walker that read it lives.
struct Member
{
    QByteArrayView name;
    QByteArrayView text;
    Kind kind = Kind::Null;
};

// The envelope's head as the walk found it: the first "results", "records" and "returnmsg", trimmed.
struct Head
{
    QByteArrayView results;
    QByteArrayView records;
    QByteArrayView returnMsg;
    bool succeeded = false;
    // Succeeded, but without "rows".
    bool rowsMissing = false;
    int rowCount = 0;
};

// Each row of a succeeded reply in order: its kind, and for an object its members in the reply's order.
// Returning false stops the walk, which then declines.
using RowSink = std::function<bool(int index, Kind kind, const Member *members, std::size_t count)>;
// Whether a reply with these head texts succeeded; throwing declines.
using Succeeded = std::function<bool(QByteArrayView results, QByteArrayView records)>;

class Walker
{
public:
    Walker();
    ~Walker();
    Walker(const Walker &) = delete;
    Walker &operator=(const Walker &) = delete;

    // Reads `bytes` once; false when it declines. The rows go to `rows` as they are read, before the end
    // of the reply has been seen: a caller that keeps what it was given must drop it on false.
    bool walk(const QByteArray &bytes, int maxRows, const Succeeded &succeeded, const RowSink &rows,
              Head &head);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace QuickReply
