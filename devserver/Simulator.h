#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <random>

namespace devserver {

class ManagerServer;
class OrderStore;

// The rest of the delivery world for a demo: on every tick one order in progress moves a state further
// (rider assigned, picked up, payment, delivered) and now and then another desk registers an order.
// Each change is written first and then told to the desks of the order's company group. With a seed the
// run of choices is the same every time; without one it starts anew.
class Simulator : public QObject
{
    Q_OBJECT
public:
    Simulator(OrderStore &store, ManagerServer &manager, int intervalMs,
              std::optional<std::uint32_t> seed = std::nullopt, QObject *parent = nullptr);
    void start();
    // One tick: one order changes (or a new one comes) and its group is told. The timer calls it.
    void step();

private:
    OrderStore &m_store;
    ManagerServer &m_manager;
    QTimer m_timer;
    std::mt19937 m_rng;
};

} // namespace devserver
