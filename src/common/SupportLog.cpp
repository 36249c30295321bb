#include "SupportLog.h"

#include "ErrorReport.h"
#include "platform/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <exception>

namespace {
QMutex g_mutex;
} // namespace

QString SupportLog::fileName()
{
    return QDir(AppPaths::programDir()).filePath(QStringLiteral("desk_agent.support.log"));
}

QString SupportLog::scrub(const QString &text)
{
    static const QRegularExpression quoted(QStringLiteral(R"('[^']*'|"[^"]*")"));
    static const QRegularExpression digits(QStringLiteral(R"(\d{4,})"));
    QString out = text;
    out.replace(quoted, QStringLiteral("'…'"));
    // "010-1234-5678" becomes "010-#-#"; runs of up to three digits stay.
    out.replace(digits, QStringLiteral("#"));
    // One line per failure, whatever the text held.
    out.replace(u'\n', u' ').replace(u'\r', u' ');
    // Cut last, since an earlier cut could part a quote from its partner and leave the quoted text
    // unmatched.
    return out.left(300);
}

void SupportLog::write(const char *where, const QString &what)
{
    const QByteArray line =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + u' ' +
         QLatin1String(where) + QStringLiteral(": ") + scrub(what) + u'\n')
            .toUtf8();
    const QMutexLocker lock(&g_mutex);
    const QString path = fileName();
    if (QFileInfo(path).size() + line.size() > kMaxBytes) {
        const QString old = path + QStringLiteral(".1");
        // QFile::rename does not overwrite, so the older log must go first.
        QFile::remove(old);
        QFile::rename(path, old);
    }
    QFile file(path);
    // A log that cannot be written must never become a failure of its own.
    if (file.open(QIODevice::Append | QIODevice::WriteOnly))
        file.write(line);
}

void swallowError(const char *where)
{
    SupportLog::write(where, ErrorReport::textOf(std::current_exception()));
}
