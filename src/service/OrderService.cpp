/*
 * Turns a command name and its numbered parameters into a request that a TWebPost is ready to
 * send. One fixed table decides path, port choice and usual time-out, and the same table answers
 * whether a command may be repeated. Callers build the parameters first, then pass them to
 * setUpCommand, which fills in the instance but does not send it. No state is kept here between
 * calls.
 */
#include "OrderService.h"

#include "OrderParams.h"
#include "WebPost.h"
#include "common/DeployConfig.h"
#include "common/DeskError.h"
#include "common/func.h"
#include "platform/AppClock.h"

#include <array>

namespace {

// Each entry gives name, path, TLS and time-out in milliseconds. A new entry with Path::Load also
// becomes repeatable through mayGoAgain, so a command that changes anything must not be listed as
// Load.
constexpr std::array kCommands{
    OrderService::Command{"companyload", OrderService::Path::Load, true, 5000},
    OrderService::Command{"shoplist", OrderService::Path::Load, false, 5000},
    OrderService::Command{"ordermasterlist", OrderService::Path::Load, false, 5000},
    OrderService::Command{"ordermasterinfo", OrderService::Path::Load, false, 5000},
    OrderService::Command{"completelist", OrderService::Path::Load, false, 10000},
    OrderService::Command{"ordermasteradd", OrderService::Path::Edit, false, 5000},
    OrderService::Command{"ordermasteredit", OrderService::Path::Edit, false, 5000},
    OrderService::Command{"ordermastercancel", OrderService::Path::Edit, false, 5000},
};

} // namespace

QString OrderService::pathText(Path path)
{
    return path == Path::Edit ? QStringLiteral("/app.delivery/app.vrn/app.vrn.manager.edit.asp")
                              : QStringLiteral("/app.delivery/app.vrn/app.vrn.manager.load.asp");
}

// The reference returned points into the static table, so it stays valid for the whole run.
const OrderService::Command &OrderService::command(const QString &name)
{
    for (const Command &c : kCommands) {
        if (name == QLatin1String(c.name))
            return c;
    }
    throw DeskError(QStringLiteral("Unknown order-service command: %1").arg(name));
}

// Derived from the path rather than a flag of its own: "shoplist" gives true, "ordermasteradd"
// gives false because its path is Edit.
bool OrderService::mayGoAgain(const QString &name)
{
    for (const Command &c : kCommands) {
        if (name == QLatin1String(c.name))
            return c.path == Path::Load && name != u"companyload";
    }
    return false;
}

qint64 OrderService::requestKey()
{
    // The addend is added to the date as a plain number: 20250314 with an addend of 100 gives
    // 20250414.
    return ToInt64Def(DateText(AppClock::now(), QString())) + DeployConfig::current().requestKeyAddend;
}

OrderService::Params OrderService::keyParams(const OrderKey &key)
{
    Params params;
    OrderParams::set(params, OrderMember::CompanyId, key.K);
    OrderParams::set(params, OrderMember::SomNo, key.N);
    OrderParams::set(params, OrderMember::CenterId, key.C);
    return params;
}

OrderService::Params OrderService::wholeBoardParams(const OrderKey &limit)
{
    // The whole-board list takes the order number in the centre's parameter.
    Params params;
    OrderParams::set(params, OrderMember::CompanyId, limit.K);
    // limit.C is not sent.
    OrderParams::set(params, OrderMember::CenterId, limit.N);
    return params;
}

void OrderService::setUpCommand(TWebPost &post, const QString &commandName, const Params &params,
                                std::optional<int> timeOutMs)
{
    // Looked up first, so an unknown name throws before the instance is changed.
    const Command &c = command(commandName);
    const DeployConfig &config = DeployConfig::current();
    post.setServer(config.orderServer);
    post.setAction(pathText(c.path));
    // Port 0 is the client's plain-HTTP 80; a deployment on another plain port names it.
    post.setPort(c.tls ? config.orderTlsPort : (config.orderPort == 80 ? 0 : config.orderPort));
    // Only an absent time-out falls back to the table; a given 0 is passed on as 0.
    post.setTimeOut(timeOutMs.value_or(c.timeOutMs));

    TWebPostItems &items = post.Items();
    // Without this, an instance used before would still carry the earlier command's items.
    items.Clear();
    items.Add(QByteArrayLiteral("key1"), commandName);
    items.Add(QByteArrayLiteral("key2"), QString::number(requestKey()));
    // Parameters 1 and 4 go out as "param1" and "param4"; they are not renumbered.
    for (const auto &[number, value] : params)
        items.Add("param" + QByteArray::number(number), value);
}
