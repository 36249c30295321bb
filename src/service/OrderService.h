#pragma once

#include <QString>

#include "common/OrderKey.h"

#include <map>
#include <optional>

class TWebPost;

// The envelope shared by every order-service command: the host, the two paths, "key1" (the command),
// "key2" (the request key) and the numbered parameters.
namespace OrderService {

enum class Path { Load, Edit };

// "/app.delivery/app.vrn/app.vrn.manager.load.asp" for reading commands, ".../app.vrn.manager.edit.asp"
// for commands that create or change orders.
QString pathText(Path path);

struct Command
{
    const char *name;
    Path path;
    bool tls;      // only "companyload" goes over TLS, on the deployment's TLS port
    int timeOutMs; // the usual time-out; the whole-board "ordermasterlist" passes 10000 itself
};
// The commands the client issues; throws DeskError for a name that is not one of them.
const Command &command(const QString &name);
// Whether the command may go out again when a kept connection ends before any byte of its answer: only
// the commands that read orders and shops. Not one that creates or changes orders, and not the sign-in,
// which carries the password and which a service may count as a failed sign-in. False for a name that
// is not a command.
bool mayGoAgain(const QString &name);

// Today's date (AppClock) as the integer YYYYMMDD plus the deployment's addend, computed per request so
// that requests on either side of midnight carry different keys.
qint64 requestKey();

// Parameter number to value; sent in ascending number with the gaps kept ("ordermasteredit" sends none
// of the shop's items). The order commands' numbers stand in OrderParams.
using Params = std::map<int, QString>;

// The key as every command that names one order carries it: K, N and C in the company's, the order
// number's and the centre's parameters.
Params keyParams(const OrderKey &key);
// A whole-board "ordermasterlist" limited as a notice that lacked a field asks: K in the company's
// parameter and N in the centre's; the ordinary load of every order sends both empty.
Params wholeBoardParams(const OrderKey &limit);

// Sets up the instance for one command: Server, Action, Port and TimeOut, then the items "key1", "key2"
// and the parameters, each value as UTF-8. A time-out not given is the command's usual one.
void setUpCommand(TWebPost &post, const QString &commandName, const Params &params,
                  std::optional<int> timeOutMs = std::nullopt);

} // namespace OrderService
