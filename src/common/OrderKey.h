#pragma once

#include <QString>

// The key of one delivery order: the centre, the company (shop) and the order number. Requests carry it
// as param1 = K, param2 = N, param3 = C (OrderService::keyParams); notices to the other desks as
// "code|C|K|N" (ManagerLink::sendOrderNotice).
struct OrderKey
{
    QString C; // centre id
    QString K; // company id
    QString N; // order number

    friend bool operator==(const OrderKey &, const OrderKey &) = default;
};
