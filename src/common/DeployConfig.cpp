#include "DeployConfig.h"

#include "DeskError.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

DeployConfig &currentConfig()
{
    static DeployConfig config;
    return config;
}

int portValue(const IniFile &ini, const QString &section, const QString &key, int fallback)
{
    bool ok = false;
    const int port = ini.value(section, key).toInt(&ok);
    return ok && port > 0 && port < 65536 ? port : fallback;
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
    c.orderPort = portValue(ini, u"order"_qs, u"port"_qs, 80);
    c.orderTlsPort = portValue(ini, u"order"_qs, u"tls_port"_qs, 443);
    c.requestKeyAddend = ini.value(u"order"_qs, u"request_key_addend"_qs).toLongLong();
    c.codecPassword = ini.value(u"codec"_qs, u"password"_qs);
    c.jusoServer = ini.value(u"juso"_qs, u"server"_qs);
    c.jusoApiKey = ini.value(u"juso"_qs, u"key"_qs);
    c.geocodeServer = ini.value(u"geocode"_qs, u"server"_qs);
    c.daumMapKey = ini.value(u"geocode"_qs, u"key"_qs);
    c.safeNumberServer = ini.value(u"safenumber"_qs, u"server"_qs);
    c.safeNumberPort = portValue(ini, u"safenumber"_qs, u"port"_qs, 8088);
    c.updateControlUrl = ini.value(u"update"_qs, u"control_url"_qs);
    c.updatePublicKey = ini.value(u"update"_qs, u"public_key"_qs);
    const QString ca = ini.value(u"tls"_qs, u"ca_file"_qs);
    if (!ca.isEmpty())
        c.tlsCaFile = QDir(QFileInfo(fullPath).absolutePath()).absoluteFilePath(ca);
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
