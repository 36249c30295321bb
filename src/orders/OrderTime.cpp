#include "OrderTime.h"

namespace {

// Reads minDigits to maxDigits ASCII digits at pos.
bool readNumber(QStringView text, qsizetype &pos, int minDigits, int maxDigits, int &value)
{
    value = 0;
    int digits = 0;
    while (pos < text.size() && digits < maxDigits && text[pos] >= u'0' && text[pos] <= u'9') {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
        ++digits;
    }
    return digits >= minDigits;
}

bool readChar(QStringView text, qsizetype &pos, char16_t c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

} // namespace

// The board runs this for every row each minute, so it reads the digits itself instead of going through
// a format parser.
std::optional<OrderMoment> ReadOrderMoment(QStringView text)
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
