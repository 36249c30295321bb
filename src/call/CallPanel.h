#pragma once

#include <QFrame>
#include <QPointer>
#include <QTimer>

class CallBook;
class CallbackList;
class OrderBoard;
class QShortcut;
class QTableView;

// Beside the caller card: "통화 목록", the book's calls with their live ages and the board's orders in
// progress for each number, and under it "다시 걸 전화", the numbers to call back. Like the card it never
// takes the focus, so a ring never moves the agent's typing; kFocusKey takes the focus into the calls,
// again into the callbacks, and Escape gives it back where it was. Enter or a double click on a row shows
// that caller on the card; Delete marks a callback done.
class CallPanel : public QFrame
{
    Q_OBJECT
public:
    static constexpr Qt::Key kFocusKey = Qt::Key_F4;
    // How often the ages count and ringing runs out.
    static constexpr int kTickMs = 1000;
    // The board's rows are counted again at most this often.
    static constexpr int kBoardFollowMs = 250;

    // `shortcutHost` is the window whose kFocusKey belongs to the panel.
    CallPanel(CallBook *book, CallbackList *callbacks, OrderBoard *board, QWidget *shortcutHost,
              QWidget *parent = nullptr);

    QTableView *view() const { return m_view; }
    QTableView *callbackView() const { return m_callbackView; }
    CallBook *book() const { return m_book; }
    CallbackList *callbacks() const { return m_callbacks; }
    // Into the panel, and back to where the focus was.
    void enter();
    void leave();
    // The board's orders in progress counted again for the numbers shown.
    void countOrders();
    bool isTicking() const { return m_tick.isActive(); }

signals:
    void callerChosen(const QString &digits);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void choose(const QModelIndex &index);
    void followBook();
    void startTicking();
    QTableView *focusedView() const;

    CallBook *m_book;
    CallbackList *m_callbacks;
    QPointer<OrderBoard> m_board;
    QTableView *m_view;
    QTableView *m_callbackView;
    QPointer<QWidget> m_focusBefore;
    QString m_currentDigits;
    QTimer m_tick;
    QTimer m_boardChanged;
};
