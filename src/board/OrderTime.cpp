#include "OrderTime.h"

namespace {

// One unit of the text: a UTF-16 unit or a UTF-8 byte. Digits and separators are ASCII, and neither
// encoding uses ASCII values inside a longer character, so both texts read alike; the Korean words are
// matched in the text's own encoding.
char16_t unitAt(QStringView text, qsizetype pos)
{
    return text[pos].unicode();
}

char16_t unitAt(QByteArrayView text, qsizetype pos)
{
    return static_cast<unsigned char>(text[pos]);
}

// A word of the clock in both encodings.
struct Word
{
    QStringView utf16;
    QByteArrayView utf8;
};

bool readWord(QStringView text, qsizetype &pos, const Word &word)
{
    if (!text.sliced(pos).startsWith(word.utf16))
        return false;
    pos += word.utf16.size();
    return true;
}

bool readWord(QByteArrayView text, qsizetype &pos, const Word &word)
{
    if (!text.sliced(pos).startsWith(word.utf8))
        return false;
    pos += word.utf8.size();
    return true;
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

enum class HalfDay { None, Morning, Afternoon };

// The half-day words of the Korean and the English clock settings.
template <typename Text> HalfDay readHalfDay(Text text, qsizetype &pos)
{
    static const Word morning[] = {{u"오전", "오전"}, {u"AM", "AM"}, {u"am", "am"}};
    static const Word afternoon[] = {{u"오후", "오후"}, {u"PM", "PM"}, {u"pm", "pm"}};
    for (const Word &w : morning) {
        if (readWord(text, pos, w))
            return HalfDay::Morning;
    }
    for (const Word &w : afternoon) {
        if (readWord(text, pos, w))
            return HalfDay::Afternoon;
    }
    return HalfDay::None;
}

// The board runs this for every row, so it reads the digits itself instead of going through a format
// parser. The date is "YYYY-MM-DD" or "YYYY/MM/DD"; the time "H:NN", "H:NN:SS" or "H:NN:SS.fff" (up to
// nine digits of fraction, as database servers write them), on the 24-hour clock or on the 12-hour
// clock with "오전"/"오후" or "AM"/"PM" before or after it, as Windows writes a date-time with the
// desk's regional settings.
template <typename Text> std::optional<OrderMoment> readMoment(Text text)
{
    qsizetype pos = 0;
    int year, month, day, hour = 0, minute = 0, second = 0, millisecond = 0;
    if (!readNumber(text, pos, 4, 4, year))
        return std::nullopt;
    const char16_t separator = pos < text.size() ? unitAt(text, pos) : u'\0';
    if ((separator != u'-' && separator != u'/') || !readChar(text, pos, separator) ||
        !readNumber(text, pos, 1, 2, month) || !readChar(text, pos, separator) ||
        !readNumber(text, pos, 1, 2, day))
        return std::nullopt;
    if (pos != text.size()) {
        if (!readChar(text, pos, u' '))
            return std::nullopt;
        // Most times begin with their hour; only another one may begin with the half of the day.
        const bool digitNext = pos < text.size() && unitAt(text, pos) >= u'0' && unitAt(text, pos) <= u'9';
        HalfDay half = digitNext ? HalfDay::None : readHalfDay(text, pos);
        if (half != HalfDay::None && !readChar(text, pos, u' '))
            return std::nullopt;
        if (!readNumber(text, pos, 1, 2, hour) || !readChar(text, pos, u':') ||
            !readNumber(text, pos, 1, 2, minute))
            return std::nullopt;
        if (readChar(text, pos, u':')) {
            if (!readNumber(text, pos, 1, 2, second))
                return std::nullopt;
            if (readChar(text, pos, u'.')) {
                int fraction = 0;
                const qsizetype start = pos;
                if (!readNumber(text, pos, 1, 9, fraction))
                    return std::nullopt;
                // Milliseconds are the first three digits of the fraction.
                for (qsizetype digits = pos - start; digits > 3; --digits)
                    fraction /= 10;
                for (qsizetype digits = pos - start; digits < 3; ++digits)
                    fraction *= 10;
                millisecond = fraction;
            }
        }
        if (half == HalfDay::None && readChar(text, pos, u' ')) {
            half = readHalfDay(text, pos);
            if (half == HalfDay::None)
                return std::nullopt;
        }
        if (pos != text.size())
            return std::nullopt;
        if (half != HalfDay::None) {
            // The 12-hour clock runs 12, 1, ... 11; 0 is taken as written.
            if (hour > 12)
                return std::nullopt;
            if (hour == 12)
                hour = 0;
            if (half == HalfDay::Afternoon)
                hour += 12;
        }
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millisecond);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return OrderMoment{date, time};
}

} // namespace

std::optional<OrderMoment> readOrderMoment(QStringView text)
{
    return readMoment(text);
}

std::optional<OrderMoment> readOrderMoment(QByteArrayView utf8)
{
    return readMoment(utf8);
}
