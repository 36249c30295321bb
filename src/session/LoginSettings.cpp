/*
 * Moves the sign-in values between their callers and an INI file, encrypted on the way in and
 * decrypted on the way out. Reading and writing each load the file and build a codec afresh, so
 * nothing is cached between calls.
 */
#include "LoginSettings.h"

#include "Codec.h"
#include "common/DeskError.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"

#include <QDir>

namespace {
const QString kNetwork = QStringLiteral("NETWORK");
const QString kUser = QStringLiteral("USER");
} // namespace

QString LoginSettings::fileName()
{
    return QStringLiteral("desk_agent.ini");
}

QString LoginSettings::filePath()
{
    return QDir(AppPaths::programDir()).filePath(fileName());
}

QString LoginSettings::readAgentId()
{
    IniFile ini(filePath());
    if (!ini.load())
        return {};
    const QString stored = ini.value(kUser, QStringLiteral("ID"));
    if (stored.isEmpty())
        return {};
    return Codec::fromDeployment().decryptText(stored).value_or(QString());
}

bool LoginSettings::write(const QString &agentId, const QString &managerHost, const QString &managerPort)
{
    IniFile ini(filePath());
    // Giving up here, before a value is set, keeps a file that could not be read from being saved
    // over.
    if (!ini.load())
        return false;

    QString id;
    QString host;
    QString port;
    try {
        const Codec codec = Codec::fromDeployment();
        id = codec.encryptText(agentId);
        host = codec.encryptText(managerHost);
        port = codec.encryptText(managerPort);
    } catch (const DeskError &) {
        // If the port fails, the host stays filled; the failing value itself was never assigned.
        id.clear();
    }

    ini.setValue(kNetwork, QStringLiteral("IP"), host);
    ini.setValue(kNetwork, QStringLiteral("PORT"), port);
    ini.setValue(kUser, QStringLiteral("ID"), id);
    return ini.save();
}
