#pragma once

#include <QString>

#include "common/OrderLabels.h"
#include "service/OrderService.h"

// The customer's side of one order as the agent leaves it, read once from the order panel or the edit
// dialog. Both send it with draftParams, so "ordermasteradd" and "ordermasteredit" carry the customer's
// parameters the same way; the entry adds the key and the shop's items, the dialog the key. Which
// parameter carries which field stands in OrderParams.
struct OrderDraft
{
    // paymentCode gives their codes in this order.
    enum class Payment { Cash, Card, Advance };

    QString telephone;
    QString safeNumber;
    AddressSplit address; // lbl_end_addr1_split
    QString detail;
    PlaceLabel place;  // lbl_end_xy_latlng1
    AddressSplit road; // lbl_end_road1_split
    QString memo;
    qint64 distance = 0;
    VanInfo van; // lbl_shop_vaninfo1
    qint64 amount = 0;
    Payment payment = Payment::Cash;
    QString arriveTime;
    QString businessNo;

    friend bool operator==(const OrderDraft &, const OrderDraft &) = default;
};

// The payment rule of both windows: card, else advance, else cash.
OrderDraft::Payment paymentOf(bool card, bool advance);
// "01" cash, "02" card, "03" advance.
QString paymentCode(OrderDraft::Payment payment);

// The parameters a draft gives a registration or a change: every row of OrderParams with a draft value.
OrderService::Params draftParams(const OrderDraft &draft);
