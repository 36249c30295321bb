#include "QuickReply.h"

#include <simdjson.h>

#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

namespace QuickReply {

namespace {

namespace od = simdjson::ondemand;

// Nesting past this is declined rather than walked; the general reader reads any depth without
// recursion, and no order record nests at all.
constexpr int kMaxDepth = 64;

bool isJsonBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A token as simdjson hands it: the value and the blanks up to the next structural character.
std::string_view withoutTrailingBlanks(std::string_view token)
{
    while (!token.empty() && isJsonBlank(token.back()))
        token.remove_suffix(1);
    return token;
}

QByteArrayView trimmed(const char *begin, const char *end)
{
    while (begin < end && static_cast<unsigned char>(*begin) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 0x20)
        --end;
    return QByteArrayView(begin, end - begin);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A number as JSON writes it, of a size the general reader surely keeps as its text.
bool plainNumber(std::string_view t)
{
    if (t.empty() || t.size() > 64)
        return false;
    size_t i = 0;
    if (t[i] == '-')
        ++i;
    if (i >= t.size() || !isDigit(t[i]))
        return false;
    if (t[i] == '0') {
        ++i;
    } else {
        while (i < t.size() && isDigit(t[i]))
            ++i;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (i >= t.size() || !isDigit(t[i]))
            return false;
        while (i < t.size() && isDigit(t[i]))
            ++i;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        const size_t digits = i;
        int exponent = 0;
        while (i < t.size() && isDigit(t[i]) && i - digits < 4)
            exponent = exponent * 10 + (t[i++] - '0');
        // The general reader refuses a number past the range of a double even when it keeps the text:
        // an exponent that could reach there (64 characters at most, so 1e64 before it) is left to it.
        if (i == digits || exponent > 200)
            return false;
    }
    return i == t.size();
}

// A key without escapes, as bytes of the reply; a key with escapes is declined.
bool plainKey(const od::raw_json_string &key, QByteArrayView &name)
{
    const char *begin = key.raw();
    const char *end = begin;
    while (*end != '"') {
        if (*end == '\\')
            return false;
        ++end;
    }
    name = QByteArrayView(begin, end - begin);
    return true;
}

} // namespace

// The parser a walk leaves behind for the next one. Its index of a whole board's reply runs to megabytes,
// and writing it into pages the process touches for the first time costs more than the reading itself;
// a board read again and again (every whole load) finds them ready. One is kept, the largest.
class SpareParser
{
public:
    static std::unique_ptr<od::parser> take()
    {
        Slot &slot = theSlot();
        {
            const std::lock_guard lock(slot.mutex);
            if (slot.parser)
                return std::move(slot.parser);
        }
        return std::make_unique<od::parser>();
    }

    static void giveBack(std::unique_ptr<od::parser> parser)
    {
        Slot &slot = theSlot();
        const std::lock_guard lock(slot.mutex);
        if (!slot.parser || slot.parser->capacity() < parser->capacity())
            std::swap(slot.parser, parser);
        // The smaller one is freed on return, after the lock.
    }

private:
    struct Slot
    {
        std::mutex mutex;
        std::unique_ptr<od::parser> parser;
    };
    // Never destroyed: a walk on a worker thread may end after the program's statics are gone.
    static Slot &theSlot()
    {
        static Slot *const slot = new Slot;
        return *slot;
    }
};

namespace {

enum HeadMember { Results, Records, ReturnMsg, HeadCount };

// Which member of the head `key` names; HeadCount for any other.
int headMember(std::string_view key)
{
    static constexpr std::string_view kHeadNames[HeadCount] = {"results", "records", "returnmsg"};
    for (int h = 0; h < HeadCount; ++h) {
        if (key == kHeadNames[h])
            return h;
    }
    return HeadCount;
}

// Whether the head says the reply succeeded, into `head`; a judgement that throws declines the walk.
bool judgeHead(const Succeeded &succeeded, Head &head)
{
    try {
        head.succeeded = succeeded(head.results, head.records);
    } catch (...) {
        return false;
    }
    return true;
}

// One walk over the reply's envelope: what it was asked for, and what it has met so far.
struct Envelope
{
    Head &head;
    int maxRows;
    const Succeeded &succeeded;
    const RowSink &rows;
    bool seen[HeadCount] = {};
    bool rowsSeen = false;

    bool headWhole() const { return seen[Results] && seen[Records] && seen[ReturnMsg]; }
    QByteArrayView &headText(int which)
    {
        return which == Results ? head.results : which == Records ? head.records : head.returnMsg;
    }
};

} // namespace

struct Walker::Private
{
    ~Private() { SpareParser::giveBack(std::move(parser)); }

    QByteArray held;
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<od::parser> parser = SpareParser::take();
    std::vector<Member> rowMembers;
    std::vector<Member> membersBefore;

