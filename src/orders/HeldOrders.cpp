/*
 * Keeps the orders on hold in a vector and shows them as a table model, one row each with the
 * newest at index 0. hold, swap and take change the vector and tell the attached views in the same
 * step, so row numbers in the views and indexes in the vector agree.
 */
#include "HeldOrders.h"

#include <utility>

HeldOrders::HeldOrders(QObject *parent) : QAbstractTableModel(parent) {}

int HeldOrders::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_orders.size());
}

int HeldOrders::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HeldOrders::data(const QModelIndex &index, int role) const
{
    // Rejects invalid and out-of-range indexes before the row is used unchecked on the vector.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const HeldOrder &order = m_orders[size_t(index.row())];
    if (role == Qt::TextAlignmentRole)
        return index.column() == AddressColumn ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                               : QVariant(Qt::AlignCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
        return {};
    switch (index.column()) {
    case TelephoneColumn:
        return order.panel.telephoneTail();
    case AddressColumn:
        return order.panel.addressLine();
    case HeldAtColumn:
        return order.heldAt.toString(QStringLiteral("HH:mm"));
    default:
        return {};
    }
}

QVariant HeldOrders::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TelephoneColumn:
        return QStringLiteral("전화");
    case AddressColumn:
        return QStringLiteral("주소");
    case HeldAtColumn:
        return QStringLiteral("보류");
    default:
        return {};
    }
}

void HeldOrders::setOrders(std::vector<HeldOrder> orders)
{
    if (orders.size() > size_t(kMaxHeld))
        orders.resize(size_t(kMaxHeld));
    beginResetModel();
    m_orders = std::move(orders);
    endResetModel();
}

bool HeldOrders::hold(HeldOrder order)
{
    if (isFull())
        return false;
    // The insertion must lie between the begin and end calls, which name row 0 because new orders
    // go to the front.
    beginInsertRows({}, 0, 0);
    m_orders.insert(m_orders.begin(), std::move(order));
    endInsertRows();
    return true;
}

HeldOrder HeldOrders::swap(int row, HeldOrder instead)
{
    // at() throws for a bad row before anything is changed. The count stays the same, so this
    // works on a full list, where hold() refuses.
    HeldOrder out = std::exchange(m_orders.at(size_t(row)), std::move(instead));
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return out;
}

HeldOrder HeldOrders::take(int row)
{
    // Fetched before beginRemoveRows, so a bad row throws without leaving a removal begun. A
    // negative row becomes a huge size_t and throws as well.
    HeldOrder out = std::move(m_orders.at(size_t(row)));
    beginRemoveRows({}, row, row);
    m_orders.erase(m_orders.begin() + row);
    endRemoveRows();
    return out;
}
