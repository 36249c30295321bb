#include "Telephone.h"

QString telephoneDigits(QStringView text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return digits;
}

bool sameTelephone(QStringView a, QStringView b)
{
    const QString digits = telephoneDigits(a);
    return !digits.isEmpty() && digits == telephoneDigits(b);
}

QString telephoneText(QStringView digits)
{
    const auto join = [&digits](qsizetype first, qsizetype second) {
        QString text;
        text.reserve(digits.size() + 2);
        text.append(digits.left(first)).append(QLatin1Char('-'));
        text.append(digits.mid(first, second)).append(QLatin1Char('-'));
        return text.append(digits.mid(first + second));
    };
    const qsizetype n = digits.size();
    if (telephoneDigits(digits).size() != n)
        return digits.toString();
    if (n == 8 && !digits.startsWith(u'0'))
        return digits.left(4).toString().append(QLatin1Char('-')).append(digits.mid(4)); // 1588-1234
    if (digits.startsWith(u"02") && (n == 9 || n == 10))
        return join(2, n - 6);
    // Safe and personal numbers (050X, 070 …) of twelve digits, and the four-digit mobile prefixes.
    if (digits.startsWith(u"050") && (n == 11 || n == 12))
        return join(4, n - 8);
    if (digits.startsWith(u'0') && (n == 10 || n == 11))
        return join(3, n - 7);
    return digits.toString();
}
