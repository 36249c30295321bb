/*
 * Seeds a data folder with finished orders and looks up the telephone of any of them. The store is
 * prepared before the history goes in, and the result is counted from the store afterwards.
 */
#include "CallerSeed.h"

#include "OrderStore.h"

#include <QDateTime>
#include <QDir>

int CallerSeed::finishedOrders(const QString &dataDir, int days)
{
    const QDateTime now = QDateTime::currentDateTime();
    OrderStore store(QDir(dataDir).absoluteFilePath(QStringLiteral("devserver.sqlite3")).toStdString());
    // With kHistoryDays at 30, a days of 100 asks for 70 more.
    store.prepare(now);
    // The demo's own days are there already; the rest go before them.
    store.seedFinishedHistory(now.addDays(-OrderStore::kHistoryDays), days - OrderStore::kHistoryDays,
                              OrderStore::kHistoryPerDay);
    return static_cast<int>(store.completedOrders("2000-01-01", "2100-12-31", "").size());
}

std::string CallerSeed::historyTelephone(int n)
{
    return OrderStore::finishedHistoryTelephone(n);
}
