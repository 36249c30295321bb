/*
 * Shows two lists of numbers as tables and keeps them current with two timers. m_tick ages both
 * models and stops once both are empty; startTicking(), called when either model resets, wakes it.
 * m_boardChanged gathers bursts of resets and board changes into one countOrders(), which hands
 * the result to both models. Keyboard focus is lent to a table by enter() and taken back by
 * leave() or when the focus goes elsewhere, while eventFilter() handles the keys in between. A
 * chosen row leaves the panel as callerChosen.
 */
#include "CallPanel.h"

#include "CallBook.h"
#include "CallbackList.h"
#include "board/BoardGuards.h"
#include "board/OrderBoard.h"
#include "common/Telephone.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

namespace {

void setUpView(QTableView *view, QAbstractItemModel *model)
{
    view->setModel(model);
    // Without a focus policy a click still selects a row but leaves the keyboard where it was;
    // enter() lifts this for a while.
    view->setFocusPolicy(Qt::NoFocus);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->horizontalHeader()->setStretchLastSection(true);
    // The columns are short and fit the panel; a scroll bar would only take a row's room.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

} // namespace

// `book` and `callbacks` are used at once and must not be null. `board` and `shortcutHost` may be:
// without them no board changes are followed, or no key is bound.
CallPanel::CallPanel(CallBook *book, CallbackList *callbacks, OrderBoard *board, QWidget *shortcutHost,
                     QWidget *parent)
    : QFrame(parent), m_book(book), m_callbacks(callbacks), m_board(board), m_view(new QTableView(this)),
      m_callbackView(new QTableView(this))
{
    setObjectName(QStringLiteral("pnl_calls1"));
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::NoFocus);
    // The title and both tool tips take the key's name from kFocusKey, so they follow it if it
    // changes.
    const QString key = QKeySequence(kFocusKey).toString(QKeySequence::NativeText);
    auto *title = new QLabel(QStringLiteral("통화 목록 (%1)").arg(key), this);
    title->setBuddy(m_view);
    m_view->setObjectName(QStringLiteral("grd_calls1"));
    m_view->setAccessibleName(QStringLiteral("통화 목록"));
    m_view->setToolTip(
        QStringLiteral("%1: 통화 목록으로 이동, Enter 또는 두 번 클릭: 발신자 보기, Esc: 돌아가기").arg(key));
    setUpView(m_view, book);
    // The filter sees the table's keys before the table does, which lets Enter, Escape and Delete
    // take the panel's meaning.
    m_view->installEventFilter(this);
    auto *callbackTitle = new QLabel(QStringLiteral("다시 걸 전화"), this);
    callbackTitle->setBuddy(m_callbackView);
    m_callbackView->setObjectName(QStringLiteral("grd_callbacks1"));
    m_callbackView->setAccessibleName(QStringLiteral("다시 걸 전화"));
    m_callbackView->setToolTip(
        QStringLiteral(
            "%1 두 번: 다시 걸 전화로 이동, Enter 또는 두 번 클릭: 발신자 보기, Delete: 완료, Esc: 돌아가기")
            .arg(key));
    setUpView(m_callbackView, callbacks);
    m_callbackView->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(title);
    layout->addWidget(m_view, 3);
    layout->addWidget(callbackTitle);
    layout->addWidget(m_callbackView, 2);
    setFixedWidth(272);

    connect(m_view, &QAbstractItemView::doubleClicked, this, &CallPanel::choose);
    connect(m_callbackView, &QAbstractItemView::doubleClicked, this, &CallPanel::choose);
    connect(callbacks, &QAbstractItemModel::modelReset, this, [this] {
        startTicking();
        // A running single shot is left alone, not restarted, so a steady stream of changes cannot
        // put the count off beyond kBoardFollowMs.
        if (!m_boardChanged.isActive())
            m_boardChanged.start();
    });
    // The agent's place in the panel stays on the same number when the rows change under it.
    connect(book, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // The reset drops the view's current index, so the number is noted before it and looked up
        // again in followBook().
        const QModelIndex current = m_view->currentIndex();
        m_currentDigits = current.isValid() ? current.data(CallBook::DigitsRole).toString() : QString();
    });
    connect(book, &QAbstractItemModel::modelReset, this, &CallPanel::followBook);

    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        // Both models tick before the check, so a tick that removes the last row also stops the
        // timer.
        m_book->tick();
        m_callbacks->tick();
        if (m_book->rowCount() == 0 && m_callbacks->rowCount() == 0)
            m_tick.stop();
    });
    m_boardChanged.setSingleShot(true);
    m_boardChanged.setInterval(kBoardFollowMs);
    connect(&m_boardChanged, &QTimer::timeout, this, &CallPanel::countOrders);
    if (StringGrid *grid = board ? board->grid() : nullptr) {
        const auto follow = [this] {
            // With both lists empty there is no number to count for, so board changes cost
            // nothing; the next model reset asks for a count.
            if ((m_book->rowCount() > 0 || m_callbacks->rowCount() > 0) && !m_boardChanged.isActive())
                m_boardChanged.start();
        };
        StringGridModel *model = grid->gridModel();
        connect(model, &QAbstractItemModel::modelReset, this, follow);
        connect(model, &QAbstractItemModel::dataChanged, this, follow);
        connect(model, &QAbstractItemModel::rowsInserted, this, follow);
        connect(model, &QAbstractItemModel::rowsRemoved, this, follow);
    }
    if (shortcutHost) {
        auto *focusKey = new QShortcut(QKeySequence(kFocusKey), shortcutHost);
        // The key works from anywhere in the host's window, not only while the panel has the
        // focus.
        focusKey->setContext(Qt::WindowShortcut);
        connect(focusKey, &QShortcut::activated, this, &CallPanel::enter);
    }
    // The models may already hold rows, and no reset would come to announce them.
    startTicking();
}

