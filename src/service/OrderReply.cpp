#include "OrderReply.h"

#include "common/DeskError.h"
#include "common/func.h"

#include <array>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

namespace {

// Numbers stay the text they are in the reply, and a reply nested however deep is read without
// recursion. Bytes inside a text that are not UTF-8 (a memo saved in another code page) are taken as they
// are and become U+FFFD when the text is decoded: one such memo must not blank the board of every desk.
// The structure itself stays strict: such a byte outside a text is still a reading error.
constexpr unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;

QString readingError(const QString &detail)
{
    return QStringLiteral("주문 서버의 응답을 읽을 수 없습니다: %1").arg(detail);
}

QString memberName(QByteArrayView member)
{
    return QString::fromUtf8(member.data(), member.size());
}

const char *kindName(const rapidjson::Value &value)
{
    switch (value.GetType()) {
    case rapidjson::kNullType:
        return "null";
    case rapidjson::kFalseType:
        return "false";
    case rapidjson::kTrueType:
        return "true";
    case rapidjson::kObjectType:
        return "an object";
    case rapidjson::kArrayType:
        return "an array";
    default:
        return "text";
    }
}

// Blanks and control characters (U+0000 to U+0020) never occur inside a UTF-8 multi-byte sequence, so
// trimming the bytes before decoding gives the trimmed text.
QByteArrayView trimmedBytes(const rapidjson::Value &value)
{
    const char *begin = value.GetString();
    const char *end = begin + value.GetStringLength();
    while (begin < end && static_cast<unsigned char>(*begin) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 0x20)
        --end;
    return QByteArrayView(begin, end - begin);
}

QString trimmedText(const rapidjson::Value &value)
{
    return QString::fromUtf8(trimmedBytes(value));
}

// The first member of that name: the service's replies are read as its own reader always read them.
const rapidjson::Value *findMember(const rapidjson::Value &object, QByteArrayView name)
{
    const rapidjson::Value key(
        rapidjson::StringRef(name.data(), static_cast<rapidjson::SizeType>(name.size())));
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// The member as text, or a reading error naming what it is instead.
const rapidjson::Value &textMember(const rapidjson::Value &object, QByteArrayView name, const QString &where)
{
    const rapidjson::Value *value = findMember(object, name);
    if (!value)
        throw DeskError(readingError(QStringLiteral("%1 lacks \"%2\"").arg(where, memberName(name))));
    if (!value->IsString()) {
        throw DeskError(readingError(QStringLiteral("\"%1\" in %2 is %3, not text")
                                         .arg(memberName(name), where, QLatin1String(kindName(*value)))));
    }
    return *value;
}

QString memberText(const rapidjson::Value &object, QByteArrayView name, const QString &where)
{
    return trimmedText(textMember(object, name, where));
}

// A count the service sent; a number beyond the 64-bit range is a reading error that names the member.
qint64 countOf(const QString &text, const char *member)
{
    try {
        return ToInt64Def(text);
    } catch (const DeskError &) {
        throw DeskError(
            readingError(QStringLiteral("\"%1\" holds a number out of range").arg(QLatin1String(member))));
    }
}

} // namespace

struct OrderReply::Document
{
    // The reply's own copy: texts are decoded in place, and the document's strings point into it.
    QByteArray text;
    rapidjson::Document json;
    const rapidjson::Value *rows = nullptr;
    // A succeeded reply without "rows": right for the commands that change orders, which read no row,
    // and a reading error only for a reader that asks for rows.
    bool rowsMissing = false;

    void requireRows() const
    {
        if (rowsMissing)
            throw DeskError(readingError(QStringLiteral("the reply lacks \"rows\"")));
    }

