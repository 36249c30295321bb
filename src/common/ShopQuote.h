#pragma once

#include "ShopLoad.h"

#include <QHash>
#include <QString>

// The delivery time a shop keeps today: the median of its delivered orders' times from registration to
// completion, counted once enough of them are in to mean something.
struct ShopQuote
{
    static constexpr int kLeastOrders = 5;

    int delivered = 0; // today's delivered orders of the shop that were counted
    int minutes = -1;  // the median in whole minutes; -1 below kLeastOrders
    bool known() const { return minutes >= 0; }
    friend bool operator==(const ShopQuote &, const ShopQuote &) = default;
};

// By the shop's company identifier ("company_id").
using ShopQuotes = QHash<QString, ShopQuote>;

// "약 42분", or "—" while the shop has too few delivered orders today.
QString shopQuoteText(const ShopQuote &quote);
// The basis of the quote beside the shop's load: "오늘 배달 23건 중앙값 42분, 진행 7건, 지연 2건".
QString shopQuoteBasis(const ShopQuote &quote, const ShopLoad &load);
