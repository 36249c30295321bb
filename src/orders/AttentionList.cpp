/*
 * Lists the board's orders that need someone's attention because they are late, were changed
 * elsewhere or have waited too long without a rider. review() starts a pass over the board: a
 * small board is finished within the call, a larger one is read a share per event-loop turn,
 * sorted, and swapped in by finishPass(). The state of the pass lives in m_pass, and the list on
 * show stays untouched until the swap. Board signals only restart or repeat a running pass; they
 * never begin one. Acknowledged causes are remembered, so an order stays hidden until it has a
 * cause not yet seen.
 */
#include "AttentionList.h"

#include "board/OrderBoard.h"
#include "board/OrderTime.h"
#include "common/Async.h"

#include <QColor>
#include <QFutureWatcher>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

constexpr qint64 kMsPerDay = 24 * 60 * 60 * 1000;

// The board shows only the time of the registration ("HH:NN:SS"): it is the last such moment at or
// before now.
std::optional<qint64> registeredAtMs(QByteArrayView time, qint64 nowMs)
{
    // Reads two digits at the given place; the checks below come before its first use.
    const auto two = [&time](int at) {
        return (time[at] - '0') * 10 + (time[at + 1] - '0');
    };
    if (time.size() < 5 || time[2] != ':' ||
        !std::all_of(time.begin(), time.end(), [](char c) { return (c >= '0' && c <= '9') || c == ':'; }))
        return std::nullopt;
    // Seconds count only when the text has them, so "09:15" is taken as 09:15:00.
    const int h = two(0), m = two(3), sec = time.size() >= 8 && time[5] == ':' ? two(6) : 0;
    if (h > 23 || m > 59 || sec > 59)
        return std::nullopt;
    // Puts the time on today's date first. At 00:10 a row showing "23:50:00" would lie in the
    // future, so it is moved back to yesterday.
    qint64 at = nowMs / kMsPerDay * kMsPerDay + ((h * 60 + m) * 60 + sec) * 1000;
    if (at > nowMs)
        at -= kMsPerDay;
    return at;
}

} // namespace

// The inverse of wallClockMs, for values that are not negative.
QDateTime AttentionList::fromWallClockMs(qint64 ms)
{
    return QDateTime(QDate::fromJulianDay(ms / kMsPerDay),
                     QTime::fromMSecsSinceStartOfDay(int(ms % kMsPerDay)));
}

// Counts Julian days of exactly 24 hours plus the clock reading, with no time zone or daylight
// saving: 01:30 on day J is J * 86400000 + 5400000. Such values compare only with others made the
// same way, not with epoch milliseconds.
qint64 AttentionList::wallClockMs(const QDateTime &moment)
{
    return moment.date().toJulianDay() * kMsPerDay + moment.time().msecsSinceStartOfDay();
}

AttentionList::AttentionList(StringGridModel *board, QObject *parent)
    : QAbstractTableModel(parent), m_board(board)
{
    // Without a board the list simply stays empty; the reading code checks for this too.
    if (!board)
        return;
    connect(board, &QAbstractItemModel::dataChanged, this, &AttentionList::boardChanged);
    connect(board, &QAbstractItemModel::modelReset, this, &AttentionList::boardMoved);
    connect(board, &QAbstractItemModel::rowsInserted, this, &AttentionList::boardMoved);
    connect(board, &QAbstractItemModel::rowsRemoved, this, &AttentionList::boardMoved);
    connect(board, &QAbstractItemModel::rowsMoved, this, &AttentionList::boardMoved);
    connect(board, &QAbstractItemModel::layoutChanged, this, &AttentionList::boardMoved);
}

QString AttentionList::reasonText(Reason reason)
{
    switch (reason) {
    case Reason::Late:
        return QStringLiteral("지연");
    case Reason::Changed:
        return QStringLiteral("다른 곳에서 변경");
    case Reason::NoRider:
        return QStringLiteral("기사 미배정");
    }
    return {};
}

void AttentionList::registeredHere(const OrderKey &key, const QDateTime &now)
{
    // Trimmed here and in noticed(), so that both find the same entry. The date limits it to
    // notices of the same day.
    m_registered.insert(key.trimmed(), now.date());
}

void AttentionList::noticed(const QString &code, const OrderKey &key, const QDateTime &now)
{
    if (code != u"MR0002" && code != u"MR0003")
        return;
    const OrderKey k = key.trimmed();
    // An order this desk did not register gives a null date here, which never equals today, so its
    // notices are ignored.
    if (m_registered.value(k) != now.date())
        return;
    // A later notice replaces the earlier one, and its moment becomes the start of the cause.
    m_changed.insert(k, Change{wallClockMs(now), code == u"MR0003"});
    review(now);
}

