/*
 * Builds a draft's request parameters by walking the OrderParams table, so a row given a fromDraft
 * function there is sent without any change here.
 */
#include "OrderDraft.h"

#include "OrderParams.h"

OrderDraft::Payment paymentOf(bool card, bool advance)
{
    return card      ? OrderDraft::Payment::Card
           : advance ? OrderDraft::Payment::Advance
                     : OrderDraft::Payment::Cash;
}

QString paymentCode(OrderDraft::Payment payment)
{
    // In the enum's order: cash, card, advance.
    static constexpr const char *kCodes[] = {"01", "02", "03"};
    return QLatin1String(kCodes[static_cast<int>(payment)]);
}

OrderService::Params draftParams(const OrderDraft &d)
{
    OrderService::Params params;
    // A null fromDraft leaves the number out of the map altogether, rather than sending it empty.
    for (const OrderParams::Row &row : OrderParams::rows()) {
        if (row.fromDraft)
            params.emplace(row.number, row.fromDraft(d));
    }
    return params;
}
