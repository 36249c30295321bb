#pragma once

#include <QString>

#include <string>

// The devserver's side of the caller benchmark, in a file of its own: the devserver's types share names
// with the desk's, so the two never meet in one file.
namespace CallerSeed {

// Fills a new data folder with the demo's finished orders over `days` days; returns how many there are.
int finishedOrders(const QString &dataDir, int days);
// The telephone of finished order n of that history.
std::string historyTelephone(int n);

} // namespace CallerSeed