    const rapidjson::Value &rowObject(int index) const
    {
        requireRows();
        if (!rows || index < 0 || static_cast<rapidjson::SizeType>(index) >= rows->Size())
            throw DeskError(readingError(QStringLiteral("the reply holds no row %1").arg(index)));
        const rapidjson::Value &row = (*rows)[static_cast<rapidjson::SizeType>(index)];
        if (!row.IsObject())
            throw DeskError(readingError(
                QStringLiteral("row %1 is %2, not an object").arg(index).arg(QLatin1String(kindName(row)))));
        return row;
    }
};

namespace {

// Parses `buffer`, which must outlive the document: its texts are decoded in place instead of being
// copied, which halves the reading of a whole board.
void parseObject(rapidjson::Document &json, QByteArray &buffer)
{
    // A byte-order mark is not part of the JSON text; some servers put one before it.
    const qsizetype start = buffer.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // In-place reading ends at the first NUL byte, where reading by length goes on and refuses what
    // follows: a reply with a NUL in it is read by length, so such a reply reads the same either way.
    if (buffer.indexOf('\0', start) >= 0)
        json.Parse<kParseFlags>(buffer.constData() + start, static_cast<size_t>(buffer.size() - start));
    else
        json.ParseInsitu<kParseFlags>(buffer.data() + start);
    if (json.HasParseError()) {
        throw DeskError(
            readingError(QStringLiteral("not valid JSON at byte %1 (%2)")
                             .arg(json.GetErrorOffset())
                             .arg(QLatin1String(rapidjson::GetParseError_En(json.GetParseError())))));
    }
    if (!json.IsObject()) {
        throw DeskError(readingError(
            QStringLiteral("the reply is %1, not an object").arg(QLatin1String(kindName(json)))));
    }
}

// The names a pass over the rows asks for, found by a small open-addressed table: a general hash of
// every member name of every row costs more than the reading it saves. Names past the table's room, and
// a name asked twice after its first place, are simply not in it; the pass then searches the row.
class NameSlots
{
public:
    explicit NameSlots(const QList<QByteArray> &names) : m_names(names)
    {
        m_table.fill(-1);
        for (qsizetype i = 0; i < names.size() && i < qsizetype(kSize / 2); ++i) {
            if (find(names[i]) >= 0)
                continue;
            size_t at = bucket(names[i]);
            while (m_table[at] >= 0)
                at = (at + 1) % kSize;
            m_table[at] = static_cast<qint16>(i);
        }
    }

    // The index of the name asked, or -1.
    int find(QByteArrayView name) const
    {
        for (size_t at = bucket(name);; at = (at + 1) % kSize) {
            const qint16 slot = m_table[at];
            if (slot < 0)
                return -1;
            if (QByteArrayView(m_names[slot]) == name)
                return slot;
        }
    }

private:
    static constexpr size_t kSize = 256;

    static size_t bucket(QByteArrayView name)
    {
        if (name.isEmpty())
            return 0;
        const auto first = static_cast<unsigned char>(name.front());
        const auto last = static_cast<unsigned char>(name.back());
        const auto middle = static_cast<unsigned char>(name[name.size() / 2]);
        return (static_cast<size_t>(name.size()) * 131 + first * 31 + middle * 7 + last) % kSize;
    }

