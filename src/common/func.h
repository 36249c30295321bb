#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The shared text, number, date and code-table helpers of every window. None keeps state.

// Blanks and control characters (up to U+0020) at both ends go, nothing else: a full-width space or a
// no-break space typed into a field is text, as the services have always received it.
QString trimBlanks(const QString &text);

// Record splitting. Both sets hold characters 0 to 255; the list is appended to, not cleared.
int ExtractTokens(const QString &separators, const QString &whitespace, const QString &text,
                  QStringList *list);
QString GetToken(const QString &text, int index, QChar delimiter);
QString StripSeparators(const QString &value, const QString &defaultValue = QStringLiteral(" "));

// Region names, matched against the table of the 17 provinces.
struct Region
{
    const char16_t *shortName;
    const char16_t *fullName;
};
extern const Region kRegions[17];
QString NormalizeRegion(const QString &text, const QString &mode);
QString RegionWithIndex(const QString &text, const QString &mode);

// Numbers. ToInt64Def and ToFloatDec throw DeskError on a number out of range.
QString NumText(const QString &text, const QString &defaultValue);
QString IntText(const QString &text, const QString &defaultValue);
qint64 ToInt64Def(const QString &text);
double ToFloatDec(const QString &text, int decimals);

// Dates: an empty style gives the compact form, any other the dashed one.
QString DateTimeText(const QDateTime &moment, const QString &style);
QString DateText(const QDateTime &moment, const QString &style);

QString FileVersionText(const QString &path);
QString UrlEncodeText(const QString &text);
double PlaneDistance(double x1, double y1, double x2, double y2);
QString StatusName(const QString &code);
QString PaymentName(const QString &code);
