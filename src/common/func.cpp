#include "func.h"

#include "DeskError.h"
#include "platform/FileVersion.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <system_error>

// The row order is part of the behaviour: matchRegion takes the first row found in the text, and
// RegionWithIndex hands out the row number. Moving a row changes both.
const Region kRegions[17] = {
    {u"서울", u"서울특별시"}, {u"인천", u"인천광역시"},     {u"대전", u"대전광역시"},
    {u"대구", u"대구광역시"}, {u"부산", u"부산광역시"},     {u"울산", u"울산광역시"},
    {u"광주", u"광주광역시"}, {u"세종", u"세종특별자치시"}, {u"강원", u"강원도"},
    {u"경기", u"경기도"},     {u"경남", u"경상남도"},       {u"경북", u"경상북도"},
    {u"전남", u"전라남도"},   {u"전북", u"전라북도"},       {u"제주", u"제주특별자치도"},
    {u"충남", u"충청남도"},   {u"충북", u"충청북도"},
};

namespace {

// A set of the characters 0 to 255; anything above never belongs to it.
class ByteSet
{
public:
    explicit ByteSet(const QString &chars)
    {
        for (QChar c : chars)
            add(c.unicode());
    }
    void add(char16_t c)
    {
        if (c < 256)
            m_bits[c] = true;
    }
    bool contains(char16_t c) const { return c < 256 && m_bits[c]; }

private:
    bool m_bits[256] = {};
};

} // namespace

// For a text made only of blanks the first loop carries begin up to end, the second has nothing to
// do, and the result is empty.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

