/*
 * Prepares the store first, then adds the orders, both at now.
 */
#include "StallSeed.h"

#include "OrderStore.h"

void SeedStallProbeData(const QString &file, const QDateTime &now, int orders)
{
    OrderStore store(file.toStdString());
    store.prepare(now);
    store.seedOrdersInProgress(now, orders);
}
