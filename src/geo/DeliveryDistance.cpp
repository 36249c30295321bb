#include "DeliveryDistance.h"

#include "common/DeskError.h"
#include "common/OrderLabels.h"
#include "common/func.h"

std::optional<QString> deliveryDistanceText(const QString &endLatLngXY, const QString &shopLatLngXY)
{
    const PlaceLabel end = PlaceLabel::fromLabel(endLatLngXY);
    const PlaceLabel shop = PlaceLabel::fromLabel(shopLatLngXY);
    double endX = 0, endY = 0, shopX = 0, shopY = 0;
    try {
        endX = ToFloatDec(end.x, 5);
        endY = ToFloatDec(end.y, 5);
        shopX = ToFloatDec(shop.x, 5);
        shopY = ToFloatDec(shop.y, 5);
    } catch (const DeskError &) {
        // A coordinate too long to be a number leaves the distance field as it was.
        return std::nullopt;
    }
    if (endX <= 0 || endY <= 0 || shopX <= 0 || shopY <= 0)
        return std::nullopt;
    return QString::number(PlaneDistance(endX, endY, shopX, shopY), 'g', 15);
}
