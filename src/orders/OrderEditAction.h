#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include "board/OrderBoard.h"    // QPointer members need the whole type
#include "board/PostQueue.h"     // OrderBoard.h holds a QPointer to it
#include "link/ManagerLink.h"    // QPointer members need the whole type
#include "orders/ordereditu.h"   // QPointer members need the whole type
#include "widgets/AlertWindow.h" // QPointer members need the whole type

// What follows the board's edit action for one order: the edit dialog, opened with open() and
// awaited to its end, then by its Tag the notice to the other desks ("MR0002" changed, "MR0003"
// cancelled) and the refresh of that order on the board. A dialog closed without a change does nothing.
class OrderEditAction : public QObject
{
    Q_OBJECT
public:
    OrderEditAction(QWidget *owner, OrderBoard *board, ManagerLink *link, AlertWindow *ownerAlert,
                    QObject *parent = nullptr);

    // For the board's orderOpened: runs the action and drops whatever it raises.
    void open(const OrderKey &key);
    // The action itself; nothing without the whole key or while a dialog is open. Failures of the
    // notice and the refresh are dropped.
    QCoro::Task<> run(OrderKey key);
    Tordereditf *dialog() const { return m_dialog.data(); }

signals:
    // The dialog was created and opened; tests and the screenshots drive it from here.
    void dialogOpened(Tordereditf *dialog);
    // One line for the status bar once a change or a cancel went through.
    void statusMessage(const QString &text);

private:
    QPointer<QWidget> m_owner;
    QPointer<OrderBoard> m_board;
    QPointer<ManagerLink> m_link;
    QPointer<AlertWindow> m_ownerAlert;
    QPointer<Tordereditf> m_dialog;
};
