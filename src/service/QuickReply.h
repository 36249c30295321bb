#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstring>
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

// Whether two short texts (member names) hold the same bytes. Names are a few bytes long, for which a
// call to memcmp costs more than the comparing: eight (or four) bytes at a time, the last ones where they
// stand. The walker hands a row's names as the very bytes of the row before's when they read alike.
inline bool sameBytes(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    if (a.data() == b.data())
        return true;
    const char *p = a.data();
    const char *q = b.data();
    const std::size_t n = std::size_t(a.size());
    const auto same = [p, q](std::size_t at, auto word) {
        decltype(word) x, y;
        std::memcpy(&x, p + at, sizeof x);
        std::memcpy(&y, q + at, sizeof y);
        return x == y;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            if (!same(i, quint64()))
                return false;
        }
        return same(n - 8, quint64());
    }
    if (n >= 4)
        return same(0, quint32()) && same(n - 4, quint32());
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != q[i])
            return false;
    }
    return true;
}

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
