#pragma once

#include "OrderStore.h"

#include <QDateTime>

#include <random>

namespace devserver {

// Made-up customers for the demo orders of the seed and of the activity simulator: a telephone, an
// address a few streets from the shop and an amount, all drawn from the given generator.
namespace DemoOrders {

// The demo's customers live at addresses the devserver's address set holds, so that every demo order's
// address is found by the address search and placed by the geocoding: kAddressesPerShop of them around
// each shop, in its neighbourhood and on its road. Their lot numbers start past any the address set draws
// at random and their building numbers likewise, so each is the only address of its form.
inline constexpr int kAddressesPerShop = 40;
inline constexpr int kFirstLotNumber = 2001;
inline constexpr int kFirstBuildingNumber = 401;

struct CustomerAddress
{
    int lotMain = 0, lotSub = 0; // the lot number of the shop's neighbourhood, "main-sub" or "main"
    int buildingMain = 0;        // the building number on the shop's road
    int dx = 0, dy = 0;          // metres east and north of the shop
    double lat = 0, lng = 0, x = 0, y = 0;
    int distance = 0; // metres from the shop, straight

    std::string lot() const;
    std::string buildingNo() const { return std::to_string(buildingMain); }
};

// Customer address k (0 to kAddressesPerShop - 1) of a shop at this position.
CustomerAddress customerAddress(double shopLat, double shopLng, double shopX, double shopY, int k);

// The order number the desk makes: the moment of registration as "YYMMDDHHNNSS".
std::string orderNumber(const QDateTime &t);

OrderDraft make(const Shop &shop, std::mt19937 &rng, const QDateTime &regdate, const QDateTime &arrive);

} // namespace DemoOrders

} // namespace devserver
