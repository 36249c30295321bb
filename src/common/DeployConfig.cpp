#include "DeployConfig.h"

#include "DeskError.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 kMaxCaFileBytes = 4 * 1024 * 1024;

DeployConfig &currentConfig()
{
    static DeployConfig config;
    return config;
}

// A value that is there but cannot be read stops the start with the key's name: read as 0, it would only
// fail later as a refused request, far from its cause. The value itself is never shown.
[[noreturn]] void unreadable(const QString &fullPath, const QString &section, const QString &key,
                             const QString &why)
{
    throw DeskError(QStringLiteral("The deployment settings file %1 has an unusable value: [%2] %3 %4")
                        .arg(fullPath, section, key, why));
}

int portValue(const IniFile &ini, const QString &fullPath, const QString &section, const QString &key,
              int fallback)
{
    const QString text = ini.value(section, key).trimmed();
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port <= 0 || port >= 65536)
        unreadable(fullPath, section, key, QStringLiteral("is not a port number (1 to 65535)."));
    return port;
}

qint64 integerValue(const IniFile &ini, const QString &fullPath, const QString &section, const QString &key)
{
    const QString text = ini.value(section, key).trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        unreadable(fullPath, section, key, QStringLiteral("is not a whole number."));
    return value;
}

} // namespace

DeployConfig DeployConfig::load(const QString &path)
{
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    IniFile ini(fullPath);
    if (!ini.exists() || !ini.load())
        throw DeskError(QStringLiteral("The deployment settings file cannot be read:\n%1").arg(fullPath));

    DeployConfig c;
    c.orderServer = ini.value(u"order"_qs, u"server"_qs);
    c.orderPort = portValue(ini, fullPath, u"order"_qs, u"port"_qs, 80);
    c.orderTlsPort = portValue(ini, fullPath, u"order"_qs, u"tls_port"_qs, 443);
    c.requestKeyAddend = integerValue(ini, fullPath, u"order"_qs, u"request_key_addend"_qs);
    c.codecPassword = ini.value(u"codec"_qs, u"password"_qs);
    c.jusoServer = ini.value(u"juso"_qs, u"server"_qs);
    c.jusoApiKey = ini.value(u"juso"_qs, u"key"_qs);
    c.geocodeServer = ini.value(u"geocode"_qs, u"server"_qs);
    c.daumMapKey = ini.value(u"geocode"_qs, u"key"_qs);
    c.safeNumberServer = ini.value(u"safenumber"_qs, u"server"_qs);
    c.safeNumberPort = portValue(ini, fullPath, u"safenumber"_qs, u"port"_qs, 8088);
    c.updateControlUrl = ini.value(u"update"_qs, u"control_url"_qs);
    c.updatePublicKey = ini.value(u"update"_qs, u"public_key"_qs);
    // "0" is written by deployments that keep the line but switch the calls off.
    if (ini.value(u"call"_qs, u"port"_qs).trimmed() != u"0")
        c.callPort = portValue(ini, fullPath, u"call"_qs, u"port"_qs, 0);
    c.callExtension = ini.value(u"call"_qs, u"extension"_qs).trimmed();
    if (!ini.value(u"alerts"_qs, u"rider_wait_minutes"_qs).trimmed().isEmpty()) {
        const qint64 minutes = integerValue(ini, fullPath, u"alerts"_qs, u"rider_wait_minutes"_qs);
        if (minutes < 1 || minutes > 24 * 60)
            unreadable(fullPath, u"alerts"_qs, u"rider_wait_minutes"_qs,
                       QStringLiteral("is not a number of minutes (1 to 1440)."));
        c.riderWaitMinutes = int(minutes);
    }
    const QString ca = ini.value(u"tls"_qs, u"ca_file"_qs);
    if (!ca.isEmpty()) {
        c.tlsCaFile = QDir(QFileInfo(fullPath).absolutePath()).absoluteFilePath(ca);
        // The certificates themselves are read by the network layer; a file that is missing or holds no
        // PEM certificate at all is refused here, where the key can still be named.
        QFile file(c.tlsCaFile);
        if (!file.open(QIODevice::ReadOnly) ||
            !file.read(kMaxCaFileBytes).contains("-----BEGIN CERTIFICATE-----"))
            unreadable(fullPath, u"tls"_qs, u"ca_file"_qs,
                       QStringLiteral("names no readable PEM certificate file."));
    }
    return c;
}

const DeployConfig &DeployConfig::current()
{
    return currentConfig();
}

void DeployConfig::setCurrent(const DeployConfig &config)
{
    currentConfig() = config;
}
