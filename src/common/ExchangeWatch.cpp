/*
 * Two shared watches, each created on first use, relay outcomes by signal; told() is raised before
 * the signal goes out.
 */
#include "ExchangeWatch.h"

ExchangeWatch &ExchangeWatch::orderService()
{
    static ExchangeWatch watch;
    return watch;
}

ExchangeWatch &ExchangeWatch::addressServices()
{
    static ExchangeWatch watch;
    return watch;
}

void ExchangeWatch::tell(Health health, const QString &what, const QString &why)
{
    ++m_told;
    emit exchangeEnded(health, what, why);
}
