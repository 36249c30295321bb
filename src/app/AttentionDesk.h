#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "board/OrderBoard.h" // QPointer members need the whole type
#include "orders/AttentionList.h"

class BoardView;
class ManagerLink;
class MinuteClock;
class OrderEntry;
class QTableView;
class QWidget;

// "확인할 주문" on the main window: the attention list under the caller card, reviewed when the board
// changes, at every minute and on every change notice. Space or Enter acknowledges the current row; a
// double click opens the order in the edit dialog through the board's own door; a new row rings the
// board's chime.
class AttentionDesk : public QObject
{
    Q_OBJECT
public:
    // The board's rows are re-read now and then; the list follows them at most this often.
    static constexpr int kFollowMs = 250;

    AttentionDesk(QWidget *holder, OrderBoard *board, BoardView *view, ManagerLink *link, MinuteClock *clock,
                  OrderEntry *entry, int riderWaitMinutes, QObject *parent = nullptr);

    AttentionList *list() const { return m_list; }
    QTableView *table() const { return m_table; }
    void review();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<OrderBoard> m_board;
    AttentionList *m_list;
    QTableView *m_table;
    QTimer m_follow;
};
