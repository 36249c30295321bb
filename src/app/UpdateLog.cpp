#include "UpdateLog.h"

#include "platform/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {
// The log is for the support desk; past this size it starts afresh.
constexpr qint64 kMaxLogSize = 1024 * 1024;
} // namespace

QString UpdateLog::path()
{
    return QDir(AppPaths::programDir()).filePath(QStringLiteral("WUPDATE.LOG"));
}

void UpdateLog::line(const QString &text)
{
    QFile file(path());
    if (file.size() > kMaxLogSize)
        file.remove();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString stamped = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                            u' ' + text + u'\n';
    file.write(stamped.toUtf8());
}
