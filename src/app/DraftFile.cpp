/*
 * Carries the agent's unfinished work between memory and one encrypted file. encode gathers the
 * panel, the held orders and the open attempt into one JSON object and seals it; decode opens the
 * bytes, checks them part by part and gives back either everything or a state that says why not.
 * load and save wrap these two with the file handling and the log lines. Nothing is remembered
 * between calls, so callers must see to it that two saves to the same path do not overlap or
 * arrive out of order.
 */
#include "DraftFile.h"

#include "common/SupportLog.h"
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

const QByteArray kMagic = QByteArrayLiteral("desk_agent drafts ");

void wipe(QByteArray &bytes)
{
    SealedFile::wipe(bytes);
}

// The drafts are empty on purpose: what was read before the fault is dropped, so a caller does not
// mistake half the content for all of it.
DraftFile::Loaded failed(DraftFile::State state)
{
    return {state, {}};
}

// JSON object keys are strings, so parameter 7 is stored under "7" and attemptFromJson turns it
// back into a number. The sending time keeps its milliseconds.
QJsonObject attemptJson(const OrderEntry::Attempt &attempt)
{
    QJsonObject params;
    for (const auto &[number, value] : attempt.params)
        params.insert(QString::number(number), value);
    return {{QLatin1String("C"), attempt.key.C},
            {QLatin1String("K"), attempt.key.K},
            {QLatin1String("N"), attempt.key.N},
            {QLatin1String("params"), params},
            {QLatin1String("sent_at"), attempt.sentAt.toString(Qt::ISODateWithMs)},
            {QLatin1String("whole_limit_ms"), attempt.wholeLimitMs}};
}

// Reads what attemptJson writes and fills no gaps: a missing or mistyped field gives no value, and
// decode then calls the whole file Broken.
std::optional<OrderEntry::Attempt> attemptFromJson(const QJsonObject &json)
{
    OrderEntry::Attempt attempt;
    // Pairs each JSON name with the member it fills, so the three parts of the key go through the
    // same type check.
    for (const auto &[name, field] :
         {std::pair{"C", &OrderKey::C}, {"K", &OrderKey::K}, {"N", &OrderKey::N}}) {
        const QJsonValue value = json.value(QLatin1String(name));
        if (!value.isString())
            return std::nullopt;
        attempt.key.*field = value.toString();
    }
    const QJsonValue params = json.value(QLatin1String("params"));
    const QJsonValue sentAt = json.value(QLatin1String("sent_at"));
    const QJsonValue limit = json.value(QLatin1String("whole_limit_ms"));
    // isDouble holds for whole JSON numbers too, so the limit written as an integer passes.
    if (!params.isObject() || !sentAt.isString() || !limit.isDouble())
        return std::nullopt;
    const QJsonObject values = params.toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        bool isNumber = false;
        const int number = it.key().toInt(&isNumber);
        // Keys "1" to "99" pass; "0", "100" or "x" refuse the attempt, as does a value that is not
        // a string.
        if (!isNumber || number < 1 || number > 99 || !it.value().isString())
            return std::nullopt;
        attempt.params[number] = it.value().toString();
    }
    attempt.sentAt = QDateTime::fromString(sentAt.toString(), Qt::ISODateWithMs);
    // A fraction is cut off, so 1500.7 becomes 1500. A limit of 0 passes the check below, -1 does
    // not.
    attempt.wholeLimitMs = qint64(limit.toDouble());
    // Without the moment it was sent, when it is surely over cannot be told.
    if (!attempt.sentAt.isValid() || attempt.wholeLimitMs < 0)
        return std::nullopt;
    return attempt;
}

} // namespace

QString DraftFile::fileName()
{
    return QStringLiteral("desk_agent.drafts");
}

QString DraftFile::filePath()
{
    return QDir(AppPaths::programDir()).filePath(fileName());
}

std::optional<QByteArray> DraftFile::encode(const KeptDrafts &drafts, const Codec &codec)
{
    // The panel and the attempt are left out when unset, while "held" is written even as an empty
    // array. decode relies on this: an absent key means nothing was kept there.
    QJsonObject json{{QLatin1String("version"), kVersion}};
    if (drafts.panel)
        json.insert(QLatin1String("panel"), drafts.panel->toJson());
    QJsonArray held;
    for (const HeldOrder &order : drafts.held)
        held.append(order.toJson());
    json.insert(QLatin1String("held"), held);
    if (drafts.attempt)
        json.insert(QLatin1String("attempt"), attemptJson(*drafts.attempt));
    QByteArray content = QJsonDocument(json).toJson(QJsonDocument::Compact);
    std::optional<QByteArray> sealed = SealedFile::seal(kMagic, kVersion, content, codec);
    wipe(content);
    return sealed;
}

