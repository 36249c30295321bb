/*
 * Converts between Qt strings and ANSI code page bytes by wrapping the buffers in views for
 * toAnsiBytes and fromAnsiBytes.
 */
#include "AnsiText.h"
#include "AnsiCodePage.h"

QByteArray toAnsi(const QString &text)
{
    // The length is passed explicitly, so an embedded NUL does not end the view early.
    const std::string bytes = toAnsiBytes(std::u16string_view(
        reinterpret_cast<const char16_t *>(text.utf16()), static_cast<size_t>(text.size())));
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString fromAnsi(const QByteArray &bytes)
{
    const std::u16string text =
        fromAnsiBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QString ansiRoundTrip(const QString &text)
{
    return fromAnsi(toAnsi(text));
}
