#include "QuickReply.h"

#include <simdjson.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>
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

struct Walker::Private
{
    // The reply the direct reading read, kept so that the texts it gave stay valid.
    QByteArray reply;
    // Texts with escapes as the direct reading undid them.
    std::unique_ptr<char[]> undone;
    std::unique_ptr<char[]> buffer;
    od::parser parser;
    std::vector<Member> rowMembers;

    // A scalar or a whole nested value checked as the general reader checks it; the member's kind, and
    // its text for a string or a number.
    // `closer` ends the object or array the value stands in: a scalar must be followed by it or a comma,
    // which the on-demand walk does not check by itself.
    bool readValue(od::value value, int depth, Member &out, char closer);
    bool checkObject(od::object object, int depth);
    bool checkArray(od::array array, int depth);
    bool readRow(od::value value, int index, const RowSink &rows);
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

bool Walker::Private::readValue(od::value value, int depth, Member &out, char closer)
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
        if (std::memchr(begin, '\\', size_t(end - begin))) {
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

bool Walker::Private::readRow(od::value value, int index, const RowSink &rows)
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
    rowMembers.clear();
    for (auto field : object) {
        od::field f;
        if (std::move(field).get(f) != simdjson::SUCCESS)
            return false;
        Member &member = rowMembers.emplace_back();
        if (!plainKey(f.key(), member.name) || !readValue(f.value(), 3, member, '}'))
            return false;
    }
    return rows(index, Kind::Object, rowMembers.data(), rowMembers.size());
}

namespace {

// The first byte from p on that ends a plain text: its closing quote, a backslash, or a control
// character (which JSON allows in no text); `end` when there is none. Eight bytes at a time, as most
// texts of a row are longer than that.
simdjson_inline const char *findTextStop(const char *p, const char *end)
{
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i slash = _mm_set1_epi8('\\');
    // Bytes below 0x20 are those equal to their minimum with 0x1F, counted without sign.
    const __m128i control = _mm_set1_epi8(0x1F);
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, slash)),
                         _mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes));
        const int mask = _mm_movemask_epi8(stops);
        if (mask)
            return p + std::countr_zero(unsigned(mask));
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t quotes = word ^ (kOnes * '"');
        const std::uint64_t slashes = word ^ (kOnes * '\\');
        // Each test marks the lowest byte it is true for exactly; bytes above that one may be marked
        // wrongly, which the lowest mark of all three never is.
        const std::uint64_t found = (((quotes - kOnes) & ~quotes) | ((slashes - kOnes) & ~slashes) |
                                     ((word - kOnes * 0x20) & ~word)) &
                                    kHighs;
        if (found)
            return p + std::countr_zero(found) / 8;
    }
    while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
        ++p;
    return p;
}