void AttentionList::forgetOtherDays(const QDateTime &now)
{
    // The desk's own orders of a working day; what was noticed and acknowledged goes with the day's end.
    for (auto it = m_registered.begin(); it != m_registered.end();) {
        if (it.value() != now.date()) {
            // Changes are kept only for registered orders, so removing them along with the
            // registration leaves none behind.
            m_changed.remove(it.key());
            it = m_registered.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_acknowledged.begin(); it != m_acknowledged.end();) {
        auto &causes = it.value();
        // Acknowledgements go by the age of the cause, not by the date: one that began on Monday
        // at 20:00 is kept until Wednesday at 20:00. An order dealt with late in the evening
        // therefore does not return at midnight.
        causes.erase(std::remove_if(causes.begin(), causes.end(),
                                    [nowMs = wallClockMs(now)](const Cause &c) {
                                        return nowMs - c.sinceMs > 2 * kMsPerDay;
                                    }),
                     causes.end());
        it = causes.empty() ? m_acknowledged.erase(it) : std::next(it);
    }
}

// Collects the causes in order of importance, since readRow shows the first one not yet
// acknowledged. The key matters only when m_changed has entries, so readRow may pass an empty one
// otherwise.
std::vector<AttentionList::Cause> AttentionList::causesOf(int row, const OrderKey &k, qint64 nowMs) const
{
    using B = OrderBoard;
    const StringGridModel *board = m_board;
    std::vector<Cause> causes;
    if (const std::optional<qint64> requested = B::requestedTime(board, row);
        requested && nowMs >= *requested)
        causes.push_back({Reason::Late, *requested});
    if (!m_changed.isEmpty()) {
        if (const auto it = m_changed.constFind(k); it != m_changed.cend())
            causes.push_back({Reason::Changed, it->atMs});
    }
    if (board->cellUtf8(B::ColStateCode, row) == "1") {
        if (const std::optional<qint64> at = registeredAtMs(board->cellUtf8(B::ColRegTime, row), nowMs)) {
            // The cause starts when the wait is over, not at registration: with a wait of ten
            // minutes, an order registered at 12:00 has it from 12:10.
            const qint64 waited = *at + std::chrono::milliseconds(m_riderWait).count();
            if (nowMs >= waited)
                causes.push_back({Reason::NoRider, waited});
        }
    }
    return causes;
}

void AttentionList::review(const QDateTime &now)
{
    forgetOtherDays(now);
    // Set even when a sort is under way, because the review that follows the sort takes its time
    // from here.
    m_pass.nowMs = wallClockMs(now);
    if (m_pass.sorting) {
        // The rows being sorted are shown when ready, and this review follows them.
        m_pass.again = true;
        return;
    }
    // Also abandons a pass that is still reading, since its rows were judged against an earlier
    // time and earlier acknowledgements.
    restartPass();
    m_pass.startedOver = 0;
    m_pass.again = false;
    m_pass.active = true;
    // The row count includes the heading row, hence the one added.
    if (!m_board || m_board->gridRowCount() <= kReviewRowsAtOnce + 1) {
        readRows(Async::TurnBudget{});
        sortOldestFirst(m_pass.items);
        finishPass();
        return;
    }
    readRows(m_turn);
    // A restarted pass may still have its turn waiting in the event loop. Queuing another would
    // leave two chains of turns reading the same pass.
    if (!m_pass.queued) {
        m_pass.queued = true;
        Async::nextTurn(this, [this] { takeTurn(); });
    }
}

void AttentionList::restartPass()
{
    // Row 0 holds the headings.
    m_pass.next = 1;
    m_pass.items.clear();
    m_pass.shown.clear();
    // Room for as many rows as the last review showed: a long set grown on the way would be copied
    // whole in one turn.
    m_pass.shown.reserve(m_shown.size());
    m_pass.items.reserve(m_items.size());
    m_pass.fresh = false;
}

// Invalid corners may stand for a change anywhere, so they are treated like one that matters.
void AttentionList::boardChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (!m_pass.active)
        return;
    // The minute count is the only column the review does not read; the board's minute pass writes it
    // a share per turn.
    if (topLeft.isValid() && bottomRight.isValid() && topLeft.column() == OrderBoard::ColMinutes &&
        bottomRight.column() == OrderBoard::ColMinutes)
        return;
    boardMoved();
}

// Rows already read may have changed or shifted, so the pass starts again from the top. After
// kReviewStartsOverAtMost restarts it runs to its end and asks for another review instead;
// otherwise a board that keeps changing would never get its list shown.
void AttentionList::boardMoved()
{
    if (!m_pass.active)
        return;
    if (m_pass.sorting) {
        // The rows have been read already, so the sort is left to finish and a new review follows.
        m_pass.again = true;
        return;
    }
    if (m_pass.startedOver < kReviewStartsOverAtMost) {
        ++m_pass.startedOver;
        restartPass();
    } else {
        m_pass.again = true;
    }
}

