#pragma once

#include "RingLine.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "orders/OrderEntry.h"

class AddressEntry;
class CallBook;
class CallerCard;
class OrderBoard;
class PostQueue;
class QLineEdit;
class QShortcut;
class QThreadPool;
class TWebPost;
struct CallerHistory;

// The caller on the line: a ring, or a number the agent typed (F5, or leaving the telephone box with at
// least kTypedDigits digits), shows the caller card: the number, the board's orders in progress for it and
// its past orders from the finished-order search, asked on the board's request line. A newer caller
// replaces the one being looked up, whose answer is dropped.
//
// A ring fills the telephone box only while the panel is empty; with an order under way the card offers
// the number (F6) and the panel stays as it is. F7 writes a past order's address into the panel as the
// address window's commit does; the shop, the amount and "배달입력" stay the agent's.
//
// The number stays on the screen only while it is needed (until its order is registered or the panel
// cleared, or kForgetAfter after the last call) and never reaches the support log.
class CallerDesk : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::minutes kForgetAfter{10};
    // A number typed into the telephone box opens the card when the box is left with at least this many
    // digits: fewer is a number still being typed.
    static constexpr int kTypedDigits = 9;

    struct Controls
    {
        CallerCard *card = nullptr;
        // The window whose F6 and F7 belong to the card.
        QWidget *shortcutHost = nullptr;
        OrderEntry::Controls panel;
    };

    enum class Source { Ring, Typed, Chosen };

    CallerDesk(const Controls &controls, OrderBoard *board, PostQueue *select, OrderEntry *entry,
               AddressEntry *address, QObject *parent = nullptr);
    ~CallerDesk() override;

    // A ring shows on the card unless the agent is typing an order for the caller the card shows; the
    // call panel then holds it for the agent to choose.
    void ring(const RingLine::Ring &ring);
    // The calls of the last minutes: when the card empties, a call still ringing takes it.
    void setCallBook(CallBook *book);
    // A caller chosen in the call panel.
    void chooseCaller(const QString &digits);
    // The telephone box was left or F5 pressed in it.
    void telephoneEntered(const QString &text, bool byKey);
    // F6: the card's number into the telephone box.
    void useNumber();
    // F7 on the selected past order (the newest when none is selected), or a double click on one.
    void repeatSelected();
    QCoro::Task<> repeatOrder(int row);
    // Empties the card and forgets the number.
    void clear();

    QString digits() const { return m_digits; }
    bool isLoadingHistory() const { return m_historyRunning; }
    bool isRepeating() const { return m_repeating; }
    // Time left before the number is forgotten; negative when no number is shown.
    int forgetRemainingMs() const { return m_forget.isActive() ? m_forget.remainingTime() : -1; }
    // History answers that came back for a number no longer shown and were dropped.
    int droppedAnswers() const { return m_dropped; }
    // Exchanges asked for so far (the history and the repeat's order records).
    int historyRequests() const { return m_requests; }
    // The pool the history answers are read on (null: the global one); a test holds its own there.
    void setReadingPool(QThreadPool *pool) { m_readingPool = pool; }

signals:
    void statusMessage(const QString &text);
    // A caller's history is on the card (also when it says it could not be read).
    void historyShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show(const QString &digits, Source source);
    // An order for `telephone` was registered, or the panel holding it emptied.
    void callEnded(const QString &telephone);
    bool panelEmpty() const;
    // The panel holds more than the card's own number: an order for that caller is being typed.
    bool typingForCaller() const;
    // The number shown goes into an empty panel, or is offered (F6).
    void fillOrOffer(const QString &digits, Source source);
    void refreshInProgress();
    QCoro::Task<> historyLoop();
    void showHistory(CallerHistory &history);

    // One exchange on the board's request line: the reply, or why there is none.
    struct Answer
    {
        bool answered = false;
        QByteArray bytes;
        QString why;
    };
    using SetUp = std::function<void(TWebPost &)>;
    QCoro::Task<Answer> exchange(SetUp setUp);

    Controls m_c;
    QPointer<CallerCard> m_card;
    QPointer<OrderBoard> m_board;
    QPointer<PostQueue> m_select;
    QPointer<OrderEntry> m_entry;
    QPointer<AddressEntry> m_address;
    QPointer<CallBook> m_book;
    QString m_digits;
    quint64 m_generation = 0;
    quint64 m_asked = 0;
    bool m_historyRunning = false;
    bool m_repeating = false;
    int m_dropped = 0;
    int m_requests = 0;
    QTimer m_forget;
    QTimer m_boardChanged;
    QThreadPool *m_readingPool = nullptr;
    QShortcut *m_f6 = nullptr;
    QShortcut *m_f7 = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
