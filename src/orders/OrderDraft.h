#pragma once

#include <QString>

#include "common/OrderLabels.h"
#include "service/OrderService.h"

// The customer's side of one order as the agent leaves it, read once from the order panel or the edit
// dialog. Both send it with draftParams, so "ordermasteradd" and "ordermasteredit" carry parameters 15 to
// 34 the same way; the entry adds 1 to 14, the dialog the key.
struct OrderDraft
{
    enum class Payment { Cash, Card, Advance };

    QString telephone;               // param15
    QString safeNumber;              // param16
    AddressSplit address;            // lbl_end_addr1_split: param17, param18
    QString detail;                  // param19
    PlaceLabel place;                // lbl_end_xy_latlng1: param20 X, 21 Y, 22 latitude, 23 longitude
    AddressSplit road;               // lbl_end_road1_split: param24, param25
    QString memo;                    // param26
    qint64 distance = 0;             // param27
    VanInfo van;                     // lbl_shop_vaninfo1: param28, param29
    qint64 amount = 0;               // param30
    Payment payment = Payment::Cash; // param32
    QString arriveTime;              // param33
    QString businessNo;              // param34

    friend bool operator==(const OrderDraft &, const OrderDraft &) = default;
};

// The payment rule of both windows: card, else advance, else cash.
OrderDraft::Payment paymentOf(bool card, bool advance);
// "01" cash, "02" card, "03" advance.
QString paymentCode(OrderDraft::Payment payment);

// Parameters 15 to 34 of a registration or a change.
OrderService::Params draftParams(const OrderDraft &draft);