bool AttentionList::readRows(const Async::TurnBudget &budget)
{
    if (!m_board)
        return true;
    const int rows = m_board->gridRowCount();
    Async::Turn turn(budget);
    while (m_pass.next < rows) {
        readRow(m_pass.next++);
        // Checked after the row, so each call reads at least one and the pass moves on even with a
        // tiny budget.
        if (turn.spent())
            break;
    }
    return m_pass.next >= rows;
}

void AttentionList::readRow(int row)
{
    using B = OrderBoard;
    const StringGridModel *board = m_board;
    // A row without both identifiers names no order.
    if (board->cellUtf8(B::ColCompanyId, row).isEmpty() || board->cellUtf8(B::ColOrderNo, row).isEmpty())
        return;
    // The key's texts are made only where a notice or an acknowledgement may be kept for it, or the row
    // is listed.
    const bool kept = !m_changed.isEmpty() || !m_acknowledged.isEmpty();
    OrderKey key = kept ? B::keyAt(board, row) : OrderKey{};
    const std::vector<Cause> causes = causesOf(row, key, m_pass.nowMs);
    if (causes.empty())
        return;
    const auto seen = kept ? m_acknowledged.constFind(key) : m_acknowledged.cend();
    // Finds the first cause the agent has not seen. If Late was acknowledged and the rider wait
    // then runs out, the order comes back as NoRider.
    const auto open = std::find_if(causes.begin(), causes.end(), [&](const Cause &c) {
        return seen == m_acknowledged.cend() || std::find(seen->begin(), seen->end(), c) == seen->end();
    });
    if (open == causes.end())
        return;
    if (!kept)
        key = B::keyAt(board, row);
    Item item{std::move(key),
              open->reason,
              open->sinceMs,
              board->cell(B::ColShopName, row),
              board->cell(B::ColCustomerTel, row),
              board->cell(B::ColArriveTime, row)};
    Shown shown{item.key, item.reason};
    // Compared by order and reason with the last finished review, so a known order with a new
    // reason also counts as fresh and sounds the chime.
    m_pass.fresh = m_pass.fresh || !m_shown.contains(shown);
    m_pass.shown.insert(std::move(shown));
    m_pass.items.push_back(std::move(item));
}

void AttentionList::takeTurn()
{
    m_pass.queued = false;
    // The pass may have been finished in the meantime, for example by a review that found the
    // board small enough to do at once.
    if (!m_pass.active)
        return;
    // The last rows and the swap take a turn each, so that neither adds to the other.
    if (m_board && m_pass.next < m_board->gridRowCount()) {
        readRows(m_turn);
    } else {
        sortPass();
        return;
    }
    m_pass.queued = true;
    Async::nextTurn(this, [this] { takeTurn(); });
}

void AttentionList::sortOldestFirst(std::vector<Item> &items)
{
    // The oldest first: the order that has waited longest for someone. The moments are sorted beside
    // their places, so that the rows' texts move once.
    std::vector<std::pair<qint64, std::size_t>> order(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        order[i] = {items[i].sinceMs, i};
    // Equal moments fall back to the second member, so such orders keep their board order.
    std::sort(order.begin(), order.end());
    std::vector<Item> sorted;
    sorted.reserve(items.size());
    for (const auto &at : order)
        sorted.push_back(std::move(items[at.second]));
    std::swap(items, sorted);
}

void AttentionList::sortPass()
{
    // Below this size the sort is done right here and needs no other thread.
    if (m_pass.items.size() < kSortElsewhereFrom) {
        sortOldestFirst(m_pass.items);
        finishPass();
        return;
    }
    m_pass.sorting = true;
    // A child of the list, so if the list is destroyed its handler no longer runs.
    auto *watcher = new QFutureWatcher<std::vector<Item>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        std::vector<Item> items = watcher->future().takeResult();
        m_pass.sorting = false;
        // An order acknowledged meanwhile stays gone; the review that follows reads it anew.
        if (!m_pass.acknowledgedMeanwhile.isEmpty()) {
            std::erase_if(
                items, [this](const Item &item) { return m_pass.acknowledgedMeanwhile.contains(item.key); });
            m_pass.acknowledgedMeanwhile.clear();
        }
        m_pass.items = std::move(items);
        finishPass();
    });
    // The task owns the rows and sortOldestFirst touches nothing but its argument, so no state is
    // shared with the user-interface thread. The handler is connected before the future is set, so
    // a quick finish is not missed.
    watcher->setFuture(QtConcurrent::run([items = std::exchange(m_pass.items, {})]() mutable {
        sortOldestFirst(items);
        return std::move(items);
    }));
}

