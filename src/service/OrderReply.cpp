#include "OrderReply.h"

#include "common/DeskError.h"
#include "common/func.h"
#include "service/QuickReply.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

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

using QuickReply::Kind;
using QuickReply::Member;

namespace {

Kind kindOf(const rapidjson::Value &value)
{
    switch (value.GetType()) {
    case rapidjson::kNullType:
        return Kind::Null;
    case rapidjson::kFalseType:
        return Kind::False;
    case rapidjson::kTrueType:
        return Kind::True;
    case rapidjson::kObjectType:
        return Kind::Object;
    case rapidjson::kArrayType:
        return Kind::Array;
    default:
        return Kind::Text;
    }
}

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Null:
        return "null";
    case Kind::False:
        return "false";
    case Kind::True:
        return "true";
    case Kind::Object:
        return "an object";
    case Kind::Array:
        return "an array";
    case Kind::Text:
        break;
    }
    return "text";
}

Member memberOf(const rapidjson::Value &name, const rapidjson::Value &value)
{
    Member member;
    member.name = QByteArrayView(name.GetString(), name.GetStringLength());
    member.kind = kindOf(value);
    if (member.kind == Kind::Text)
        member.text = trimmedBytes(value);
    return member;
}

// The text of a member of row `index`, or a reading error naming what it is instead.
QByteArrayView textOrError(const Member *member, QByteArrayView name, int index)
{
    if (!member) {
        throw DeskError(readingError(
            QStringLiteral("row %1 lacks \"%2\"").arg(QString::number(index), memberName(name))));
    }
    if (member->kind != Kind::Text) {
        throw DeskError(readingError(
            QStringLiteral("\"%1\" in row %2 is %3, not text")
                .arg(memberName(name), QString::number(index), QLatin1String(kindName(member->kind)))));
    }
    return member->text;
}

// A row of the quick reading: its kind and where its members lie in the document's list.
struct QuickRow
{
    Kind kind;
    quint32 first;
    quint32 count;
};

} // namespace

struct OrderReply::Document
{
    Reader reader = Reader::RapidJson;
    // The general reading. The reply's own copy: texts are decoded in place, and the document's strings
    // point into it.
    QByteArray text;
    rapidjson::Document json;
    const rapidjson::Value *rows = nullptr;
    // The quick reading: the walker keeps the bytes every member points into.
    std::unique_ptr<QuickReply::Walker> walker;
    std::vector<Member> members;
    std::vector<QuickRow> quickRows;
    // A succeeded reply without "rows": right for the commands that change orders, which read no row,
    // and a reading error only for a reader that asks for rows.
    bool rowsMissing = false;

    void requireRows() const
    {
        if (rowsMissing)
            throw DeskError(readingError(QStringLiteral("the reply lacks \"rows\"")));
    }

    int rowCount() const
    {
        if (reader == Reader::Simdjson)
            return static_cast<int>(quickRows.size());
        return rows ? static_cast<int>(rows->Size()) : 0;
    }

    // Throws unless the reply holds row `index` and it is an object.
    void checkRow(int index) const
    {
        requireRows();
        if (index < 0 || index >= rowCount())
            throw DeskError(readingError(QStringLiteral("the reply holds no row %1").arg(index)));
        const Kind kind = reader == Reader::Simdjson
                              ? quickRows[static_cast<size_t>(index)].kind
                              : kindOf((*rows)[static_cast<rapidjson::SizeType>(index)]);
        if (kind != Kind::Object)
            throw DeskError(readingError(
                QStringLiteral("row %1 is %2, not an object").arg(index).arg(QLatin1String(kindName(kind)))));
    }

    // Every member of a row checked with checkRow, in the reply's order.
    template <typename Take> void forMembers(int index, Take take) const
    {
        if (reader == Reader::Simdjson) {
            const QuickRow &row = quickRows[static_cast<size_t>(index)];
            for (quint32 m = 0; m < row.count; ++m)
                take(members[row.first + m]);
            return;
        }
        const rapidjson::Value &row = (*rows)[static_cast<rapidjson::SizeType>(index)];
        for (auto it = row.MemberBegin(); it != row.MemberEnd(); ++it)
            take(memberOf(it->name, it->value));
    }

    // The first member of that name, as a search of the row finds it.
    std::optional<Member> find(int index, QByteArrayView name) const
    {
        if (reader == Reader::Simdjson) {
            const QuickRow &row = quickRows[static_cast<size_t>(index)];
            for (quint32 m = 0; m < row.count; ++m) {
                if (members[row.first + m].name == name)
                    return members[row.first + m];
            }
            return std::nullopt;
        }
        const rapidjson::Value *value = findMember((*rows)[static_cast<rapidjson::SizeType>(index)], name);
        if (!value)
            return std::nullopt;
        Member member;
        member.name = name;
        member.kind = kindOf(*value);
        if (member.kind == Kind::Text)
            member.text = trimmedBytes(*value);
        return member;
    }

