#pragma once

#include <QByteArray>
#include <QList>

#include <array>
#include <cstddef>

// The members in which the order service describes one delivery order.
enum class OrderMember {
    State2,
    CompanyName,
    CompanyCode,
    CompanyPart,
    StartTel,
    StartAddr1,
    StartAddr2,
    StartAddr3,
    StartX,
    StartY,
    StartLat,
    StartLng,
    Regdate,
    ArriveTime,
    PickupTime,
    CompleteTime,
    EndTel,
    EndAnsimTel,
    EndAddr1,
    EndAddr2,
    EndAddr3,
    EndX,
    EndY,
    EndLat,
    EndLng,
    EndRoadName,
    EndRoadNo,
    Distance,
    BusinessNo,
    VanCompany,
    VanCode,
    Memo1,
    CenterId,
    CompanyId,
    SomNo,
    Amount,
    PaymentType,
};

namespace OrderMembers {

// The commands whose rows carry a member: "ordermasterinfo", "ordermasterlist", "completelist".
enum Command : unsigned { Info = 1, List = 2, Completed = 4 };

struct MemberInfo
{
    OrderMember member;
    const char *name;
    unsigned carriedBy;
};

inline constexpr unsigned kAll = Info | List | Completed;

inline constexpr std::array<MemberInfo, 37> kMembers{{
    {OrderMember::State2, "state2", kAll},
    {OrderMember::CompanyName, "company_name", kAll},
    {OrderMember::CompanyCode, "company_code", kAll},
    {OrderMember::CompanyPart, "company_part", kAll},
    {OrderMember::StartTel, "start_tel", kAll},
    {OrderMember::StartAddr1, "start_addr1", Info},
    {OrderMember::StartAddr2, "start_addr2", Info},
    {OrderMember::StartAddr3, "start_addr3", Info},
    {OrderMember::StartX, "start_x", Info},
    {OrderMember::StartY, "start_y", Info},
    {OrderMember::StartLat, "start_lat", Info},
    {OrderMember::StartLng, "start_lng", Info},
    {OrderMember::Regdate, "regdate", kAll},
    {OrderMember::ArriveTime, "arrive_time", kAll},
    {OrderMember::PickupTime, "pickup_time", kAll},
    {OrderMember::CompleteTime, "complete_time", Completed},
    {OrderMember::EndTel, "end_tel", kAll},
    {OrderMember::EndAnsimTel, "end_ansim_tel", kAll},
    {OrderMember::EndAddr1, "end_addr1", kAll},
    {OrderMember::EndAddr2, "end_addr2", kAll},
    {OrderMember::EndAddr3, "end_addr3", kAll},
    {OrderMember::EndX, "end_x", Info},
    {OrderMember::EndY, "end_y", Info},
    {OrderMember::EndLat, "end_lat", Info},
    {OrderMember::EndLng, "end_lng", Info},
    {OrderMember::EndRoadName, "end_road_name", Info},
    {OrderMember::EndRoadNo, "end_road_no", Info},
    {OrderMember::Distance, "distance", Info},
    {OrderMember::BusinessNo, "businessno", Info},
    {OrderMember::VanCompany, "vancompany", Info},
    {OrderMember::VanCode, "vancode", Info},
    {OrderMember::Memo1, "memo1", Info},
    {OrderMember::CenterId, "center_id", kAll},
    {OrderMember::CompanyId, "company_id", kAll},
    {OrderMember::SomNo, "som_no", kAll},
    {OrderMember::Amount, "amount", kAll},
    {OrderMember::PaymentType, "payment_type", kAll},
}};

constexpr bool tableFollowsTheEnum()
{
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
        if (kMembers[i].member != static_cast<OrderMember>(i))
            return false;
    }
    return true;
}
static_assert(tableFollowsTheEnum(), "kMembers lists the members in the enum's order");

constexpr const char *name(OrderMember member)
{
    return kMembers[static_cast<std::size_t>(member)].name;
}

constexpr unsigned carriedBy(OrderMember member)
{
    return kMembers[static_cast<std::size_t>(member)].carriedBy;
}

// The members one window reads from the rows of one command, in the order the window gives them. The
// reply reader takes names(); what it hands back is indexed with at(). Each window asks only for its own
// members, so a member missing from a reply fails only the window that reads it; asking for a member the
// command's rows do not carry does not compile.
template <Command command, OrderMember... Ms> class MemberList
{
    static_assert(((carriedBy(Ms) & command) && ...), "a member the command's rows do not carry");

public:
    static constexpr std::array<OrderMember, sizeof...(Ms)> members{Ms...};
    static constexpr int size = int(sizeof...(Ms));

    // The position of a member in this list; a member the list lacks does not compile.
    static consteval int at(OrderMember member)
    {
        for (int i = 0; i < size; ++i) {
            if (members[static_cast<std::size_t>(i)] == member)
                return i;
        }
        throw "the member is not in this window's list";
    }

    static const QList<QByteArray> &names()
    {
        static const QList<QByteArray> list{QByteArray(name(Ms))...};
        return list;
    }
};

} // namespace OrderMembers
