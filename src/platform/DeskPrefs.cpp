/*
 * Keeps name=value preferences in one small file without a cache: lookups and writes alike parse
 * it anew through readEntries. flag and setFlag are thin layers over value and setValue. A write
 * changes the parsed entries in memory and then writes them all out again.
 */
#include "DeskPrefs.h"

#include "AppPaths.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QSaveFile>

namespace {

// A preferences file is a few lines; anything larger is not ours and reads as the defaults.
constexpr qint64 kMaxBytes = 64 * 1024;

using Entries = QList<QPair<QString, QString>>;

Entries readEntries()
{
    Entries entries;
    QFile file(DeskPrefs::path());
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBytes)
        return entries;
    const QString text = QString::fromUtf8(file.read(kMaxBytes));
    for (const QStringView line : QStringView(text).split(u'\n')) {
        // The first "=" splits the line, so "a=b=c" gives the name "a" and the value "b=c"; a line
        // without one, or starting with one, is skipped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString name = line.left(eq).trimmed().toString();
        if (name.isEmpty() || name.startsWith(u'#'))
            continue;
        entries.append({name, line.mid(eq + 1).trimmed().toString()});
    }
    return entries;
}

} // namespace

namespace DeskPrefs {

QString path()
{
    return QDir(AppPaths::programDir()).filePath(QString::fromLatin1(kFileName));
}

QString value(const QString &name, const QString &fallback)
{
    const Entries entries = readEntries();
    // Searched from the end so that the last duplicate wins: "a=1" followed by "a=2" gives "2".
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->first == name)
            return it->second;
    }
    return fallback;
}

bool flag(const QString &name, bool fallback)
{
    // A missing name reads as empty text, which matches neither test below and so ends at the
    // fallback, as "yes" does.
    const QString text = value(name);
    if (text == u"1" || text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text == u"0" || text.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    return fallback;
}

bool setValue(const QString &name, const QString &value)
{
    Entries entries = readEntries();
    bool replaced = false;
    for (auto &entry : entries) {
        if (entry.first == name) {
            entry.second = value;
            replaced = true;
        }
    }
    if (!replaced)
        entries.append({name, value});
    QByteArray text;
    // Line breaks are taken out of the value, since one would split the entry into two lines on
    // the next read.
    for (const auto &[key, stored] : entries)
        text += key.toUtf8() + '=' + QString(stored).remove(u'\n').remove(u'\r').toUtf8() + '\n';
    // Written whole under another name and moved over the old file: a crash leaves the old file or the
    // new one, never half of one.
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    return file.commit();
}

bool setFlag(const QString &name, bool on)
{
    return setValue(name, on ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace DeskPrefs
