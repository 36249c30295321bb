/*
 * Turns an order draft into the numbered text parameters the service takes, reducing the payment
 * choice to one enum value and then to its two-digit code.
 */
#include "OrderDraft.h"

OrderDraft::Payment paymentOf(bool card, bool advance)
{
    return card      ? OrderDraft::Payment::Card
           : advance ? OrderDraft::Payment::Advance
                     : OrderDraft::Payment::Cash;
}

QString paymentCode(OrderDraft::Payment payment)
{
    switch (payment) {
    case OrderDraft::Payment::Card:
        return QStringLiteral("02");
    case OrderDraft::Payment::Advance:
        return QStringLiteral("03");
    case OrderDraft::Payment::Cash:
        break;
    }
    // Standing after the switch, this also sends a value outside the enum as cash.
    return QStringLiteral("01");
}

OrderService::Params draftParams(const OrderDraft &d)
{
    // OrderEntry::orderParams merges the key and shop parameters into this map, and merge keeps
    // entries already present, so a number used twice would keep the value from here.
    return {
        {15, d.telephone},
        {16, d.safeNumber},
        {17, d.address.name},
        {18, d.address.number},
        {19, d.detail},
        {20, d.place.x},
        {21, d.place.y},
        {22, d.place.lat},
        {23, d.place.lng},
        {24, d.road.name},
        {25, d.road.number},
        {26, d.memo},
        {27, QString::number(d.distance)},
        {28, d.van.company},
        {29, d.van.code},
        {30, QString::number(d.amount)},
        // The delivery fee the service expects with every order.
        {31, QStringLiteral("4500")},
        {32, paymentCode(d.payment)},
        {33, d.arriveTime},
        {34, d.businessNo},
    };
}