    // A scalar or a whole nested value checked as the general reader checks it; the member's kind, and
    // its text for a string or a number.
    // `closer` ends the object or array the value stands in: a scalar must be followed by it or a comma,
    // which the on-demand walk does not check by itself.
    bool readValue(od::value &value, int depth, Member &out, char closer);
    bool checkObject(od::object object, int depth);
    bool checkArray(od::array array, int depth);
    bool readRow(od::value &value, int index, const RowSink &rows);
    // The walk's steps: the text placed where simdjson reads it, with its room after it; each member of
    // the envelope; the rows of a succeeded reply.
    std::string_view place(const QByteArray &bytes);
    bool readEnvelopeMember(od::field &f, Envelope &envelope);
    bool readRows(od::value &value, Envelope &envelope);

    // Where the reply's next backslash lies, at or after the strings read so far. Strings are read in the
    // reply's order, so one search through the reply tells each whether it holds an escape, instead of a
    // search of its own for each.
    const char *nextEscape = nullptr;
    const char *textEnd = nullptr;
    // Whether the key at `raw` is `name` (a name plainKey read, so without quotes or backslashes).
    bool isName(const char *raw, QByteArrayView name) const
    {
        const size_t length = size_t(name.size());
        return size_t(textEnd - raw) > length && raw[length] == '"' &&
               sameBytes(QByteArrayView(raw, qsizetype(length)), name);
    }

    bool hasEscape(const char *begin, const char *end)
    {
        if (nextEscape < begin) {
            const void *found = std::memchr(begin, '\\', size_t(textEnd - begin));
            nextEscape = found ? static_cast<const char *>(found) : textEnd;
        }
        return nextEscape < end;
    }
};

bool Walker::Private::checkObject(od::object object, int depth)
{
    if (depth >= kMaxDepth)
        return false;
    for (auto field : object) {
        od::field f;
        if (std::move(field).get(f) != simdjson::SUCCESS)
            return false;
        QByteArrayView name;
        Member inner;
        if (!plainKey(f.key(), name) || !readValue(f.value(), depth + 1, inner, '}'))
            return false;
    }
    return true;
}

bool Walker::Private::checkArray(od::array array, int depth)
{
    if (depth >= kMaxDepth)
        return false;
    for (auto element : array) {
        od::value v;
        Member inner;
        if (element.get(v) != simdjson::SUCCESS || !readValue(v, depth + 1, inner, ']'))
            return false;
    }
    return true;
}

namespace {

// The structural character right after a scalar's token: the walk reads it from the padded buffer.
bool followedBy(std::string_view raw, char closer)
{
    const char next = *(raw.data() + raw.size());
    return next == ',' || next == closer;
}

} // namespace

bool Walker::Private::readValue(od::value &value, int depth, Member &out, char closer)
{
    od::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS)
        return false;
    switch (type) {
    case od::json_type::object: {
        out.kind = Kind::Object;
        od::object object;
        return value.get_object().get(object) == simdjson::SUCCESS && checkObject(object, depth);
    }
    case od::json_type::array: {
        out.kind = Kind::Array;
        od::array array;
        return value.get_array().get(array) == simdjson::SUCCESS && checkArray(array, depth);
    }
    case od::json_type::string: {
        out.kind = Kind::Text;
        const std::string_view raw = value.raw_json_token();
        if (!followedBy(raw, closer))
            return false;
        const std::string_view token = withoutTrailingBlanks(raw);
        if (token.size() < 2 || token.back() != '"')
            return false;
        const char *begin = token.data() + 1;
        const char *end = token.data() + token.size() - 1;
        if (hasEscape(begin, end)) {
            // Escapes are undone into the parser's own buffer, which lives as long as the walker.
            std::string_view text;
            if (value.get_string().get(text) != simdjson::SUCCESS)
                return false;
            begin = text.data();
            end = text.data() + text.size();
            // An escape of half a surrogate pair makes bytes that are not UTF-8; those the general reader
            // reads its own way.
            if (!QByteArrayView(begin, end - begin).isValidUtf8())
                return false;
        }
        out.text = trimmed(begin, end);
        return true;
    }
    case od::json_type::number: {
        out.kind = Kind::Text;
        const std::string_view raw = value.raw_json_token();
        if (!followedBy(raw, closer))
            return false;
        const std::string_view token = withoutTrailingBlanks(raw);
        if (!plainNumber(token))
            return false;
        out.text = QByteArrayView(token.data(), qsizetype(token.size()));
        return true;
    }
    case od::json_type::boolean:
    case od::json_type::null: {
        const std::string_view raw = value.raw_json_token();
        if (!followedBy(raw, closer))
            return false;
        const std::string_view token = withoutTrailingBlanks(raw);
        if (token == "true")
            out.kind = Kind::True;
        else if (token == "false")
            out.kind = Kind::False;
        else if (token == "null")
            out.kind = Kind::Null;
        else
            return false;
        return true;
    }
    }
    return false;
}

bool Walker::Private::readRow(od::value &value, int index, const RowSink &rows)
{
    od::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS)
        return false;
    if (type != od::json_type::object) {
        Member whole;
        return readValue(value, 2, whole, ']') && rows(index, whole.kind, nullptr, 0);
    }
    od::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS)
        return false;
    // Rows name their members alike: a key that reads as the name at its place in the row before is
    // taken as that name, without looking for where it ends.
    std::swap(rowMembers, membersBefore);
    rowMembers.clear();
    for (auto field : object) {
        // The field is used where the iteration made it: a copy of it was a tenth of the reading.
        if (field.error() != simdjson::SUCCESS)
            return false;
        od::field &&f = std::move(field).value_unsafe();
        const size_t at = rowMembers.size();
        Member &member = rowMembers.emplace_back();
        const od::raw_json_string key = f.key();
        if (at < membersBefore.size() && isName(key.raw(), membersBefore[at].name))
            member.name = membersBefore[at].name;
        else if (!plainKey(key, member.name))
            return false;
        if (!readValue(f.value(), 3, member, '}'))
            return false;
    }
    return rows(index, Kind::Object, rowMembers.data(), rowMembers.size());
}

