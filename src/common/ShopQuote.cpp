#include "ShopQuote.h"

QString shopQuoteText(const ShopQuote &quote)
{
    return quote.known() ? QStringLiteral("약 %1분").arg(quote.minutes) : QStringLiteral("—");
}

QString shopQuoteBasis(const ShopQuote &quote, const ShopLoad &load)
{
    const QString delivered =
        quote.known() ? QStringLiteral("오늘 배달 %1건 중앙값 %2분").arg(quote.delivered).arg(quote.minutes)
                      : QStringLiteral("오늘 배달 %1건").arg(quote.delivered);
    return QStringLiteral("%1, 진행 %2건, 지연 %3건").arg(delivered).arg(load.inProgress).arg(load.late);
}
