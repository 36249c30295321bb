#pragma once

#include <QFrame>
#include <QPointer>
#include <QTimer>

class CallBook;
class OrderBoard;
class QShortcut;
class QTableView;

// The panel "통화 목록" beside the caller card: the book's calls with their live ages and the board's
// orders in progress for each number. Like the card it never takes the focus, so a ring never moves the
// agent's typing; kFocusKey takes the focus into it and Escape gives it back where it was. Enter or a
// double click on a row shows that caller on the card.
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
    CallPanel(CallBook *book, OrderBoard *board, QWidget *shortcutHost, QWidget *parent = nullptr);

    QTableView *view() const { return m_view; }
    CallBook *book() const { return m_book; }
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

    CallBook *m_book;
    QPointer<OrderBoard> m_board;
    QTableView *m_view;
    QPointer<QWidget> m_focusBefore;
    QString m_currentDigits;
    QTimer m_tick;
    QTimer m_boardChanged;
};
