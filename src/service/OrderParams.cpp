/*
 * Holds one compile-time table, kRows, that ties each parameter number to a record member, a
 * comparison kind and a function that writes it from a draft. Lookups by member search the table
 * for the row, then use its number as the key into the request's map. A member without a row gives
 * null from carrying, but a DeskError from value, set and erase, which go through rowCarrying. The
 * table is constant, so the calls share no changing state and may come in any order.
 */
#include "OrderParams.h"

#include "OrderDraft.h"
#include "common/DeskError.h"

#include <cstddef>

namespace OrderParams {
namespace {

// How a draft writes a parameter: one of its texts, a text inside one of its labels, or a number.
template <QString OrderDraft::*field> QString text(const OrderDraft &d)
{
    return d.*field;
}

// The label's type is deduced from the first member pointer, so the second must name a QString
// member of that same type; a mismatched pair does not compile.
template <auto label, QString std::remove_reference_t<decltype(OrderDraft{}.*label)>::*part>
QString inLabel(const OrderDraft &d)
{
    return (d.*label).*part;
}

template <qint64 OrderDraft::*field> QString number(const OrderDraft &d)
{
    return QString::number(d.*field);
}

QString payment(const OrderDraft &d)
{
    return paymentCode(d.payment);
}

// The delivery fee the service expects with every order.
QString fee(const OrderDraft &)
{
    return QStringLiteral("4500");
}

using M = OrderMember;
using K = Kind;
using D = OrderDraft;
// A parameter the draft does not give.
constexpr auto none = nullptr;

// Numbers 1 to 14 have no draft function, so draftParams leaves them out. Number 31 is the
// reverse: a draft writes it, but with no member it cannot be looked up.
constexpr std::array<Row, kCount> kRows{{
    {1, M::CompanyId, K::Text, none},
    {2, M::SomNo, K::Text, none},
    {3, M::CenterId, K::Text, none},
    {4, M::CompanyPart, K::Text, none},
    {5, M::CompanyCode, K::Text, none},
    {6, M::CompanyName, K::Text, none},
    {7, M::StartTel, K::Text, none},
    {8, M::StartAddr1, K::Text, none},
    {9, M::StartAddr2, K::Text, none},
    {10, M::StartAddr3, K::Text, none},
    {11, M::StartX, K::Number, none},
    {12, M::StartY, K::Number, none},
    {13, M::StartLat, K::Number, none},
    {14, M::StartLng, K::Number, none},
    {15, M::EndTel, K::Text, text<&D::telephone>},
    {16, M::EndAnsimTel, K::Text, text<&D::safeNumber>},
    {17, M::EndAddr1, K::Text, inLabel<&D::address, &AddressSplit::name>},
    {18, M::EndAddr2, K::Text, inLabel<&D::address, &AddressSplit::number>},
    {19, M::EndAddr3, K::Text, text<&D::detail>},
    {20, M::EndX, K::Number, inLabel<&D::place, &PlaceLabel::x>},
    {21, M::EndY, K::Number, inLabel<&D::place, &PlaceLabel::y>},
    {22, M::EndLat, K::Number, inLabel<&D::place, &PlaceLabel::lat>},
    {23, M::EndLng, K::Number, inLabel<&D::place, &PlaceLabel::lng>},
    {24, M::EndRoadName, K::Text, inLabel<&D::road, &AddressSplit::name>},
    {25, M::EndRoadNo, K::Text, inLabel<&D::road, &AddressSplit::number>},
    {26, M::Memo1, K::Text, text<&D::memo>},
    {27, M::Distance, K::Number, number<&D::distance>},
    {28, M::VanCompany, K::Text, inLabel<&D::van, &VanInfo::company>},
    {29, M::VanCode, K::Text, inLabel<&D::van, &VanInfo::code>},
    {30, M::Amount, K::Number, number<&D::amount>},
    {31, std::nullopt, K::Number, fee},
    {32, M::PaymentType, K::Payment, payment},
    {33, M::ArriveTime, K::Time, text<&D::arriveTime>},
    {34, M::BusinessNo, K::Text, text<&D::businessNo>},
}};

constexpr bool numberedFromOne()
{
    // A row missing at the end would be zero-filled by the fixed array size, and its number 0
    // fails here: index 33 must hold 34.
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (kRows[i].number != int(i) + 1)
            return false;
    }
    return true;
}
static_assert(numberedFromOne(), "kRows lists the parameters by number, from one, without a gap");

const Row &rowCarrying(OrderMember member)
{
    if (const Row *row = carrying(member))
        return *row;
    throw DeskError(
        QStringLiteral("no order parameter carries '%1'").arg(QLatin1String(OrderMembers::name(member))));
}

} // namespace

const std::array<Row, kCount> &rows()
{
    return kRows;
}

const Row *carrying(OrderMember member)
{
    // An empty optional never equals a member, so the fee's row is passed over.
    for (const Row &row : kRows) {
        if (row.member == member)
            return &row;
    }
    return nullptr;
}

QString value(const OrderService::Params &params, OrderMember member)
{
    const auto it = params.find(rowCarrying(member).number);
    // A parameter that is absent and one that is present but empty read the same here.
    return it == params.end() ? QString() : it->second;
}

void set(OrderService::Params &params, OrderMember member, QString value)
{
    // Replaces a value already in the request, where emplace would keep the old one.
    params.insert_or_assign(rowCarrying(member).number, std::move(value));
}

void erase(OrderService::Params &params, OrderMember member)
{
    params.erase(rowCarrying(member).number);
}

std::map<OrderMember, QString> memberValues(const OrderService::Params &params)
{
    std::map<OrderMember, QString> values;
    for (const Row &row : kRows) {
        // Walks the table rather than the request, so numbers outside it are ignored: a request
        // with 15 and 31 yields only EndTel.
        const auto it = params.find(row.number);
        if (row.member && it != params.end())
            values.emplace(*row.member, it->second);
    }
    return values;
}

OrderService::Params signInParams(const QString &id, const QString &password)
{
    // Number 1 is the sign-in id here but CompanyId in kRows, so value and memberValues would
    // mislabel these parameters.
    return {{1, id}, {2, password}};
}

OrderService::Params shopListParams(const QString &x, const QString &y)
{
    return {{11, x}, {12, y}};
}

OrderService::Params completedListParams(const QString &firstDay, const QString &lastDay, const QString &word)
{
    // Here 11 and 12 are days, though kRows has them as StartX and StartY.
    return {{11, firstDay}, {12, lastDay}, {13, word}};
}

} // namespace OrderParams
