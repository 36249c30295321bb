#pragma once

#include <QString>

#include <optional>

// The delivery distance: the straight line between the customer and the shop in KATEC metres. Both the
// address entry and the shop choice apply it. Each text is a coordinate label's "lat|lng|X|Y"; the
// distance exists only when all four plane values are above 0 (a position not yet known reads 0), and is
// then the general format with at most 15 significant digits ("500" for 300 m by 400 m).
std::optional<QString> deliveryDistanceText(const QString &endLatLngXY, const QString &shopLatLngXY);
