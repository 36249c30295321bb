#include "BoardView.h"

#include "BoardFilter.h"
#include "OrderBoard.h"
#include "common/Async.h"
#include "common/func.h"
#include "platform/AppClock.h"
#include "widgets/StringGrid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>

namespace {

using B = OrderBoard;

constexpr qint64 kMsPerDay = 24 * 60 * 60 * 1000;

// The desk's wall clock in milliseconds, as the board's minute column counts it.
qint64 wallClockMs(const QDate &date, const QTime &time)
{
    return date.toJulianDay() * kMsPerDay + time.msecsSinceStartOfDay();
}

qint64 wallClockNow()
{
    const QDateTime now = AppClock::now();
    return wallClockMs(now.date(), now.time());
}

} // namespace

BoardView::BoardView(OrderBoard *board, QWidget *barParent, QObject *parent)
    : QObject(parent), m_board(board), m_lastPassMs(wallClockNow())
{
    StringGrid *grid = board->grid();
    StringGridModel *model = grid->gridModel();
    m_filter = new BoardFilter(model, this);

    m_bar = new QWidget(barParent);
    m_bar->setObjectName(QStringLiteral("pnl_filter1"));
    auto *layout = new QHBoxLayout(m_bar);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(QStringLiteral("목록 검색"), m_bar);
    m_line = new QLineEdit(m_bar);
    m_line->setObjectName(QStringLiteral("edt_filter1"));
    m_line->setAccessibleName(QStringLiteral("목록 검색"));
    m_line->setPlaceholderText(QStringLiteral("매장명, 고객전화, 배달주소 (Ctrl+F)"));
    m_line->setClearButtonEnabled(true);
    label->setBuddy(m_line);
    layout->addWidget(label);
    layout->addWidget(m_line, 1);
    for (int group = 0; group < BoardFilter::StateGroupCount; ++group) {
        auto *box = new QCheckBox(BoardFilter::stateGroupName(group), m_bar);
        box->setObjectName(QStringLiteral("chk_filter_state%1").arg(group + 1));
        box->setChecked(true);
        layout->addWidget(box);
        m_switches[static_cast<size_t>(group)] = box;
        connect(box, &QCheckBox::toggled, m_filter,
                [this, group](bool on) { m_filter->setStateShown(group, on); });
    }
    connect(m_line, &QLineEdit::textChanged, m_filter, &BoardFilter::setSearchText);

    grid->setModel(m_filter);
    QHeaderView *header = grid->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorClearable(true);
    // Unsorted until the agent clicks a header: the board's own order, newest orders on top.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    grid->setSortingEnabled(true);

    // Tab leaves the board for the next control, as in the panel; the arrows move within it.
    grid->setTabKeyNavigation(false);
    m_viewport = grid->viewport();
    m_viewport->installEventFilter(this);

    connect(model, &QAbstractItemModel::modelReset, this, &BoardView::recountSoon);
    connect(model, &QAbstractItemModel::rowsInserted, this, &BoardView::recountSoon);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &BoardView::recountSoon);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                // The minute pass rewrites the minutes column alone, which no count reads; the late count
                // follows the clock through minutePassed.
                if (from.column() == B::ColMinutes && to.column() == B::ColMinutes)
                    return;
                recountSoon();
            });

    m_flashEnd.setSingleShot(true);
    m_flashEnd.setInterval(kFlashMs);
    connect(&m_flashEnd, &QTimer::timeout, m_filter, [this] { m_filter->setFlashing({}); });
    recountSoon();
}

QString BoardView::countsText(const Counts &counts)
{
    QStringList parts;
    for (int group = 0; group < BoardFilter::StateGroupCount; ++group)
        parts << QStringLiteral("%1 %2").arg(BoardFilter::stateGroupName(group)).arg(counts.perGroup[group]);
    parts << QStringLiteral("%1 %2").arg(StatusName(QStringLiteral("4"))).arg(counts.paying);
    parts << QStringLiteral("늦음 %1").arg(counts.late);
    return parts.join(QStringLiteral(" · "));
}

void BoardView::recountSoon()
{
    // A whole board or a minute pass is one count, however many notices it sent.
    if (m_countRow > 0) {
        m_countAgain = true;
        return;
    }
    if (m_recountPending)
        return;
    m_recountPending = true;
    Async::nextTurn(this, [this] { recount(); });
}

