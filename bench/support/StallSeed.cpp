/*
 * Prepares the store at the given file, then adds in-progress orders.
 */
#include "StallSeed.h"

#include "OrderStore.h"

void seedStallProbeData(const QString &file, const QDateTime &now, int orders)
{
    devserver::OrderStore store(file.toStdString());
    store.prepare(now);
    store.seedOrdersInProgress(now, orders);
}
