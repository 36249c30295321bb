#pragma once

#include <QString>

#include "service/OrderMembers.h"
#include "service/OrderService.h"

#include <array>
#include <map>
#include <optional>

struct OrderDraft;

// The one table of the order parameters on the desk, as devserver/OrderRecord is on the service's side:
// each parameter's number, the order-record member the service gives it back in, how the value reads
// back, and how a draft writes it. A registration ("ordermasteradd") sends every one; a change
// ("ordermasteredit") the key and the draft's; every command that names one order the key alone. The rest
// of the desk names a parameter by the member it comes back in, never by its number.
namespace OrderParams {

// How a value the service gives back compares with the one sent: the service may write a number or a
// time in another form than it was sent, and reads an unknown payment code as cash.
enum class Kind { Text, Number, Payment, Time };

struct Row
{
    int number; // sent as "param<number>"
    // The member of the order record that carries the value back; none for the fee, which is not kept.
    std::optional<OrderMember> member;
    Kind kind;
    // The value a draft gives the parameter; none for the key and the shop's items, which the order entry
    // and the edit dialog set themselves.
    QString (*fromDraft)(const OrderDraft &draft);
};

inline constexpr int kCount = 34;

// Every parameter, in the order of its number.
const std::array<Row, kCount> &rows();
// The parameter that carries a member, or none.
const Row *carrying(OrderMember member);

// The parameter that carries a member, in a request: its value, or the empty text when the request lacks
// it. Asking for a member no parameter carries throws DeskError.
QString value(const OrderService::Params &params, OrderMember member);
void set(OrderService::Params &params, OrderMember member, QString value);
void erase(OrderService::Params &params, OrderMember member);

// The record members the parameters of a request come back in, with the values sent.
std::map<OrderMember, QString> memberValues(const OrderService::Params &params);

// The parameters of the commands that name no order, numbered as those commands number them; they stand
// here so that every parameter number of the desk stands in one place.
// "companyload": the agent's sign-in.
OrderService::Params signInParams(const QString &id, const QString &password);
// "shoplist": the shops around the customer's plane position.
OrderService::Params shopListParams(const QString &x, const QString &y);
// "completelist": finished orders between two days ("YYYY-MM-DD"), with a search word.
OrderService::Params completedListParams(const QString &firstDay, const QString &lastDay,
                                         const QString &word);

} // namespace OrderParams