namespace {

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// The numeric cleaning shared by NumText and IntText, before any default is applied.
QString cleanNumber(const QString &text)
{
    const QString trimmed = trimBlanks(text);
    if (trimmed.isEmpty())
        return {};
    QString clean;
    clean.reserve(trimmed.size());
    if (trimmed.front() == u'-')
        clean += u'-';
    int points = 0;
    for (QChar c : trimmed) {
        if (isDigit(c)) {
            clean += c;
        } else if (c == u'.') {
            clean += c;
            ++points;
        }
    }
    if (points > 1 || clean == u"." || clean == u"-." || clean == u"-")
        return {};
    return clean;
}

// An index of -1 means that no row matched; the name is then empty and must not be used.
struct RegionMatch
{
    int index = -1;
    QString name;
};

// Looks for the short name anywhere in the text, not only at its start. The mode "1" returns the
// short name, any other value the full one.
RegionMatch matchRegion(const QString &text, const QString &mode)
{
    for (int i = 0; i < 17; ++i) {
        const QString shortName = trimBlanks(QString::fromUtf16(kRegions[i].shortName));
        if (!shortName.isEmpty() && text.contains(shortName)) {
            const char16_t *name = mode == u"1" ? kRegions[i].shortName : kRegions[i].fullName;
            return {i, QString::fromUtf16(name)};
        }
    }
    return {};
}

void appendPercent(QString &out, unsigned byte)
{
    static const char hex[] = "0123456789ABCDEF";
    out += u'%';
    out += QLatin1Char(hex[(byte >> 4) & 0xF]);
    out += QLatin1Char(hex[byte & 0xF]);
}

// Expects a code of 0x80 or more, since UrlEncodeText deals with ASCII itself; a smaller one would
// get a two-byte form that UTF-8 does not allow. U+AC00 takes the three-byte branch and gives
// %EA%B0%80.
void appendUtf8Percent(QString &out, char32_t code)
{
    if (code < 0x800) {
        appendPercent(out, 0xC0 | (code >> 6));
        appendPercent(out, 0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        appendPercent(out, 0xE0 | (code >> 12));
        appendPercent(out, 0x80 | ((code >> 6) & 0x3F));
        appendPercent(out, 0x80 | (code & 0x3F));
    } else {
        appendPercent(out, 0xF0 | (code >> 18));
        appendPercent(out, 0x80 | ((code >> 12) & 0x3F));
        appendPercent(out, 0x80 | ((code >> 6) & 0x3F));
        appendPercent(out, 0x80 | (code & 0x3F));
    }
}

} // namespace

// Each round skips leading whitespace, runs to the next separator and appends what lies between.
// An empty field adds nothing: "a||b" split at "|" gives "a" and "b" and returns 2, so a token's
// position is not its field number when fields are empty. The result counts only the tokens added
// by this call.
int ExtractTokens(const QString &separators, const QString &whitespace, const QString &text,
                  QStringList *list)
{
    if (text.isEmpty() || !list)
        return 0;

    // NUL and both line-end characters separate whatever the caller passes, so outside quotes a
    // token never runs over a line end.
    ByteSet separatorSet(separators);
    separatorSet.add(u'\0');
    separatorSet.add(u'\n');
    separatorSet.add(u'\r');
    ByteSet whitespaceSet(whitespace);
    whitespaceSet.add(u'\n');
    whitespaceSet.add(u'\r');

    const qsizetype length = text.size();
    // Position `length` stands for the NUL that ends the text; a NUL inside it only separates.
    auto at = [&](qsizetype i) -> char16_t {
        return i < length ? text.at(i).unicode() : u'\0';
    };

    int count = 0;
    qsizetype tail = 0;
    char16_t quote = 0;
    bool endOfText = false;
    do {
        while (tail < length && whitespaceSet.contains(at(tail)))
            ++tail;
        const qsizetype head = tail;
        for (;;) {
            // Quotes matter only if the caller lists them as separators; otherwise the scan runs
            // over them like any character. Once one is open, other separators are passed until
            // the same quote returns. With | and " as separators, "a|b"|c gives "a|b", its quotes
            // kept, and then c.
            while (tail < length && ((quote != 0 && at(tail) != quote && at(tail) != u'\0') ||
                                     !separatorSet.contains(at(tail))))
                ++tail;
            const char16_t c = at(tail);
            if (tail < length && (c == u'"' || c == u'\'')) {
                if (quote == 0)
                    quote = c;
                else if (quote == c)
                    quote = 0;
                ++tail;
            } else {
                break;
            }
        }
        // Noted before the step past the separator. A text that ends in a separator therefore goes
        // round once more, finds an empty field and stops.
        endOfText = tail >= length;
        if (tail != head && at(head) != u'\0') {
            list->append(text.mid(head, tail - head));
            ++count;
        }
        ++tail;
    } while (!endOfText);
    return count;
}

// The index starts at 0 and counts filled fields only: index 1 of "a||b" is "b". An index outside
// the list gives an empty string, and a delimiter above 255 never splits.
QString GetToken(const QString &text, int index, QChar delimiter)
{
    QString item;
    QStringList items;
    ExtractTokens(QString(delimiter), QString(), text, &items);
    if (index >= 0 && index < items.size())
        item = items.at(index);
    return trimBlanks(item);
}

QString StripSeparators(const QString &value, const QString &defaultValue)
{
    QString stripped;
    stripped.reserve(value.size());
    for (QChar c : value) {
        if (c != u'&' && c != u'|' && c != u'^')
            stripped += c;
    }
    // The default replaces a value that was empty or held nothing but the three removed
    // characters. A value of blanks is kept.
    return stripped.isEmpty() ? defaultValue : stripped;
}

// A match replaces the whole text by the province name, so anything after the province is lost:
// "서울 강남구" becomes "서울특별시" unless the mode is "1". A text without a match comes back as it was,
// untrimmed.
QString NormalizeRegion(const QString &text, const QString &mode)
{
    if (trimBlanks(text).isEmpty())
        return {};
    const RegionMatch match = matchRegion(text, mode);
    return match.index >= 0 ? match.name : text;
}

// The number after the bar is the row in kRegions: "서울 강남구" gives "서울특별시|0". No match keeps the
// text and adds -1, while a blank text gives an empty string without a bar.
QString RegionWithIndex(const QString &text, const QString &mode)
{
    if (trimBlanks(text).isEmpty())
        return {};
    const RegionMatch match = matchRegion(text, mode);
    if (match.index < 0)
        return text + u"|-1";
    return match.name + u'|' + QString::number(match.index);
}

QString NumText(const QString &text, const QString &defaultValue)
{
    const QString clean = cleanNumber(text);
    return clean.isEmpty() ? defaultValue : clean;
}

QString IntText(const QString &text, const QString &defaultValue)
{
    QString clean = cleanNumber(text);
    const qsizetype point = clean.indexOf(u'.');
    if (point >= 0)
        clean.truncate(point);
    clean = trimBlanks(clean);
    QString result;
    if (!clean.isEmpty() && clean.front() == u'-')
        result += u'-';
    for (QChar c : clean) {
        if (isDigit(c))
            result += c;
    }
    if (result == u"-")
        result.clear();
    return result.isEmpty() ? defaultValue : result;
}

// Text without a usable number reads as 0. What remains to fail is a whole number beyond 64 bits,
// and that throws.
qint64 ToInt64Def(const QString &text)
{
    const QString digits = IntText(text, QStringLiteral("0"));
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    if (!ok)
        throw DeskError(QStringLiteral("'%1' is not a valid integer value").arg(digits));
    return value;
}

// Surplus decimals are cut, not rounded: "1.239" with 2 decimals is read as 1.23. A negative count
// of decimals works like 0.
double ToFloatDec(const QString &text, int decimals)
{
    QString number = NumText(text, QStringLiteral("0"));
    const qsizetype point = number.indexOf(u'.');
    if (point >= 0)
        number.truncate(point + 1 + std::max(decimals, 0));
    // The cleaning leaves only ASCII digits, one point and a leading minus, so the Latin-1 form is exact.
    // from_chars reads "." as the point whatever locale the process runs under.
    const QByteArray latin = number.toLatin1();
    double value = 0.0;
    const auto [end, error] = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too small to be represented is simply zero; too large is the caller's error.
        const QString whole = number.left(point >= 0 ? point : number.size());
        // from_chars reports too large and too small with the same error and leaves the value
        // unset. A nonzero digit before the point tells that the number was too large.
        bool nonZeroWhole = false;
        for (QChar c : whole)
            nonZeroWhole = nonZeroWhole || (isDigit(c) && c != u'0');
        if (!nonZeroWhole)
            return number.startsWith(u'-') ? -0.0 : 0.0;
    }
    if (error != std::errc() || end != latin.constData() + latin.size())
        throw DeskError(QStringLiteral("'%1' is not a valid floating point value").arg(number));
    return value;
}