    // The trimmed text of a member of a row checked with checkRow, or a reading error naming what it is.
    QByteArrayView textOf(int index, QByteArrayView name) const
    {
        const std::optional<Member> member = find(index, name);
        return textOrError(member ? &*member : nullptr, name, index);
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

namespace {

// A reply's counts as the service sent them; only "results" and "records" both above 0 succeed.
bool countsSucceed(QByteArrayView results, QByteArrayView records)
{
    return countOf(QString::fromUtf8(results), "results") > 0 &&
           countOf(QString::fromUtf8(records), "records") > 0;
}

} // namespace

std::optional<OrderReply> OrderReply::readQuickly(const QByteArray &bytes)
{
    auto document = std::make_shared<Document>();
    document->reader = Reader::Simdjson;
    document->walker = std::make_unique<QuickReply::Walker>();
    QuickReply::Head head;
    const bool read = document->walker->walk(
        bytes, kMaxRows, countsSucceed,
        [&document](int, Kind kind, const Member *members, size_t count) {
            document->quickRows.push_back(
                {kind, static_cast<quint32>(document->members.size()), static_cast<quint32>(count)});
            document->members.insert(document->members.end(), members, members + count);
            return true;
        },
        head);
    if (!read)
        return std::nullopt;
    OrderReply reply;
    reply.m_results = countOf(QString::fromUtf8(head.results), "results");
    reply.m_records = countOf(QString::fromUtf8(head.records), "records");
    reply.m_returnMsg = QString::fromUtf8(head.returnMsg);
    document->rowsMissing = head.rowsMissing;
    reply.m_document = std::move(document);
    return reply;
}

OrderReply OrderReply::read(const QByteArray &bytes, Reader reader)
{
    if (reader == Reader::Simdjson) {
        if (std::optional<OrderReply> quick = readQuickly(bytes))
            return std::move(*quick);
    }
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

OrderReply::Reader OrderReply::reader() const
{
    return m_document ? m_document->reader : Reader::RapidJson;
}

int OrderReply::rowCount() const
{
    if (!m_document)
        return 0;
    m_document->requireRows();
    return m_document->rowCount();
}

QString OrderReply::text(int row, QByteArrayView member) const
{
    if (!m_document)
        throw DeskError(readingError(QStringLiteral("the reply holds no row %1").arg(row)));
    m_document->checkRow(row);
    return QString::fromUtf8(m_document->textOf(row, member));
}

OrderReply::Row OrderReply::row(int index) const
{
    if (!m_document)
        throw DeskError(readingError(QStringLiteral("the reply holds no row %1").arg(index)));
    m_document->checkRow(index);
    return Row(m_document, index);
}

QString OrderReply::Row::text(QByteArrayView member) const
{
    m_document->checkRow(m_row);
    return QString::fromUtf8(m_document->textOf(m_row, member));
}

namespace {

// One row's members matched to the names asked in one walk of the row, instead of one search of the
// row per name: a whole board asks for every member in each of its rows.
class RowMatch
{
public:
    explicit RowMatch(const QList<QByteArray> &names)
        : m_names(names), m_slots(names), m_found(static_cast<size_t>(names.size())),
          m_texts(static_cast<size_t>(names.size()))
    {}

    void start() { std::fill(m_found.begin(), m_found.end(), std::optional<Member>()); }

    void offer(const Member &member)
    {
        const int slot = m_slots.find(member.name);
        // The first member of a name counts, as a search of the row finds it.
        if (slot >= 0 && !m_found[static_cast<size_t>(slot)])
            m_found[static_cast<size_t>(slot)] = member;
    }

    // The texts in the order asked. A name asked twice, a missing member or one that is no text: the row
    // is searched (`search` gives the first member of a name), and the row's number is put in words only
    // then.
    template <typename Search> const QByteArrayView *texts(int row, Search search)
    {
        for (qsizetype m = 0; m < m_names.size(); ++m) {
            const std::optional<Member> &found = m_found[static_cast<size_t>(m)];
            if (found && found->kind == Kind::Text) {
                m_texts[static_cast<size_t>(m)] = found->text;
            } else {
                const std::optional<Member> searched = search(QByteArrayView(m_names[m]));
                m_texts[static_cast<size_t>(m)] =
                    textOrError(searched ? &*searched : nullptr, m_names[m], row);
            }
        }
        return m_texts.data();
    }

private:
    const QList<QByteArray> &m_names;
    NameSlots m_slots;
    std::vector<std::optional<Member>> m_found;
    std::vector<QByteArrayView> m_texts;
};

} // namespace

void OrderReply::forEachRow(const QList<QByteArray> &members,
                            const std::function<void(int row, const QByteArrayView *texts)> &take,
                            std::exception_ptr *stoppedBy) const
{
    if (m_document)
        m_document->requireRows();
    RowMatch match(members);
    const int count = rowCount();
    for (int i = 0; i < count; ++i) {
        const QByteArrayView *texts = nullptr;
        try {
            m_document->checkRow(i);
            match.start();
            m_document->forMembers(i, [&match](const Member &member) { match.offer(member); });
            texts = match.texts(i, [this, i](QByteArrayView name) { return m_document->find(i, name); });
        } catch (const DeskError &) {
            if (!stoppedBy)
                throw;
            *stoppedBy = std::current_exception();
            return;
        }
        take(i, texts);
    }
}

std::optional<bool>
OrderReply::streamRows(const QByteArray &bytes, const QList<QByteArray> &members,
                       const std::function<void(int row, const QByteArrayView *texts)> &take)
{
    QuickReply::Walker walker;
    QuickReply::Head head;
    const NameSlots slotOf(members);
    std::vector<const Member *> found(static_cast<size_t>(members.size()));
    std::vector<QByteArrayView> texts(static_cast<size_t>(members.size()));
    // The rows of a reply name their members in the same order: the name at each place in the row
    // before, and what it was found to be, answer most names with one short comparison.
    constexpr int kNotYet = -2;
    std::vector<QByteArrayView> namesBefore;
    std::vector<int> slotsBefore;
    // The names of the row before, all of them in their order, and where each name asked stood in it: a
    // row named the same way takes its texts from the same places, the first of a name as before.
    std::vector<QByteArrayView> layout;
    std::vector<size_t> placeOf(static_cast<size_t>(members.size()));
    const bool read = walker.walk(
        bytes, kMaxRows, countsSucceed,
        [&](int index, Kind kind, const Member *row, size_t count) {
            // A row that cannot be read whole is left to the general reading, which says why.
            if (kind != Kind::Object)
                return false;
            if (count == layout.size() && count > 0) {
                bool same = true;
                for (size_t m = 0; m < count && same; ++m)
                    same = QuickReply::sameBytes(row[m].name, layout[m]);
                if (same) {
                    for (size_t m = 0; m < placeOf.size(); ++m) {
                        const Member &member = row[placeOf[m]];
                        if (member.kind != Kind::Text)
                            return false;
                        texts[m] = member.text;
                    }
                    take(index, texts.data());
                    return true;
                }
            }
            std::fill(found.begin(), found.end(), nullptr);
            if (namesBefore.size() < count) {
                namesBefore.resize(count);
                slotsBefore.resize(count, kNotYet);
            }
            for (size_t m = 0; m < count; ++m) {
                int slot;
                if (slotsBefore[m] != kNotYet && QuickReply::sameBytes(row[m].name, namesBefore[m])) {
                    slot = slotsBefore[m];
                } else {
                    slot = slotOf.find(row[m].name);
                    namesBefore[m] = row[m].name;
                    slotsBefore[m] = slot;
                }
                // The first member of a name counts, as a search of the row finds it.
                if (slot >= 0 && !found[static_cast<size_t>(slot)])
                    found[static_cast<size_t>(slot)] = &row[m];
            }
            for (qsizetype m = 0; m < members.size(); ++m) {
                const Member *member = found[static_cast<size_t>(m)];
                // A name asked twice, or past the quick table's room: the row is searched.
                if (!member) {
                    for (size_t r = 0; r < count && !member; ++r) {
                        if (row[r].name == QByteArrayView(members[m]))
                            member = &row[r];
                    }
                }
                if (!member || member->kind != Kind::Text)
                    return false;
                texts[static_cast<size_t>(m)] = member->text;
                placeOf[static_cast<size_t>(m)] = static_cast<size_t>(member - row);
            }
            layout.resize(count);
            for (size_t m = 0; m < count; ++m)
                layout[m] = row[m].name;
            take(index, texts.data());
            return true;
        },
        head);
    if (!read || head.rowsMissing)
        return std::nullopt;
    // A count out of range is a reading error even where the other count already made the reply a
    // failure (countsSucceed stops at the first): the general reading says so.
    try {
        countOf(QString::fromUtf8(head.results), "results");
        countOf(QString::fromUtf8(head.records), "records");
    } catch (const DeskError &) {
        return std::nullopt;
    }
    return head.succeeded;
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