void CallPanel::startTicking()
{
    // Starting a running timer would begin its interval anew, and resets coming faster than
    // kTickMs would then hold the ages still.
    if ((m_book->rowCount() > 0 || m_callbacks->rowCount() > 0) && !m_tick.isActive())
        m_tick.start();
}

void CallPanel::followBook()
{
    startTicking();
    if (!m_currentDigits.isEmpty()) {
        // numbers() lists the calls in row order, so the position found is the row. A number that
        // has gone gives -1 and no row is chosen in its place.
        const int row = int(m_book->numbers().indexOf(m_currentDigits));
        if (row >= 0)
            m_view->setCurrentIndex(m_book->index(row, 0));
    }
    if (!m_boardChanged.isActive())
        m_boardChanged.start();
}

void CallPanel::countOrders()
{
    // Each shown number gets an entry first, so the board scan can skip strangers with one lookup
    // and a number without orders is still reported. A number in both lists shares one entry.
    QHash<QString, BoardCalls> found;
    for (const QStringList &numbers : {m_book->numbers(), m_callbacks->numbers()}) {
        for (const QString &digits : numbers)
            found.insert(digits, {});
    }
    StringGrid *grid = m_board ? m_board->grid() : nullptr;
    if (grid && !found.isEmpty()) {
        const StringGridModel *model = grid->gridModel();
        for (int row = 1; row < model->gridRowCount(); ++row) {
            const QByteArrayView tel = model->cellUtf8(OrderBoard::ColCustomerTel, row);
            if (tel.isEmpty())
                continue;
            // The board's text is reduced to digits because the keys are digits; differently
            // written forms of a number then meet in one entry.
            const auto it = found.find(telephoneDigits(QString::fromUtf8(tel)));
            if (it == found.end())
                continue;
            if (BoardGuards::inProgress(model->cellUtf8(OrderBoard::ColStateCode, row)))
                ++it->inProgress;
            const QString text = QString::fromUtf8(model->cellUtf8(OrderBoard::ColRegTime, row)).trimmed();
            // Seconds are tried first: 9:05:30 fits here, while 9:05 fails and fits the second
            // form. Text that fits neither leaves the order counted but adds no time.
            QTime registered = QTime::fromString(text, QStringLiteral("H:mm:ss"));
            if (!registered.isValid())
                registered = QTime::fromString(text, QStringLiteral("H:mm"));
            if (registered.isValid() &&
                (!it->newestRegistered.isValid() || registered > it->newestRegistered))
                it->newestRegistered = registered;
        }
    }
    QHash<QString, int> counts;
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        // The book gets only numbers with orders in progress, as a missing one reads as zero
        // there. The callbacks get `found` whole, with the newest times as well.
        if (it->inProgress > 0)
            counts.insert(it.key(), it->inProgress);
    }
    m_book->setInProgress(counts);
    m_callbacks->followBoard(found);
}

QTableView *CallPanel::focusedView() const
{
    QWidget *focus = QApplication::focusWidget();
    return focus == m_view ? m_view : focus == m_callbackView ? m_callbackView : nullptr;
}

void CallPanel::enter()
{
    QTableView *from = focusedView();
    // Noted only on the way in from outside. On a second press the focus is already on a table,
    // and noting that would make Escape return into the panel.
    if (!from)
        m_focusBefore = QApplication::focusWidget();
    // The key again moves on to the callbacks, and back.
    QTableView *to = from == m_view ? m_callbackView : m_view;
    // The policy is lent for as long as the table has the focus; when the focus moves to the other
    // table, the FocusOut branch of eventFilter() resets the one left behind.
    to->setFocusPolicy(Qt::StrongFocus);
    to->setFocus(Qt::ShortcutFocusReason);
    // A first visit starts on the top row so that Enter has a caller to show; a current row from
    // before is kept.
    if (!to->currentIndex().isValid() && to->model()->rowCount() > 0)
        to->setCurrentIndex(to->model()->index(0, 0));
}

void CallPanel::leave()
{
    m_view->setFocusPolicy(Qt::NoFocus);
    m_callbackView->setFocusPolicy(Qt::NoFocus);
    // The pointer is guarded: a widget destroyed while the agent was in the panel reads as null
    // here and is not touched.
    if (m_focusBefore)
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    else
        m_view->clearFocus();
}

void CallPanel::choose(const QModelIndex &index)
{
    // Enter in a table with no current row arrives with an invalid index and emits nothing.
    if (index.isValid())
        emit callerChosen(index.data(CallBook::DigitsRole).toString()); // the same role in both lists
}

bool CallPanel::eventFilter(QObject *watched, QEvent *event)
{
    auto *view =
        watched == m_view || watched == m_callbackView ? static_cast<QTableView *>(watched) : nullptr;
    if (view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape) {
            leave();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            choose(view->currentIndex());
            return true;
        }
        // Delete is taken only in the callback table; in the call table it falls through to the
        // default handling. With no current row, markDone() is handed -1.
        if (key == Qt::Key_Delete && view == m_callbackView) {
            m_callbacks->markDone(view->currentIndex().row());
            return true;
        }
    }
    // Covers leaving by a click or Tab, when leave() does not run. The event is not consumed, so
    // the table still handles its own loss of focus.
    if (view && event->type() == QEvent::FocusOut)
        view->setFocusPolicy(Qt::NoFocus);
    return QFrame::eventFilter(watched, event);
}
