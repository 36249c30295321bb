#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <vector>

#include "BoardGuards.h"
#include "OrderDraft.h"

class OrderBoard;

class QWidget;

// The question before a registration: when the board holds an order in progress for the same customer
// telephone or the same delivery address, registered within the last hour, the agent is asked before the
// order goes, since two agents (or one after a dropped call) entering the same order costs a delivery.
// It reads only the board's rows, so it costs no request. "취소" is the default and Escape.
class DuplicateWarning : public QObject
{
    Q_OBJECT
public:
    DuplicateWarning(OrderBoard *board, QWidget *owner, QObject *parent = nullptr);

    // True when the order may go: nothing alike on the board, or the agent chose "그래도 입력".
    QCoro::Task<bool> confirm(OrderDraft draft);

    // The board orders alike to the order, as the question would name them.
    std::vector<BoardGuards::SameCustomerOrder> sameCustomer(const OrderDraft &draft) const;
    // The question's text for those orders.
    static QString questionText(const std::vector<BoardGuards::SameCustomerOrder> &orders);
    // The status line when the agent kept the order back.
    static QString declinedText();

    // The question while it is open, or null.
    QMessageBox *question() const { return m_question; }

    // At most this many orders are named one by one; the rest are counted.
    static constexpr int kNamedOrders = 5;

signals:
    void questionOpened(QMessageBox *box);

private:
    QPointer<OrderBoard> m_board;
    QPointer<QWidget> m_owner;
    QPointer<QMessageBox> m_question;
};
