#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

#include "OrderEntry.h"
#include "service/OrderDraft.h"

// The whole order panel as it stands: every box, the delivery-time and payment choices, the picker and
// the hidden labels the address and shop choices left. A panel put back is exactly the one taken, so
// nothing is asked again and no coordinates are fetched again. The copy kept against a crash and an
// order on hold are both this.
struct PanelDraft
{
    enum class Time { None, Hour, HourAndHalf, TwoHours, Reservation };

    // The boxes, by the panel's control names.
    QString edt_end_addr1_1;
    QString edt_end_addr1_2;
    QString edt_end_tel1;
    QString edt_shop_name1;
    QString edt_shop_code1;
    QString edt_shop_addr1;
    QString edt_shop_tel1;
    QString edt_delivery_distance1;
    QString edt_amount1;
    QString edt_memo1;
    // The hidden labels, as their pipe-joined texts.
    QString lbl_center_id1;
    QString lbl_company_id1;
    QString lbl_shop_addr1_split;
    QString lbl_shop_xy_latlng1;
    QString lbl_shop_vaninfo1;
    QString lbl_businessno1;
    QString lbl_end_addr1_split;
    QString lbl_end_road1_split;
    QString lbl_end_xy_latlng1;

    Time time = Time::None;
    QDateTime picker;
    bool pickerEnabled = true;
    OrderDraft::Payment payment = OrderDraft::Payment::Cash;
    // The shop choice turns card payment off for a shop without a card network.
    bool cardEnabled = true;

    static PanelDraft read(const OrderEntry::Controls &c);
    // Puts every value back on the panel. Nothing is clicked, so the picker keeps the moment it had.
    void apply(const OrderEntry::Controls &c) const;

    // As the panel is after "입력취소": the payment choice and the last shop's business number, which
    // the emptying keeps, do not count.
    bool isEmpty() const;

    // The last four digits of the telephone (fewer when it has fewer), to name the order in a list.
    QString telephoneTail() const;
    // The delivery address with its detail line, as the agent sees it.
    QString addressLine() const;

    QJsonObject toJson() const;
    // No value when a member is there with the wrong kind of value; a member missing is empty.
    static std::optional<PanelDraft> fromJson(const QJsonObject &json);

    friend bool operator==(const PanelDraft &, const PanelDraft &) = default;
};

// An order put aside for the next call, and when.
struct HeldOrder
{
    PanelDraft panel;
    QDateTime heldAt;

    QJsonObject toJson() const;
    static std::optional<HeldOrder> fromJson(const QJsonObject &json);

    friend bool operator==(const HeldOrder &, const HeldOrder &) = default;
};
