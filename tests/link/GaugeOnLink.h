#pragma once

#include "link/ManagerLink.h"
#include "widgets/CircularGauge.h"

// The centre-status gauge fed by a link, as the main window feeds it: the load as its position and the
// load's word as its digit format.
inline void showLoadOn(ManagerLink *link, CircularGauge *gauge)
{
    QObject::connect(link, &ManagerLink::centreLoad, gauge,
                     [gauge](qint32 load) { showCentreLoad(gauge, load); });
}
