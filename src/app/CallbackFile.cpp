/*
 * Turns the callback list into sealed bytes and back, and moves those bytes to and from the disk.
 * Saving goes from entries to compact JSON, through SealedFile::seal, into a file that takes the
 * old one's place on commit; loading runs the same path backwards and checks each row. No state is
 * kept between calls, so load and save build a codec from the password each time. encode and
 * decode report failure as an empty optional, which load and save turn into a support-log line.
 */
#include "CallbackFile.h"

#include "common/SupportLog.h"
#include "common/Telephone.h"
#include "platform/AppPaths.h"
#include "session/Codec.h"
#include "session/SealedFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const QByteArray kMagic = QByteArrayLiteral("desk_agent callbacks ");

} // namespace

QString CallbackFile::fileName()
{
    return QStringLiteral("desk_agent.callbacks");
}

QString CallbackFile::filePath()
{
    return QDir(AppPaths::programDir()).filePath(fileName());
}

std::optional<QByteArray> CallbackFile::encode(const std::vector<CallbackList::Entry> &entries,
                                               const Codec &codec)
{
    // The key names and the date format must match what decode reads, or the list is refused at
    // the next load. Qt::ISODate carries whole seconds, so a try at 10:15:30.480 comes back as
    // 10:15:30.
    QJsonArray rows;
    for (const CallbackList::Entry &entry : entries)
        rows.append(QJsonObject{{QLatin1String("number"), entry.digits},
                                {QLatin1String("last_try"), entry.lastTry.toString(Qt::ISODate)},
                                {QLatin1String("tries"), entry.tries}});
    QByteArray content =
        QJsonDocument(QJsonObject{{QLatin1String("version"), kVersion}, {QLatin1String("rows"), rows}})
            .toJson(QJsonDocument::Compact);
    std::optional<QByteArray> sealed = SealedFile::seal(kMagic, kVersion, content, codec);
    SealedFile::wipe(content);
    return sealed;
}

std::optional<std::vector<CallbackList::Entry>> CallbackFile::decode(const QByteArray &bytes,
                                                                     const Codec &codec)
{
    SealedFile::Opened opened = SealedFile::open(kMagic, kVersion, bytes, codec);
    if (opened.state != SealedFile::State::Opened)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(opened.content);
    // The document holds its own data by now, so the plain bytes can go before the early returns
    // below.
    SealedFile::wipe(opened.content);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue rows = document.object().value(QLatin1String("rows"));
    // A list over the limit is refused whole, not cut to size.
    if (!rows.isArray() || rows.toArray().size() > CallbackList::kMaxRows)
        return std::nullopt;
    std::vector<CallbackList::Entry> entries;
    for (const QJsonValue &value : rows.toArray()) {
        // A value that is not an object becomes an empty row here and then fails on its missing
        // number.
        const QJsonObject row = value.toObject();
        CallbackList::Entry entry{
            row.value(QLatin1String("number")).toString(),
            QDateTime::fromString(row.value(QLatin1String("last_try")).toString(), Qt::ISODate),
            row.value(QLatin1String("tries")).toInt()};
        // The number must already be in the form telephoneDigits gives. A missing or non-numeric
        // "tries" reads as 0 and fails as well. One bad row refuses the whole list.
        if (entry.digits.isEmpty() || telephoneDigits(entry.digits) != entry.digits ||
            !entry.lastTry.isValid() || entry.tries < 1)
            return std::nullopt;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<CallbackList::Entry> CallbackFile::load(const QString &path, const QString &password)
{
    QFile file(path);
    // Stays null when a list was read. The reasons are fixed texts, so nothing from a row reaches
    // the log.
    const char *why = nullptr;
    std::vector<CallbackList::Entry> entries;
    if (!file.exists()) {
        why = "no callback list was kept; started empty";
    } else if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBytes) {
        why = "the kept callback list cannot be read; started empty";
    } else {
        QByteArray bytes = file.readAll();
        const Codec codec(password);
        std::optional<std::vector<CallbackList::Entry>> read = decode(bytes, codec);
        SealedFile::wipe(bytes);
        if (read)
            entries = std::move(*read);
        else
            why = "the kept callback list is damaged, not ours or of another password; started empty";
    }
    if (why)
        SupportLog::write("CallbackFile::load", QString::fromLatin1(why));
    return entries;
}

bool CallbackFile::save(const QString &path, const std::vector<CallbackList::Entry> &entries,
                        const QString &password)
{
    const Codec codec(password);
    // Sealed before the target is opened, so a failure here leaves the earlier file as it was.
    const std::optional<QByteArray> bytes = encode(entries, codec);
    if (!bytes) {
        SupportLog::write("CallbackFile::save",
                          QStringLiteral("the callback list cannot be encrypted; not kept"));
        return false;
    }
    QSaveFile file(path);
    // The tests run in order: a short write skips commit, and QSaveFile then drops its temporary
    // file without touching the earlier list.
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
        SupportLog::write("CallbackFile::save",
                          QStringLiteral("the callback list cannot be written: %1").arg(file.errorString()));
        return false;
    }
    return true;
}
