#pragma once

#include <QByteArray>
#include <QString>

// Qt texts through the system's ANSI code page (see AnsiCodePage.h).
QByteArray toAnsi(const QString &text);
QString fromAnsi(const QByteArray &bytes);
// Text converted to the ANSI code page and back, as the Windows text routines do it.
QString ansiRoundTrip(const QString &text);
