#pragma once

#include <QHash>
#include <QString>

// How busy one shop is by the board's rows: its orders in progress, and those of them already past their
// requested delivery time.
struct ShopLoad
{
    int inProgress = 0;
    int late = 0;
    friend bool operator==(const ShopLoad &, const ShopLoad &) = default;
};

// By the shop's company identifier ("company_id").
using ShopLoads = QHash<QString, ShopLoad>;
