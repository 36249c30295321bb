#include "DeliveryDistance.h"

#include "common/DeskError.h"
#include "common/func.h"

std::optional<QString> DeliveryDistanceText(const QString &endLatLngXY, const QString &shopLatLngXY)
{
    const QChar bar(u'|');
    double endX = 0, endY = 0, shopX = 0, shopY = 0;
    try {
        endX = ToFloatDec(GetToken(endLatLngXY, 2, bar), 5);
        endY = ToFloatDec(GetToken(endLatLngXY, 3, bar), 5);
        shopX = ToFloatDec(GetToken(shopLatLngXY, 2, bar), 5);
        shopY = ToFloatDec(GetToken(shopLatLngXY, 3, bar), 5);
    } catch (const DeskError &) {
        // A coordinate too long to be a number leaves the distance field as it was.
        return std::nullopt;
    }
    if (endX <= 0 || endY <= 0 || shopX <= 0 || shopY <= 0)
        return std::nullopt;
    return QString::number(PlaneDistance(endX, endY, shopX, shopY), 'g', 15);
}