DraftFile::Loaded DraftFile::decode(const QByteArray &bytes, const Codec &codec)
{
    SealedFile::Opened opened = SealedFile::open(kMagic, kVersion, bytes, codec);
    // Only Opened goes on to the content; the other states pass through under this file's own
    // names, so load can log them apart.
    switch (opened.state) {
    case SealedFile::State::Broken:
        return failed(State::Broken);
    case SealedFile::State::Newer:
        return failed(State::Newer);
    case SealedFile::State::DoesNotDecrypt:
        return failed(State::DoesNotDecrypt);
    case SealedFile::State::Opened:
        break;
    }
    const int version = opened.version;
    // Moved, not copied, so that `opened` does not keep a second reference to the plain text that
    // is wiped below.
    QByteArray json = std::move(opened.content);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    wipe(json);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return failed(State::Broken);
    const QJsonObject root = document.object();
    // The version inside the encrypted content must agree with the one SealedFile reported. A
    // missing or non-numeric one reads as 0 and is Broken unless that was 0 too.
    if (root.value(QLatin1String("version")).toInt() != version)
        return failed(State::Broken);
    Loaded loaded{State::Kept, {}};
    // An absent panel is fine. A null, a string or an array is not something encode writes, so it
    // makes the file Broken.
    const QJsonValue panel = root.value(QLatin1String("panel"));
    if (panel.isObject()) {
        loaded.drafts.panel = PanelDraft::fromJson(panel.toObject());
        if (!loaded.drafts.panel)
            return failed(State::Broken);
    } else if (!panel.isUndefined()) {
        return failed(State::Broken);
    }
    const QJsonValue held = root.value(QLatin1String("held"));
    if (!held.isArray() && !held.isUndefined())
        return failed(State::Broken);
    // A missing "held" gives an empty array and the loop does not run. The orders keep their place
    // in the list, and a single unreadable one refuses the file.
    for (const QJsonValue &value : held.toArray()) {
        auto order = value.isObject() ? HeldOrder::fromJson(value.toObject()) : std::nullopt;
        if (!order)
            return failed(State::Broken);
        loaded.drafts.held.push_back(std::move(*order));
    }
    const QJsonValue attempt = root.value(QLatin1String("attempt"));
    if (attempt.isObject()) {
        loaded.drafts.attempt = attemptFromJson(attempt.toObject());
        if (!loaded.drafts.attempt)
            return failed(State::Broken);
    } else if (!attempt.isUndefined()) {
        return failed(State::Broken);
    }
    return loaded;
}

DraftFile::Loaded DraftFile::load(const QString &path, const QString &password)
{
    QFile file(path);
    // Tested before opening, so a desk without the file gets Nothing and no log line instead of
    // Broken.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        SupportLog::write("DraftFile::load", QStringLiteral("the kept orders cannot be read; started empty"));
        return failed(State::Broken);
    }
    // Checked before readAll, so an oversized file is not brought into memory. A file of exactly
    // kMaxBytes still passes.
    if (file.size() > kMaxBytes) {
        SupportLog::write("DraftFile::load",
                          QStringLiteral("the kept orders file is too long; started empty"));
        return failed(State::Broken);
    }
    QByteArray bytes = file.readAll();
    const Codec codec(password);
    Loaded loaded = decode(bytes, codec);
    wipe(bytes);
    // The state goes back to the caller unchanged; the switch only chooses the log line.
    switch (loaded.state) {
    case State::Broken:
        SupportLog::write("DraftFile::load",
                          QStringLiteral("the kept orders file is damaged or not ours; started empty"));
        break;
    case State::DoesNotDecrypt:
        SupportLog::write("DraftFile::load",
                          QStringLiteral("the kept orders do not decrypt with this desk's password; started "
                                         "empty"));
        break;
    case State::Newer:
        SupportLog::write("DraftFile::load",
                          QStringLiteral("the kept orders were written by a newer desk; started empty"));
        break;
    case State::Nothing:
    case State::Kept:
        break;
    }
    return loaded;
}

bool DraftFile::save(const QString &path, const KeptDrafts &drafts, const QString &password,
                     const std::function<void()> &beforeCommit)
{
    // Empty drafts need no codec, so the file can be removed even without a usable password.
    // Having no file to remove counts as success.
    if (drafts.isEmpty()) {
        if (!QFile::exists(path) || QFile::remove(path))
            return true;
        SupportLog::write("DraftFile::save",
                          QStringLiteral("the emptied kept orders file cannot be removed"));
        return false;
    }
    const Codec codec(password);
    std::optional<QByteArray> bytes = encode(drafts, codec);
    if (!bytes) {
        SupportLog::write("DraftFile::save",
                          QStringLiteral("the kept orders cannot be encrypted; not written"));
        return false;
    }
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(*bytes) == bytes->size();
    // Skipped after a failed or short write, so the hook sees complete new content with the old
    // file still in place.
    if (written && beforeCommit)
        beforeCommit();
    // commit does the replacing and can itself fail, so its result decides the answer. After a
    // failed write it is not called, and QSaveFile discards the temporary file.
    if (!written || !file.commit()) {
        SupportLog::write(
            "DraftFile::save",
            QStringLiteral("the kept orders file cannot be written: %1").arg(file.errorString()));
        return false;
    }
    return true;
}
