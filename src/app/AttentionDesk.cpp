/*
 * Keeps a small table of orders that need a look next to the board and lets the user open or
 * acknowledge them from it. The list works on the board grid's model; changes there reach it
 * through a short single-shot timer, and the minute clock calls the same review directly. Order
 * notices from the manager link and orders registered through the entry go straight to the list.
 * Each of these calls passes the time from AppClock, so the list's waits are measured on one
 * clock.
 */
#include "AttentionDesk.h"

#include "board/BoardView.h"
#include "link/ManagerLink.h"
#include "orders/OrderEntry.h"
#include "platform/AppClock.h"
#include "platform/MinuteClock.h"
#include "widgets/StringGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>

// The board, its grid, the view, the link, the clock and the entry may each be null; that source
// is then left unconnected. The table is a child of the holder, while the list belongs to this
// object.
AttentionDesk::AttentionDesk(QWidget *holder, OrderBoard *board, BoardView *view, ManagerLink *link,
                             MinuteClock *clock, OrderEntry *entry, int riderWaitMinutes, QObject *parent)
    : QObject(parent), m_board(board),
      m_list(new AttentionList(board && board->grid() ? board->grid()->gridModel() : nullptr, this)),
      m_table(new QTableView(holder))
{
    m_list->setRiderWait(std::chrono::minutes(riderWaitMinutes));
    if (view) {
        // The list keeps this callback, so the guarded pointer turns null if the view is destroyed
        // first and the chime is then skipped.
        const QPointer<BoardView> chimes(view);
        m_list->setChime([chimes] {
            if (chimes)
                chimes->chime();
        });
    }
    m_table->setObjectName(QStringLiteral("grid_attention1"));
    m_table->setAccessibleName(QStringLiteral("확인할 주문"));
    m_table->setModel(m_list);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(20);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Sized to the rows in view only: sizing to every row would lay out the whole list on each change,
    // and a busy evening's late list is long enough to cost the window whole frames.
    m_table->horizontalHeader()->setResizeContentsPrecision(0);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Two rows in view under the caller card, so the card keeps room for a caller's past orders.
    m_table->setFixedHeight(64);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setWordWrap(false);
    m_table->installEventFilter(this);
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        const auto &items = m_list->items();
        if (!m_board || index.row() < 0 || index.row() >= int(items.size()))
            return;
        // Copied out because items is a reference into the list, which may change while the order
        // is being opened.
        const OrderKey key = items[std::size_t(index.row())].key;
        m_board->openOrder(key);
    });

    m_follow.setSingleShot(true);
    m_follow.setInterval(kFollowMs);
    connect(&m_follow, &QTimer::timeout, this, &AttentionDesk::review);
    if (StringGrid *grid = board ? board->grid() : nullptr) {
        // A running timer is not restarted: a burst of changes ends in one review, kFollowMs after
        // its first change, and a steady stream cannot put the review off forever.
        const auto follow = [this] {
            if (!m_follow.isActive())
                m_follow.start();
        };
        StringGridModel *model = grid->gridModel();
        connect(model, &QAbstractItemModel::modelReset, this, follow);
        connect(model, &QAbstractItemModel::dataChanged, this, follow);
        connect(model, &QAbstractItemModel::rowsInserted, this, follow);
        connect(model, &QAbstractItemModel::rowsRemoved, this, follow);
    }
    // Waits grow even when the grid stays still, so the passing minutes need a review too.
    if (clock)
        connect(clock, &MinuteClock::minutesChanged, this, &AttentionDesk::review);
    if (link)
        connect(link, &ManagerLink::orderNoticeCode, this, [this](const QString &code, const OrderKey &key) {
            m_list->noticed(code, key, AppClock::now());
        });
    if (entry)
        connect(entry, &OrderEntry::orderRegistered, this, [this](const OrderKey &key, const QString &) {
            m_list->registeredHere(key, AppClock::now());
        });
}

void AttentionDesk::review()
{
    m_list->review(AppClock::now());
}

bool AttentionDesk::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Is -1 when no row is current, and is passed on like that.
            const int row = m_table->currentIndex().row();
            m_list->acknowledge(row, AppClock::now());
            // Keeps the selection near the same place for the next key press: if row 4 was the
            // last of five and four remain, min(4, 3) selects row 3. With -1 the first row is
            // selected.
            if (m_list->rowCount() > 0)
                m_table->selectRow(std::min(std::max(row, 0), m_list->rowCount() - 1));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
