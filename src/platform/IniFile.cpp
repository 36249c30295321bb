/*
 * Holds the settings as an ordered list of sections, each with its ordered entries. load fills
 * that list from the file, value and contains search it through find, and setValue changes it in
 * memory only. Nothing reaches the disk until save writes the list out, and another load before
 * that drops the changes.
 */
#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

bool IniFile::exists() const
{
    return QFileInfo::exists(m_path);
}

bool IniFile::load()
{
    // Cleared first, so a missing, unreadable or oversized file leaves no sections from an earlier
    // load.
    m_sections.clear();
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Settings files are small; a huge one is not ours, and reading stops well before memory runs out.
    constexpr qint64 kMaxSize = 1 << 20;
    if (file.size() > kMaxSize)
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    Section *current = nullptr;
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Trimming also removes the "\r" that save puts before each "\n".
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed().toString();
            current = nullptr;
            // A repeated header continues the earlier section, so the entries under "[Net]" and
            // "[net]" end up together.
            for (Section &s : m_sections)
                if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                    current = &s;
            if (!current) {
                m_sections.append({name, {}});
                // append may move the sections in memory, so the pointer is taken only after it.
                current = &m_sections.last();
            }
            continue;
        }
        // Entries before the first header have no section to go to and are skipped, as are lines
        // with no "=" or nothing before it.
        const qsizetype eq = line.indexOf(u'=');
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toString();
        const QString value = line.mid(eq + 1).trimmed().toString();
        bool replaced = false;
        for (Entry &e : current->entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0) {
                replaced = true; // the first occurrence counts, as with the Windows routines
                break;
            }
        if (!replaced)
            current->entries.append({key, value});
    }
    return true;
}

// The returned pointer leads into m_sections and holds only until load or setValue changes the
// lists.
const IniFile::Entry *IniFile::find(const QString &section, const QString &key) const
{
    for (const Section &s : m_sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        for (const Entry &e : s.entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0)
                return &e;
    }
    return nullptr;
}

QString IniFile::value(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Entry *e = find(section, key);
    return e ? e->value : defaultValue;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    // Also true for a key with an empty value, which value() cannot tell from a missing key when
    // the default is empty.
    return find(section, key) != nullptr;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    for (Section &s : m_sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        for (Entry &e : s.entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0) {
                e.value = value;
                return;
            }
        s.entries.append({key, value});
        return;
    }
    m_sections.append({section, {{key, value}}});
}

bool IniFile::save() const
{
    QByteArray out;
    for (const Section &s : m_sections) {
        out += '[' + s.name.toUtf8() + "]\r\n";
        for (const Entry &e : s.entries)
            out += e.key.toUtf8() + '=' + e.value.toUtf8() + "\r\n";
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile's commit does not see a failure of its own last flush (a full disk), so flush first.
    if (file.write(out) != out.size() || !file.flush())
        return false;
    // Only the commit replaces the old file; after the early returns above, QSaveFile discards its
    // temporary file instead.
    return file.commit();
}