// simdjson reads a little past the end of the text. A reply received with room after it (TWebPost leaves
// room, see ReplyBuffer) is read where it lies, and the walker holds a share of it, since the members read
// are views of the text; any other is copied into a buffer with that room. Either way the byte right after
// the text is a zero, which the walk's look past a scalar relies on.
std::string_view Walker::Private::place(const QByteArray &bytes)
{
    // A byte-order mark is not part of the JSON text; some servers put one before it.
    const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const size_t length = size_t(bytes.size() - start);
    const char *text = bytes.constData() + start;
    held = bytes;
    if (bytes.capacity() - bytes.size() < qsizetype(simdjson::SIMDJSON_PADDING)) {
        held = QByteArray();
        buffer.reset(new char[length + simdjson::SIMDJSON_PADDING]);
        std::memcpy(buffer.get(), text, length);
        std::memset(buffer.get() + length, 0, simdjson::SIMDJSON_PADDING);
        text = buffer.get();
    }
    nextEscape = nullptr;
    textEnd = text + length;
    membersBefore.clear();
    return std::string_view(text, length);
}

bool Walker::Private::readEnvelopeMember(od::field &f, Envelope &envelope)
{
    QByteArrayView name;
    if (!plainKey(f.key(), name))
        return false;
    const std::string_view key(name.data(), size_t(name.size()));
    const int which = headMember(key);
    // The first member of a name counts; later ones are only checked.
    if (which < HeadCount && !envelope.seen[which]) {
        Member member;
        if (!readValue(f.value(), 1, member, '}') || member.kind != Kind::Text)
            return false;
        envelope.headText(which) = member.text;
        envelope.seen[which] = true;
        return true;
    }
    if (key == "rows" && !envelope.rowsSeen) {
        envelope.rowsSeen = true;
        // Rows before the head would have to be kept until the head is known.
        if (!envelope.headWhole() || !judgeHead(envelope.succeeded, envelope.head))
            return false;
        if (envelope.head.succeeded)
            return readRows(f.value(), envelope);
    }
    Member other;
    return readValue(f.value(), 1, other, '}');
}

bool Walker::Private::readRows(od::value &value, Envelope &envelope)
{
    od::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS)
        return false;
    Head &head = envelope.head;
    for (auto element : array) {
        od::value v;
        if (element.get(v) != simdjson::SUCCESS || head.rowCount >= envelope.maxRows ||
            !readRow(v, head.rowCount, envelope.rows)) {
            return false;
        }
        ++head.rowCount;
    }
    return true;
}

Walker::Walker() : d(std::make_unique<Private>()) {}

Walker::~Walker() = default;

bool Walker::walk(const QByteArray &bytes, int maxRows, const Succeeded &succeeded, const RowSink &rows,
                  Head &head)
{
    head = Head();
    const std::string_view text = d->place(bytes);
    // The bytes are checked to be UTF-8 here, before anything is read.
    od::document document;
    const simdjson::padded_string_view padded(text.data(), text.size(),
                                              text.size() + simdjson::SIMDJSON_PADDING);
    if (d->parser->iterate(padded).get(document) != simdjson::SUCCESS)
        return false;
    od::json_type type;
    if (document.type().get(type) != simdjson::SUCCESS || type != od::json_type::object)
        return false;
    od::object root;
    if (document.get_object().get(root) != simdjson::SUCCESS)
        return false;
    Envelope envelope{head, maxRows, succeeded, rows};
    for (auto field : root) {
        od::field f;
        if (std::move(field).get(f) != simdjson::SUCCESS || !d->readEnvelopeMember(f, envelope))
            return false;
    }
    // Anything after the object is a fault the general reader names.
    const char *after = nullptr;
    if (document.current_location().get(after) != simdjson::OUT_OF_BOUNDS || !envelope.headWhole())
        return false;
    if (envelope.rowsSeen)
        return true;
    if (!judgeHead(succeeded, head))
        return false;
    head.rowsMissing = head.succeeded;
    return true;
}

} // namespace QuickReply
