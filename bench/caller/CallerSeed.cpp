/*
 * Drives the devserver's own OrderStore to put a demo and a longer finished-order history into a
 * data folder, and reads back the count and telephones.
 */
#include "CallerSeed.h"

#include "OrderStore.h"

#include <QDateTime>
#include <QDir>

int CallerSeed::finishedOrders(const QString &dataDir, int days)
{
    const QDateTime now = QDateTime::currentDateTime();
    devserver::OrderStore store(
        QDir(dataDir).absoluteFilePath(QStringLiteral("devserver.sqlite3")).toStdString());
    store.prepare(now);
    // The demo's own days are there already; the rest go before them.
    store.seedFinishedHistory(now.addDays(-devserver::OrderStore::kHistoryDays),
                              days - devserver::OrderStore::kHistoryDays,
                              devserver::OrderStore::kHistoryPerDay);
    // The range is wide enough that the count takes in the demo's days too.
    return static_cast<int>(store.completedOrders("2000-01-01", "2100-12-31", "").size());
}

std::string CallerSeed::historyTelephone(int n)
{
    return devserver::OrderStore::finishedHistoryTelephone(n);
}
