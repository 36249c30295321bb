#pragma once

#include <QDateTime>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <vector>

#include "board/BoardGuards.h"
#include "service/OrderDraft.h"

class OrderBoard;
class StaleBoardBand;

class QWidget;

// The question before a registration: when the board holds an order in progress for the same customer
// telephone or the same delivery address, registered within the last hour, the agent is asked before the
// order goes, since two agents (or one after a dropped call) entering the same order costs a delivery.
// It reads only the board's rows, so it costs no request. "취소" is the default and Escape.
//
// While the band says the board may be stale, finding nothing proves nothing: the question comes for
// every order then, naming the orders it does see and saying since when the board may miss changes.
class DuplicateWarning : public QObject
{
    Q_OBJECT
public:
    // `band`, when given, tells whether the board may be missing changes.
    DuplicateWarning(OrderBoard *board, QWidget *owner, QObject *parent = nullptr,
                     StaleBoardBand *band = nullptr);

    // True when the order may go: nothing alike on a board that is current, or the agent chose
    // "그래도 입력".
    QCoro::Task<bool> confirm(OrderDraft draft);

    // The board orders alike to the order, as the question would name them.
    std::vector<BoardGuards::SameCustomerOrder> sameCustomer(const OrderDraft &draft) const;
    // The question's text for those orders; `staleSince`, when valid, the moment since which the board
    // may be missing changes.
    static QString questionText(const std::vector<BoardGuards::SameCustomerOrder> &orders,
                                const QDateTime &staleSince = QDateTime());
    // The status line when the agent kept the order back: because the board shows an order alike, or,
    // with `foundOrders` false, only because the board may be stale.
    static QString declinedText(bool foundOrders = true);
    // That line for the question asked last.
    QString lastDeclinedText() const { return declinedText(m_lastFoundOrders); }

    QMessageBox *question() const { return m_question; }

    // At most this many orders are named one by one; the rest are counted.
    static constexpr int kNamedOrders = 5;

signals:
    void questionOpened(QMessageBox *box);

private:
    QPointer<OrderBoard> m_board;
    QPointer<QWidget> m_owner;
    QPointer<StaleBoardBand> m_band;
    QPointer<QMessageBox> m_question;
    bool m_lastFoundOrders = true;
};