void AttentionList::finishPass()
{
    std::vector<Item> sorted = std::exchange(m_pass.items, {});
    // Copied out because the slots and the chime below may start a new review, which resets these
    // flags.
    const bool fresh = m_pass.fresh;
    const bool again = m_pass.again;
    Async::releaseElsewhere(std::exchange(m_shown, std::move(m_pass.shown)));
    m_pass.shown = {};
    // Cleared before any signal goes out, so that a slot calling review() meets a finished pass.
    m_pass.active = false;
    beginResetModel();
    // Leaves the old rows in sorted, to be freed after the views have moved to the new ones.
    std::swap(m_items, sorted);
    endResetModel();
    releaseInTurns(std::move(sorted));
    if (fresh && m_chime)
        m_chime();
    emit reviewed();
    if (again) {
        const QDateTime now = fromWallClockMs(m_pass.nowMs);
        // Waits a turn so that views can settle, and gives way if another pass has started by
        // then.
        Async::nextTurn(this, [this, now] {
            if (!m_pass.active)
                review(now);
        });
    }
}

void AttentionList::releaseInTurns(std::vector<Item> items)
{
    // A short list is simply freed when the parameter goes out of scope.
    if (items.size() <= kReleasedPerTurn)
        return;
    m_releasing.push_back(std::move(items));
    // Only the first entry starts the chain of turns; later ones are picked up by the chain
    // already running.
    if (m_releasing.size() == 1)
        Async::nextTurn(this, [this] { releaseTurn(); });
}

void AttentionList::releaseTurn()
{
    std::vector<Item> &items = m_releasing.back();
    // Taken from the end, so that the remaining rows need not move.
    items.erase(items.end() - std::ptrdiff_t(std::min(items.size(), kReleasedPerTurn)), items.end());
    if (items.empty())
        m_releasing.pop_back();
    if (!m_releasing.empty())
        Async::nextTurn(this, [this] { releaseTurn(); });
}

void AttentionList::acknowledge(int row, const QDateTime &now)
{
    if (row < 0 || row >= int(m_items.size()) || !m_board)
        return;
    const OrderKey key = m_items[std::size_t(row)].key;
    // Every reason the order has at this moment is seen with it: the agent has looked at the order.
    std::vector<Cause> &seen = m_acknowledged[key];
    // Recorded on its own as well, because the board may have changed since the list was made and
    // no longer yield this cause.
    seen.push_back({m_items[std::size_t(row)].reason, m_items[std::size_t(row)].sinceMs});
    const StringGridModel *board = m_board;
    for (int r = 1; r < board->gridRowCount(); ++r) {
        if (OrderBoard::keyAt(board, r) == key) {
            // Repeats of a cause do no harm, as the list is only searched for a match.
            for (const Cause &cause : causesOf(r, key, wallClockMs(now)))
                seen.push_back(cause);
            break;
        }
    }
    // The rows being sorted were read before this acknowledgement, so sortPass has to take the
    // order out of its result.
    if (m_pass.sorting)
        m_pass.acknowledgedMeanwhile.insert(key);
    // The row goes at once; a review of a large board puts the others in place a few turns later.
    beginRemoveRows({}, row, row);
    m_items.erase(m_items.begin() + row);
    endRemoveRows();
    // Restarts a pass that is still reading, so rows it has already collected do not bring the
    // order back.
    review(now);
}

int AttentionList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int AttentionList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AttentionList::data(const QModelIndex &index, int role) const
{
    // Turns away indexes outside the current rows, which makes the unchecked access below valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Item &item = m_items[std::size_t(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case ColReason:
            return reasonText(item.reason);
        case ColSince:
            return item.since().toString(QStringLiteral("HH:mm"));
        case ColShop:
            return item.shop;
        case ColTel:
            return item.tel;
        case ColArrive:
            return item.arrive;
        }
    }
    // Only the reason cell of a late order is coloured; an empty result leaves the view its own
    // default.
    if (role == Qt::ForegroundRole && index.column() == ColReason && item.reason == Reason::Late)
        return QColor(0xb0, 0x00, 0x00);
    return {};
}

QVariant AttentionList::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headings and other roles keep Qt's defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColReason:
        return QStringLiteral("사유");
    case ColSince:
        return QStringLiteral("부터");
    case ColShop:
        return QStringLiteral("매장명");
    case ColTel:
        return QStringLiteral("고객전화");
    case ColArrive:
        return QStringLiteral("배달시간");
    }
    return {};
}
