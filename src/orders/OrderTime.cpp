#include "OrderTime.h"

namespace {

// One unit of the text: a UTF-16 unit or a UTF-8 byte. Only ASCII is ever matched, and neither encoding
// uses ASCII values inside a longer character, so both texts read alike.
char16_t unitAt(QStringView text, qsizetype pos)
{
    return text[pos].unicode();
}

char16_t unitAt(QByteArrayView text, qsizetype pos)
{
    return static_cast<unsigned char>(text[pos]);
}

// Reads minDigits to maxDigits ASCII digits at pos.
template <typename Text> bool readNumber(Text text, qsizetype &pos, int minDigits, int maxDigits, int &value)
{
    value = 0;
    int digits = 0;
    while (pos < text.size() && digits < maxDigits && unitAt(text, pos) >= u'0' &&
           unitAt(text, pos) <= u'9') {
        value = value * 10 + (unitAt(text, pos) - u'0');
        ++pos;
        ++digits;
    }
    return digits >= minDigits;
}

template <typename Text> bool readChar(Text text, qsizetype &pos, char16_t c)
{
    if (pos >= text.size() || unitAt(text, pos) != c)
        return false;
    ++pos;
    return true;
}

// The board runs this for every row, so it reads the digits itself instead of going through a format
// parser.
template <typename Text> std::optional<OrderMoment> readMoment(Text text)
{
    qsizetype pos = 0;
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!readNumber(text, pos, 4, 4, year) || !readChar(text, pos, u'-') ||
        !readNumber(text, pos, 1, 2, month) || !readChar(text, pos, u'-') ||
        !readNumber(text, pos, 1, 2, day))
        return std::nullopt;
    if (pos != text.size()) {
        if (!readChar(text, pos, u' ') || !readNumber(text, pos, 1, 2, hour) || !readChar(text, pos, u':') ||
            !readNumber(text, pos, 1, 2, minute))
            return std::nullopt;
        if (readChar(text, pos, u':') && !readNumber(text, pos, 1, 2, second))
            return std::nullopt;
        if (pos != text.size())
            return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return OrderMoment{date, time};
}

} // namespace

std::optional<OrderMoment> ReadOrderMoment(QStringView text)
{
    return readMoment(text);
}

std::optional<OrderMoment> ReadOrderMoment(QByteArrayView utf8)
{
    return readMoment(utf8);
}
