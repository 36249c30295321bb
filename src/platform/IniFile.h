#pragma once

#include <QList>
#include <QString>

// An INI file read and written as the Windows profile routines do: [section] headers, key=value lines,
// names compared without regard to case, values taken as they stand after the "=" (trimmed).
// Saving writes a temporary file and renames it over the old one, so a crash never leaves it broken.
class IniFile
{
public:
    explicit IniFile(QString path);

    // Reads the file; false when it exists but cannot be read. A missing file reads as empty.
    bool load();
    bool save() const;
    bool exists() const;

    QString value(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    bool contains(const QString &section, const QString &key) const;
    void setValue(const QString &section, const QString &key, const QString &value);
    const QString &path() const { return m_path; }

private:
    struct Entry
    {
        QString key;
        QString value;
    };
    struct Section
    {
        QString name;
        QList<Entry> entries;
    };
    const Entry *find(const QString &section, const QString &key) const;

    QString m_path;
    QList<Section> m_sections;
};
