#pragma once

#include "OrderStore.h"

#include <QDateTime>

#include <random>

namespace devserver {

// Made-up customers for the demo orders of the seed and of the activity simulator: a telephone, an
// address a few streets from the shop and an amount, all drawn from the given generator.
namespace DemoOrders {

// The order number the desk makes: the moment of registration as "YYMMDDHHNNSS".
std::string orderNumber(const QDateTime &t);

OrderDraft make(const Shop &shop, std::mt19937 &rng, const QDateTime &regdate, const QDateTime &arrive);

} // namespace DemoOrders

} // namespace devserver
