/*
 * Plays the riders and the other desks: each timer tick changes one order in the store and tells
 * that order's company group through the manager server. The constructor only sets the timer up;
 * ticks begin with start. Within step the store comes first, because the notice is built from the
 * key and state it returns.
 */
#include "Simulator.h"

#include "ManagerServer.h"
#include "OrderRecord.h"
#include "OrderStore.h"

#include <QDateTime>

#include <cstdio>
#include <exception>

namespace devserver {

namespace {

// The notice for the state an order has just reached.
const char *noticeCode(int state)
{
    switch (state) {
    case OrderState::Ordered:
        return "MR0001";
    case OrderState::RiderAssigned:
        return "MR0011";
    case OrderState::PickedUp:
        return "MR0012";
    case OrderState::Paying:
        return "MR0013";
    case OrderState::Delivered:
        return "MR0021";
    // Any other state has no notice; step then leaves the stored change untold.
    default:
        return nullptr;
    }
}

} // namespace

Simulator::Simulator(OrderStore &store, ManagerServer &manager, int intervalMs,
                     std::optional<std::uint32_t> seed, QObject *parent)
    : QObject(parent), m_store(store), m_manager(manager), m_rng(seed ? *seed : std::random_device{}())
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &Simulator::step);
}

void Simulator::start()
{
    m_timer.start();
}

void Simulator::step()
{
    try {
        const QDateTime now = QDateTime::currentDateTime();
        // About one tick in five brings a new order; the board never runs dry.
        std::optional<Progress> change;
        if (std::uniform_int_distribution<int>(0, 4)(m_rng) == 0)
            change = m_store.addRandomOrder(m_rng, now);
        if (!change)
            change = m_store.advanceRandomOrder(m_rng, now);
        if (!change)
            change = m_store.addRandomOrder(m_rng, now);
        if (!change || change->companyGroup.empty())
            return;
        const char *code = noticeCode(change->newState);
        if (!code)
            return;
        // The fields are joined by bars: a newly assigned rider gives MR0011, then centerId,
        // companyId and somNo.
        const QByteArray line = QByteArray(code) + '|' + QByteArray::fromStdString(change->key.centerId) +
                                '|' + QByteArray::fromStdString(change->key.companyId) + '|' +
                                QByteArray::fromStdString(change->key.somNo);
        m_manager.notifyGroup(QByteArray::fromStdString(change->companyGroup), line);
    } catch (const std::exception &e) {
        // Caught here so that no exception leaves a slot called from Qt's event loop; the timer
        // keeps running and the next tick tries again.
        std::fprintf(stderr, "desk_devserver: simulator: %s\n", e.what());
    }
}

} // namespace devserver
