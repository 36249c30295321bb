#pragma once

#include <QString>

// The values the address and shop choices leave in the panel's hidden labels, whose texts are fields
// joined with "|". Code reads and writes those texts only through these types. Writers pass each field
// through StripSeparators where a field may be empty or hold a "|", so that every field keeps its place;
// readers take the fields back trimmed, as GetToken gives them.

// lbl_end_xy_latlng1, lbl_shop_xy_latlng1: latitude | longitude | X | Y.
struct PlaceLabel
{
    QString lat;
    QString lng;
    QString x;
    QString y;

    static PlaceLabel fromLabel(const QString &text);
    QString labelText() const;
    // Both plane values are numbers above 0: a position the geocoding found. One not known reads 0.
    bool isPlaced() const;
    friend bool operator==(const PlaceLabel &, const PlaceLabel &) = default;
};

// lbl_end_addr1_split: area | number; lbl_end_road1_split: the other form's road name | number.
struct AddressSplit
{
    QString name;
    QString number;

    static AddressSplit fromLabel(const QString &text);
    QString labelText() const;
    friend bool operator==(const AddressSplit &, const AddressSplit &) = default;
};

// lbl_shop_addr1_split: the shop's address in its three parts.
struct ShopAddressSplit
{
    QString addr1;
    QString addr2;
    QString addr3;

    static ShopAddressSplit fromLabel(const QString &text);
    QString labelText() const;
    friend bool operator==(const ShopAddressSplit &, const ShopAddressSplit &) = default;
};

// lbl_shop_vaninfo1: the shop's card company | card code.
struct VanInfo
{
    QString company;
    QString code;

    static VanInfo fromLabel(const QString &text);
    QString labelText() const;
    friend bool operator==(const VanInfo &, const VanInfo &) = default;
};

// What choosing a shop leaves besides the visible boxes: lbl_center_id1, lbl_company_id1,
// lbl_shop_addr1_split, lbl_shop_xy_latlng1, lbl_shop_vaninfo1 and lbl_businessno1.
struct ShopPick
{
    QString centerId;
    QString companyId;
    ShopAddressSplit address;
    PlaceLabel place;
    VanInfo van;
    QString businessNo;

    friend bool operator==(const ShopPick &, const ShopPick &) = default;
};
