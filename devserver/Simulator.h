#pragma once

#include <QObject>
#include <QTimer>

#include <random>

class ManagerServer;
class OrderStore;

// The rest of the delivery world for a demo: on every tick one order in progress moves a state further
// (rider assigned, picked up, payment, delivered) and now and then another desk registers an order.
// Each change is written first and then told to the desks of the order's company group.
class Simulator : public QObject
{
    Q_OBJECT
public:
    Simulator(OrderStore &store, ManagerServer &manager, int intervalMs, QObject *parent = nullptr);
    void start();

private:
    void step();

    OrderStore &m_store;
    ManagerServer &m_manager;
    QTimer m_timer;
    std::mt19937 m_rng;
};
