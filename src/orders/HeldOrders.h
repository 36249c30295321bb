#pragma once

#include <QAbstractTableModel>

#include <vector>

#include "PanelDraft.h"

// The orders put on hold for the next call, newest first: the telephone's last four digits, the address
// and the moment each was put aside. A held order is only ever brought back to the panel, never sent from
// here.
class HeldOrders : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TelephoneColumn, AddressColumn, HeldAtColumn, ColumnCount };
    static constexpr int kMaxHeld = 5;

    explicit HeldOrders(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const std::vector<HeldOrder> &orders() const { return m_orders; }
    bool isFull() const { return int(m_orders.size()) >= kMaxHeld; }
    // The whole list at once (a restart brings it back); past kMaxHeld the oldest are left out.
    void setOrders(std::vector<HeldOrder> orders);
    // At the top; false when the list is full.
    bool hold(HeldOrder order);
    // Takes the order of `row` out of the list and puts `instead` in its place.
    HeldOrder swap(int row, HeldOrder instead);
    HeldOrder take(int row);

private:
    std::vector<HeldOrder> m_orders;
};