QString DateTimeText(const QDateTime &moment, const QString &style)
{
    return moment.toString(style.isEmpty() ? QStringLiteral("yyyyMMddHHmmss")
                                           : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString DateText(const QDateTime &moment, const QString &style)
{
    return moment.toString(style.isEmpty() ? QStringLiteral("yyyyMMdd") : QStringLiteral("yyyy-MM-dd"));
}

// Gives the four version parts joined by points, or an empty string when no version could be read.
QString FileVersionText(const QString &path)
{
    const auto version = readFileVersion(path.toStdString());
    if (!version)
        return {};
    return QString::asprintf("%d.%d.%d.%d", int((*version)[0]), int((*version)[1]), int((*version)[2]),
                             int((*version)[3]));
}

// Letters, digits and a few marks pass unchanged, and everything else goes out as percent-coded
// UTF-8: "가 1" becomes "%EA%B0%80+1".
QString UrlEncodeText(const QString &text)
{
    QString out;
    out.reserve(text.size() * 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
            QStringView(u"!$'()*-.@_").contains(QChar(c))) {
            out += QChar(c);
        } else if (c == u' ') {
            out += u'+';
        } else if (c < 128) {
            // A typed plus sign comes through here as %2B, which keeps it apart from the plus that
            // stands for a blank.
            appendPercent(out, c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // A character outside the basic plane is sent as its one four-byte UTF-8 sequence; its two
            // halves on their own would reach the service as two replacement characters.
            appendUtf8Percent(out, QChar::surrogateToUcs4(c, text.at(i + 1).unicode()));
            // The low half was encoded together with the high one, so the loop must step over it.
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // Half a surrogate pair has no UTF-8 form, so the replacement character goes out as
            // %EF%BF%BD.
            appendUtf8Percent(out, 0xFFFD);
        } else {
            appendUtf8Percent(out, c);
        }
    }
    return out;
}

double PlaneDistance(double x1, double y1, double x2, double y2)
{
    const double dx = x1 - x2;
    const double dy = y1 - y2;
    const double distance = std::sqrt(dx * dx + dy * dy);
    // A NaN input or squares that overflow give 0, so a result of 0 does not prove that the points
    // coincide.
    return std::isfinite(distance) ? distance : 0.0;
}

// Any code outside 1 to 5, the empty one included, reads as the registered state.
QString StatusName(const QString &code)
{
    if (code == u"1")
        return QStringLiteral("배달지시");
    if (code == u"2")
        return QStringLiteral("기사배정");
    if (code == u"3")
        return QStringLiteral("상품픽업");
    if (code == u"4")
        return QStringLiteral("결제진행");
    if (code == u"5")
        return QStringLiteral("배달완료");
    return QStringLiteral("배달등록");
}

// Every code other than 02 and 03, also an empty one, counts as cash.
QString PaymentName(const QString &code)
{
    if (code == u"02")
        return QStringLiteral("현장카드");
    if (code == u"03")
        return QStringLiteral("선결제");
    return QStringLiteral("현금결제");
}
