#pragma once

#include <QDateTime>
#include <QString>

// Writes the devserver's data file of the stall probe before the devserver starts: the demo, then
// `orders` orders in progress in one transaction. Apart from the probe's own file, because the
// devserver's store and the desk's manager link each name an order key of their own.
void seedStallProbeData(const QString &file, const QDateTime &now, int orders);