int hexUnit(const char *p)
{
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The reply read straight from its bytes in one pass, with no index of them and no copy. It reads
// exactly what the on-demand walk reads; whatever else it meets (a key with escapes, a fault) it leaves
// to that walk while no row has been given, and declines after, as that walk would.
class DirectReading
{
public:
    enum class Outcome { Read, Declined, Other };

    DirectReading(const char *begin, const char *end, std::vector<Member> &rowMembers,
                  std::unique_ptr<char[]> &undone)
        : m_p(begin), m_begin(begin), m_end(end), m_rowMembers(rowMembers), m_undone(undone)
    {}

    Outcome read(int maxRows, const Succeeded &succeeded, const RowSink &rows, Head &head);

private:
    void skipBlanks()
    {
        while (m_p < m_end && isJsonBlank(*m_p))
            ++m_p;
    }
    bool at(char c) const { return m_p < m_end && *m_p == c; }
    // A key without escapes at m_p (its opening quote), then the colon.
    bool key(QByteArrayView &name);
    // A text, number, true, false or null at m_p; false for anything else.
    bool scalar(Member &out);
    // Any value at m_p, a nested one checked to the walk's depth as the walk checks it.
    bool value(Member &out, int depth);
    bool checkObject(int depth);
    bool checkArray(int depth);
    bool text(Member &out);
    bool undoEscapes(const char *text, Member &out);
    // A row that is an object at m_p (its '{'), its members into the row's list.
    bool objectRow();

    const char *m_p;
    const char *m_begin;
    const char *m_end;
    std::vector<Member> &m_rowMembers;
    std::unique_ptr<char[]> &m_undone;
    size_t m_undoneUsed = 0;
    bool m_rowsGiven = false;
};

simdjson_inline bool DirectReading::key(QByteArrayView &name)
{
    if (!at('"'))
        return false;
    const char *begin = m_p + 1;
    const char *stop = findTextStop(begin, m_end);
    if (stop >= m_end || *stop != '"')
        return false;
    name = QByteArrayView(begin, stop - begin);
    m_p = stop + 1;
    skipBlanks();
    if (!at(':'))
        return false;
    ++m_p;
    skipBlanks();
    return true;
}

simdjson_inline bool DirectReading::text(Member &out)
{
    const char *begin = m_p + 1;
    const char *stop = findTextStop(begin, m_end);
    if (stop >= m_end)
        return false;
    out.kind = Kind::Text;
    if (*stop == '"') {
        out.text = trimmed(begin, stop);
        m_p = stop + 1;
        return true;
    }
    if (*stop != '\\')
        return false;
    return undoEscapes(begin, out);
}

bool DirectReading::undoEscapes(const char *p, Member &out)
{
    // No text grows by undoing its escapes: room as large as the reply holds every one of them.
    if (!m_undone)
        m_undone.reset(new char[size_t(m_end - m_begin) + 1]);
    char *const begin = m_undone.get() + m_undoneUsed;
    char *o = begin;
    const auto put = [&o](char32_t code) {
        if (code < 0x80) {
            *o++ = char(code);
        } else if (code < 0x800) {
            *o++ = char(0xC0 | (code >> 6));
            *o++ = char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *o++ = char(0xE0 | (code >> 12));
            *o++ = char(0x80 | ((code >> 6) & 0x3F));
            *o++ = char(0x80 | (code & 0x3F));
        } else {
            *o++ = char(0xF0 | (code >> 18));
            *o++ = char(0x80 | ((code >> 12) & 0x3F));
            *o++ = char(0x80 | ((code >> 6) & 0x3F));
            *o++ = char(0x80 | (code & 0x3F));
        }
    };
    while (p < m_end) {
        const char c = *p++;
        if (c == '"') {
            out.text = trimmed(begin, o);
            m_undoneUsed += size_t(o - begin);
            m_p = p;
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c != '\\') {
            *o++ = c;
            continue;
        }
        if (p >= m_end)
            return false;
        switch (*p++) {
        case '"':
            *o++ = '"';
            break;
        case '\\':
            *o++ = '\\';
            break;
        case '/':
            *o++ = '/';
            break;
        case 'b':
            *o++ = '\b';
            break;
        case 'f':
            *o++ = '\f';
            break;
        case 'n':
            *o++ = '\n';
            break;
        case 'r':
            *o++ = '\r';
            break;
        case 't':
            *o++ = '\t';
            break;
        case 'u': {
            if (m_end - p < 4)
                return false;
            const int unit = hexUnit(p);
            p += 4;
            // Half a surrogate pair alone makes no text; the general reader says what is wrong.
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
                return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (m_end - p < 6 || p[0] != '\\' || p[1] != 'u')
                    return false;
                const int low = hexUnit(p + 2);
                if (low < 0xDC00 || low > 0xDFFF)
                    return false;
                p += 6;
                put(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
            } else {
                put(char32_t(unit));
            }
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

simdjson_inline bool DirectReading::scalar(Member &out)
{
    if (m_p >= m_end)
        return false;
    const char first = *m_p;
    if (first == '"')
        return text(out);
    const char *token = m_p;
    if (first == '-' || isDigit(first)) {
        while (m_p < m_end && *m_p != ',' && *m_p != '}' && *m_p != ']' && !isJsonBlank(*m_p))
            ++m_p;
        const std::string_view number(token, size_t(m_p - token));
        if (!plainNumber(number))
            return false;
        out.kind = Kind::Text;
        out.text = QByteArrayView(token, m_p - token);
        return true;
    }
    while (m_p < m_end && *m_p >= 'a' && *m_p <= 'z')
        ++m_p;
    const std::string_view word(token, size_t(m_p - token));
    if (word == "true")
        out.kind = Kind::True;
    else if (word == "false")
        out.kind = Kind::False;
    else if (word == "null")
        out.kind = Kind::Null;
    else
        return false;
    return true;
}

bool DirectReading::value(Member &out, int depth)
{
    if (at('{')) {
        out.kind = Kind::Object;
        return checkObject(depth);
    }
    if (at('[')) {
        out.kind = Kind::Array;
        return checkArray(depth);
    }
    return scalar(out);
}

bool DirectReading::checkObject(int depth)
{
    if (depth >= kMaxDepth)
        return false;
    ++m_p;
    skipBlanks();
    if (at('}')) {
        ++m_p;
        return true;
    }
    for (;;) {
        QByteArrayView name;
        Member inner;
        if (!key(name) || !value(inner, depth + 1))
            return false;
        skipBlanks();
        if (at('}')) {
            ++m_p;
            return true;
        }
        if (!at(','))
            return false;
        ++m_p;
        skipBlanks();
    }
}

bool DirectReading::checkArray(int depth)
{
    if (depth >= kMaxDepth)
        return false;
    ++m_p;
    skipBlanks();
    if (at(']')) {
        ++m_p;
        return true;
    }
    for (;;) {
        Member inner;
        if (!value(inner, depth + 1))
            return false;
        skipBlanks();
        if (at(']')) {
            ++m_p;
            return true;
        }
        if (!at(','))
            return false;
        ++m_p;
        skipBlanks();
    }
}

bool DirectReading::objectRow()
{
    m_rowMembers.clear();
    ++m_p;
    skipBlanks();
    if (at('}')) {
        ++m_p;
        return true;
    }
    for (;;) {
        Member &member = m_rowMembers.emplace_back();
        if (!key(member.name) || !value(member, 3))
            return false;
        skipBlanks();
        if (at('}')) {
            ++m_p;
            return true;
        }
        if (!at(','))
            return false;
        ++m_p;
        skipBlanks();
    }
}

DirectReading::Outcome DirectReading::read(int maxRows, const Succeeded &succeeded, const RowSink &rows,
                                           Head &head)
{
    // What the reading cannot take goes to the on-demand walk while that can still start afresh.
    const auto other = [this] {
        return m_rowsGiven ? Outcome::Declined : Outcome::Other;
    };
    enum { Results, Records, ReturnMsg, HeadCount };
    static constexpr std::string_view kHeadNames[HeadCount] = {"results", "records", "returnmsg"};
    QByteArrayView *headTexts[HeadCount] = {&head.results, &head.records, &head.returnMsg};
    bool seen[HeadCount] = {};
    bool rowsSeen = false;

    skipBlanks();
    if (!at('{'))
        return other();
    ++m_p;
    skipBlanks();
    if (at('}'))
        return other();
    for (;;) {
        QByteArrayView name;
        if (!key(name))
            return other();
        const std::string_view memberName(name.data(), size_t(name.size()));
        int which = HeadCount;
        for (int h = 0; h < HeadCount; ++h) {
            if (memberName == kHeadNames[h])
                which = h;
        }
        if (which < HeadCount && !seen[which]) {
            // The first member of a name counts; later ones are only checked.
            Member member;
            if (!value(member, 1) || member.kind != Kind::Text)
                return other();
            *headTexts[which] = member.text;
            seen[which] = true;
        } else if (memberName == "rows" && !rowsSeen) {
            rowsSeen = true;
            if (!seen[Results] || !seen[Records] || !seen[ReturnMsg])
                return other();
            try {
                head.succeeded = succeeded(head.results, head.records);
            } catch (...) {
                return Outcome::Declined;
            }
            if (head.succeeded) {
                if (!at('['))
                    return other();
                ++m_p;
                skipBlanks();
                if (at(']')) {
                    ++m_p;
                } else {
                    for (;;) {
                        if (head.rowCount >= maxRows)
                            return Outcome::Declined;
                        if (at('{')) {
                            if (!objectRow())
                                return other();
                            m_rowsGiven = true;
                            if (!rows(head.rowCount, Kind::Object, m_rowMembers.data(), m_rowMembers.size()))
                                return Outcome::Declined;
                        } else {
                            Member whole;
                            if (!value(whole, 2))
                                return other();
                            m_rowsGiven = true;
                            if (!rows(head.rowCount, whole.kind, nullptr, 0))
                                return Outcome::Declined;
                        }
                        ++head.rowCount;
                        skipBlanks();
                        if (at(']')) {
                            ++m_p;
                            break;
                        }
                        if (!at(','))
                            return other();
                        ++m_p;
                        skipBlanks();
                    }
                }
            } else {
                Member rowsValue;
                if (!value(rowsValue, 1))
                    return other();
            }
        } else {
            Member otherValue;
            if (!value(otherValue, 1))
                return other();
        }
        skipBlanks();
        if (at('}')) {
            ++m_p;
            break;
        }
        if (!at(','))
            return other();
        ++m_p;
        skipBlanks();
    }
    // Anything after the object is a fault the general reader names.
    skipBlanks();
    if (m_p != m_end)
        return other();
    if (!seen[Results] || !seen[Records] || !seen[ReturnMsg])
        return Outcome::Declined;
    if (!rowsSeen) {
        try {
            head.succeeded = succeeded(head.results, head.records);
        } catch (...) {
            return Outcome::Declined;
        }
        head.rowsMissing = head.succeeded;
    }
    return Outcome::Read;
}

} // namespace

Walker::Walker() : d(std::make_unique<Private>()) {}

Walker::~Walker() = default;

bool Walker::walk(const QByteArray &bytes, int maxRows, const Succeeded &succeeded, const RowSink &rows,
                  Head &head)
{
    head = Head();
    // A byte-order mark is not part of the JSON text; some servers put one before it.
    const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const size_t length = size_t(bytes.size() - start);

    // Bytes that are not UTF-8 are the general reader's, as the on-demand walk finds too.
    if (!simdjson::validate_utf8(bytes.constData() + start, length))
        return false;
    // The texts point into the reply: a copy shares its bytes, unless they are someone else's (raw data
    // has no room of its own), which are copied.
    d->reply = bytes.capacity() > 0 ? bytes : QByteArray(bytes.constData(), bytes.size());
    d->undone.reset();
    DirectReading direct(d->reply.constData() + start, d->reply.constData() + start + length, d->rowMembers,
                         d->undone);
    switch (direct.read(maxRows, succeeded, rows, head)) {
    case DirectReading::Outcome::Read:
        return true;
    case DirectReading::Outcome::Declined:
        return false;
    case DirectReading::Outcome::Other:
        head = Head();
        break;
    }
    // simdjson reads a little past the end of the text: a copy with room after it.
    d->buffer.reset(new char[length + simdjson::SIMDJSON_PADDING]);
    std::memcpy(d->buffer.get(), bytes.constData() + start, length);
    std::memset(d->buffer.get() + length, 0, simdjson::SIMDJSON_PADDING);

    // The bytes are checked to be UTF-8 here, before anything is read.
    od::document document;
    if (d->parser
            .iterate(
                simdjson::padded_string_view(d->buffer.get(), length, length + simdjson::SIMDJSON_PADDING))
            .get(document) != simdjson::SUCCESS) {
        return false;
    }
    od::json_type type;
    if (document.type().get(type) != simdjson::SUCCESS || type != od::json_type::object)
        return false;
    od::object root;
    if (document.get_object().get(root) != simdjson::SUCCESS)
        return false;

    enum { Results, Records, ReturnMsg, HeadCount };
    static constexpr std::string_view kHeadNames[HeadCount] = {"results", "records", "returnmsg"};
    QByteArrayView *headTexts[HeadCount] = {&head.results, &head.records, &head.returnMsg};
    bool seen[HeadCount] = {};
    bool rowsSeen = false;
    for (auto field : root) {
        od::field f;
        if (std::move(field).get(f) != simdjson::SUCCESS)
            return false;
        QByteArrayView name;
        if (!plainKey(f.key(), name))
            return false;
        const std::string_view key(name.data(), size_t(name.size()));
        int which = HeadCount;
        for (int h = 0; h < HeadCount; ++h) {
            if (key == kHeadNames[h])
                which = h;
        }
        // The first member of a name counts; later ones are only checked.
        if (which < HeadCount && !seen[which]) {
            Member member;
            if (!d->readValue(f.value(), 1, member, '}') || member.kind != Kind::Text)
                return false;
            *headTexts[which] = member.text;
            seen[which] = true;
            continue;
        }
        if (key == "rows" && !rowsSeen) {
            rowsSeen = true;
            // Rows before the head would have to be kept until the head is known.
            if (!seen[Results] || !seen[Records] || !seen[ReturnMsg])
                return false;
            try {
                head.succeeded = succeeded(head.results, head.records);
            } catch (...) {
                return false;
            }
            if (head.succeeded) {
                od::array array;
                if (f.value().get_array().get(array) != simdjson::SUCCESS)
                    return false;
                for (auto element : array) {
                    od::value v;
                    if (element.get(v) != simdjson::SUCCESS || head.rowCount >= maxRows ||
                        !d->readRow(v, head.rowCount, rows)) {
                        return false;
                    }
                    ++head.rowCount;
                }
                continue;
            }
        }
        Member other;
        if (!d->readValue(f.value(), 1, other, '}'))
            return false;
    }
    // Anything after the object is a fault the general reader names.
    const char *after = nullptr;
    if (document.current_location().get(after) != simdjson::OUT_OF_BOUNDS)
        return false;
    if (!seen[Results] || !seen[Records] || !seen[ReturnMsg])
        return false;
    if (!rowsSeen) {
        try {
            head.succeeded = succeeded(head.results, head.records);
        } catch (...) {
            return false;
        }
        head.rowsMissing = head.succeeded;
    }
    return true;
}

} // namespace QuickReply
