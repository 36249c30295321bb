#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <vector>

#include "common/ShopLoad.h"

class StringGridModel;

// What the desk can tell from the board's rows alone, without a request: orders in progress for the
// customer on the telephone, and how busy each shop is. Both read the rows through OrderBoard's columns.
namespace BoardGuards {

// How long an order counts as just registered for the duplicate question.
inline constexpr qint64 kRecentSecs = 60 * 60;
// A registration time up to this far ahead of the desk's clock is taken as today's: the service's clock
// and the desk's differ by some seconds or minutes, and such an order is the newest, not yesterday's.
inline constexpr qint64 kClockSkewSecs = 5 * 60;

// One board order that looks like the order about to be sent.
struct SameCustomerOrder
{
    int row = 0;       // the board's row (1..)
    QString shop;      // the shop name
    QString orderTime; // the registration time as the board shows it
    QString state;     // the state name as the board shows it
    bool sameTelephone = false;
    bool sameAddress = false;
};

// The customer's side of the order about to be sent.
struct NewOrder
{
    QString telephone; // as typed; compared by its digits
    QString address;   // the road-name address and the detail, as the board joins them
};

// The board's orders in progress, registered in the last kRecentSecs before `now`, whose customer
// telephone has the same digits as the new order's, or whose delivery address is the same once every
// blank is taken out. An empty telephone or address matches nothing.
//
// The board shows only the time of day of a registration, so it is read as the last such moment at or
// before `now` (allowing kClockSkewSecs): an order of yesterday evening read at midnight is yesterday's.
std::vector<SameCustomerOrder> findSameCustomer(const StringGridModel &board, const NewOrder &order,
                                                const QDateTime &now);

// Orders in progress per shop, and those already past their requested time at `now`.
ShopLoads countShopLoads(const StringGridModel &board, const QDateTime &now);

// Whether a board row's state code is that of an order still in progress: delivered ("5") and the
// service's cancelled code ("9") are finished, whatever the row still shows.
bool inProgress(QByteArrayView stateCode);

} // namespace BoardGuards