    const QList<QByteArray> &m_names;
    std::array<qint16, kSize> m_table;
};

} // namespace

QString OrderReply::objectMemberText(const QByteArray &bytes, QByteArrayView member)
{
    QByteArray buffer = bytes;
    rapidjson::Document json;
    parseObject(json, buffer);
    return memberText(json, member, QStringLiteral("the reply"));
}

OrderReply OrderReply::read(const QByteArray &bytes)
{
    auto document = std::make_shared<Document>();
    document->text = bytes;
    parseObject(document->json, document->text);

    const QString where = QStringLiteral("the reply");
    OrderReply reply;
    const QString results = memberText(document->json, "results", where);
    const QString records = memberText(document->json, "records", where);
    reply.m_returnMsg = memberText(document->json, "returnmsg", where);
    reply.m_results = countOf(results, "results");
    reply.m_records = countOf(records, "records");
    if (reply.succeeded()) {
        const rapidjson::Value *rows = findMember(document->json, "rows");
        if (!rows) {
            document->rowsMissing = true;
            reply.m_document = std::move(document);
            return reply;
        }
        if (!rows->IsArray()) {
            throw DeskError(readingError(
                QStringLiteral("\"rows\" is %1, not an array").arg(QLatin1String(kindName(*rows)))));
        }
        if (rows->Size() > static_cast<rapidjson::SizeType>(kMaxRows)) {
            throw DeskError(readingError(
                QStringLiteral("\"rows\" holds %1 rows, more than %2").arg(rows->Size()).arg(kMaxRows)));
        }
        document->rows = rows;
    }
    reply.m_document = std::move(document);
    return reply;
}

int OrderReply::rowCount() const
{
    if (m_document)
        m_document->requireRows();
    return m_document && m_document->rows ? static_cast<int>(m_document->rows->Size()) : 0;
}

QString OrderReply::text(int row, QByteArrayView member) const
{
    if (!m_document)
        throw DeskError(readingError(QStringLiteral("the reply holds no row %1").arg(row)));
    return memberText(m_document->rowObject(row), member, QStringLiteral("row %1").arg(row));
}

OrderReply::Row OrderReply::row(int index) const
{
    if (!m_document)
        throw DeskError(readingError(QStringLiteral("the reply holds no row %1").arg(index)));
    m_document->rowObject(index);
    return Row(m_document, index);
}

QString OrderReply::Row::text(QByteArrayView member) const
{
    return memberText(m_document->rowObject(m_row), member, QStringLiteral("row %1").arg(m_row));
}

void OrderReply::forEachRow(const QList<QByteArray> &members,
                            const std::function<void(int row, const QByteArrayView *texts)> &take,
                            std::exception_ptr *stoppedBy) const
{
    // Each row's members are walked once and matched to the names asked, instead of one search of the
    // row per name: a whole board asks for 18 names in each of ten thousand rows.
    if (m_document)
        m_document->requireRows();
    const NameSlots slotOf(members);
    std::vector<const rapidjson::Value *> found(static_cast<size_t>(members.size()));
    std::vector<QByteArrayView> texts(static_cast<size_t>(members.size()));
    const int count = rowCount();
    for (int i = 0; i < count; ++i) {
        try {
            const rapidjson::Value &row = m_document->rowObject(i);
            std::fill(found.begin(), found.end(), nullptr);
            for (auto it = row.MemberBegin(); it != row.MemberEnd(); ++it) {
                const int slot =
                    slotOf.find(QByteArrayView(it->name.GetString(), it->name.GetStringLength()));
                // The first member of a name counts, as a search of the row finds it.
                if (slot >= 0 && !found[static_cast<size_t>(slot)])
                    found[static_cast<size_t>(slot)] = &it->value;
            }
            for (qsizetype m = 0; m < members.size(); ++m) {
                const rapidjson::Value *value = found[static_cast<size_t>(m)];
                // A name asked twice, a missing member or one that is no text: the row is searched, and
                // the row's number is put in words only then.
                if (!value || !value->IsString())
                    value = &textMember(row, members[m], QStringLiteral("row %1").arg(i));
                texts[static_cast<size_t>(m)] = trimmedBytes(*value);
            }
        } catch (const DeskError &) {
            if (!stoppedBy)
                throw;
            *stoppedBy = std::current_exception();
            return;
        }
        take(i, texts.data());
    }
}

std::vector<std::vector<QString>> OrderReply::rowTexts(const QList<QByteArray> &members,
                                                       std::exception_ptr *stoppedBy) const
{
    std::vector<std::vector<QString>> table;
    table.reserve(static_cast<size_t>(rowCount()));
    forEachRow(
        members,
        [&](int, const QByteArrayView *texts) {
            std::vector<QString> &row = table.emplace_back();
            row.reserve(static_cast<size_t>(members.size()));
            for (qsizetype m = 0; m < members.size(); ++m)
                row.push_back(QString::fromUtf8(texts[m]));
        },
        stoppedBy);
    return table;
}