void BoardView::recount()
{
    m_recountPending = false;
    if (!m_board || !m_board->grid()) {
        m_countRow = 0;
        return;
    }
    const StringGridModel *model = m_board->grid()->gridModel();
    if (m_countRow == 0) {
        m_countRow = 1;
        m_partial = {};
        m_countNow = wallClockNow();
    }
    const int rows = model->gridRowCount();
    // A board of a hundred thousand orders is counted a share per turn, so that the window keeps drawing.
    const int end = std::min(rows, m_countRow + kCountRowsPerTurn);
    for (int row = m_countRow; row < end; ++row) {
        if (model->cellUtf8(B::ColCompanyId, row).isEmpty())
            continue;
        const QByteArrayView state = model->cellUtf8(B::ColStateCode, row);
        const int group = BoardFilter::stateGroupOf(state);
        if (group >= 0)
            ++m_partial.perGroup[static_cast<size_t>(group)];
        else if (state == "4")
            ++m_partial.paying;
        const std::optional<qint64> requested = OrderBoard::requestedTime(model, row);
        if (requested && *requested < m_countNow)
            ++m_partial.late;
    }
    if (end < rows) {
        m_countRow = end;
        m_recountPending = true;
        Async::nextTurn(this, [this] { recount(); });
        return;
    }
    m_countRow = 0;
    const Counts counts = m_partial;
    const bool changed = counts.perGroup != m_counts.perGroup || counts.paying != m_counts.paying ||
                         counts.late != m_counts.late;
    m_counts = counts;
    if (changed || !m_counted)
        emit countsChanged(countsText(m_counts));
    m_counted = true;
    // Rows that changed while the count went on are counted again.
    if (m_countAgain) {
        m_countAgain = false;
        recountSoon();
    }
}

bool BoardView::wasAnnouncedLate(const OrderKey &key) const
{
    return m_announced.contains(key);
}

void BoardView::minutePassed()
{
    if (!m_board || !m_board->grid())
        return;
    const StringGridModel *model = m_board->grid()->gridModel();
    const qint64 now = wallClockNow();
    const qint64 since = m_lastPassMs;
    m_lastPassMs = now;
    QSet<OrderKey> turned;
    const int rows = model->gridRowCount();
    for (int row = 1; row < rows; ++row) {
        const std::optional<qint64> requested = OrderBoard::requestedTime(model, row);
        // Late from the moment the minutes to the requested time fall below zero, on this desk's watch.
        if (!requested || *requested < since || *requested >= now)
            continue;
        if (model->cellUtf8(B::ColCompanyId, row).isEmpty())
            continue;
        OrderKey key = OrderBoard::keyAt(model, row);
        if (m_announced.contains(key))
            continue;
        m_announced.insert(key, *requested);
        turned.insert(std::move(key));
    }
    for (auto it = m_announced.begin(); it != m_announced.end();) {
        if (it.value() < now - kMsPerDay)
            it = m_announced.erase(it);
        else
            ++it;
    }
    recountSoon();
    if (turned.isEmpty())
        return;
    m_filter->setFlashing(turned);
    m_flashEnd.start();
    chimeAt(now);
}

void BoardView::chime()
{
    chimeAt(wallClockNow());
}

void BoardView::chimeAt(qint64 now)
{
    if (m_muted || (m_lastSoundMs && now - *m_lastSoundMs < kSoundGapMs && now >= *m_lastSoundMs))
        return;
    m_lastSoundMs = now;
    ++m_soundsPlayed;
    if (m_playSound)
        m_playSound();
}

std::optional<OrderKey> BoardView::orderAt(const QPoint &pos) const
{
    if (!m_board || !m_board->grid())
        return std::nullopt;
    const StringGrid *grid = m_board->grid();
    const OrderKey order = m_board->keyAt(grid->gridRowOf(grid->indexAt(pos)));
    if (!order.isComplete())
        return std::nullopt;
    return order;
}

bool BoardView::eventFilter(QObject *watched, QEvent *event)
{
    // Only the mouse is looked at: other events reach the viewport while the grid itself is going.
    const QEvent::Type type = event->type();
    if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
         type != QEvent::MouseButtonDblClick) ||
        watched != m_viewport || !m_board || !m_board->grid())
        return QObject::eventFilter(watched, event);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseButtonPress) {
        // The order is fixed at the press: rows may move before the double click is told, when a notice
        // puts a new order on top.
        m_pressedOrder = orderAt(mouse->position().toPoint());
        m_pressHeld = true;
    } else if (type == QEvent::MouseButtonRelease) {
        m_pressHeld = false;
    } else if (mouse->button() == Qt::LeftButton) {
        // The double click follows its second press, still held; where the window system sends it in
        // place of that press, it is the press itself.
        const QPoint at = mouse->position().toPoint();
        const std::optional<OrderKey> order = m_pressHeld ? m_pressedOrder : orderAt(at);
        m_pressHeld = false;
        // The board's own handler, on the row the order stands in now.
        if (const int row = order ? m_board->findOrderRow(*order) : 0)
            m_board->grid_master_nowDblClickCell(m_board->grid()->indexAt(at).column(), row);
        // The view's own double click would open the order now under the pointer.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
