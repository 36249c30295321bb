/*
 * Keeps the callback rows as a Qt table model, newest try first, with one row per number as
 * missed() builds them. Removal by order, board, agent or day goes through remove(), which takes a
 * test and emits changed() when a row went. missed() emits changed() too, while restore() does so
 * only through its closing tick(). followBoard() also keeps the last board snapshot, from which
 * data() fills the orders column.
 */
#include "CallbackList.h"

#include "common/Telephone.h"
#include "platform/AppClock.h"

#include <algorithm>

namespace {

int minuteOfDay(QTime time)
{
    return time.hour() * 60 + time.minute();
}

} // namespace

CallbackList::CallbackList(QObject *parent) : QAbstractTableModel(parent) {}

QStringList CallbackList::numbers() const
{
    QStringList digits;
    for (const Entry &entry : m_entries)
        digits.append(entry.digits);
    return digits;
}

// The rows are taken in the order given, and a list over 500 loses its tail, which holds the
// oldest tries. tick() may reset the model itself, so it runs after endResetModel().
void CallbackList::restore(std::vector<Entry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    if (int(m_entries.size()) > kMaxRows)
        m_entries.resize(size_t(kMaxRows));
    endResetModel();
    tick();
}

void CallbackList::missed(const QString &digits, const QDateTime &when)
{
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.digits == digits; });
    beginResetModel();
    Entry entry{digits, when, 1};
    if (it != m_entries.end()) {
        // The count is read from the old row before erase() makes the iterator invalid. A number
        // tried twice before comes back at the top with 3 tries.
        entry.tries = it->tries + 1;
        m_entries.erase(it);
    }
    m_entries.insert(m_entries.begin(), entry);
    if (int(m_entries.size()) > kMaxRows)
        m_entries.resize(size_t(kMaxRows));
    endResetModel();
    emit changed();
}

void CallbackList::remove(const std::function<bool(const Entry &)> &goes)
{
    // Without a match nothing is reset, so views keep their selection and changed() stays quiet.
    if (std::none_of(m_entries.begin(), m_entries.end(), goes))
        return;
    beginResetModel();
    std::erase_if(m_entries, goes);
    endResetModel();
    emit changed();
}

void CallbackList::orderRegistered(const QString &telephone)
{
    const QString digits = telephoneDigits(telephone);
    remove([&digits](const Entry &e) { return e.digits == digits; });
}

void CallbackList::followBoard(const QHash<QString, BoardCalls> &board)
{
    // The board shows the time of day to the minute at best; an order of the same minute as the try
    // counts as the callback. Rows of another day have already gone by tick().
    remove([&board](const Entry &e) {
        // A try at 14:05:40 is minute 845: an order registered at 14:05 removes the row, one at
        // 14:04 (844) leaves it.
        const auto it = board.find(e.digits);
        return it != board.end() && it->newestRegistered.isValid() &&
               minuteOfDay(it->newestRegistered) >= minuteOfDay(e.lastTry.time());
    });
    if (board != m_board) {
        m_board = board;
        if (!m_entries.empty())
            emit dataChanged(index(0, ColOrders), index(rowCount() - 1, ColOrders));
    }
}

void CallbackList::markDone(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    // A copy, because the test runs while erase_if() moves entries about; a reference into the row
    // could change under it.
    const QString digits = m_entries[size_t(row)].digits;
    remove([&digits](const Entry &e) { return e.digits == digits; });
}

void CallbackList::tick()
{
    const QDate today = AppClock::now().date();
    remove([&today](const Entry &e) { return e.lastTry.date() != today; });
}

int CallbackList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int CallbackList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CallbackList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &entry = m_entries[size_t(index.row())];
    if (role == DigitsRole)
        return entry.digits;
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    switch (index.column()) {
    case ColNumber:
        return telephoneText(entry.digits);
    case ColLastTry:
        return entry.lastTry.toString(QStringLiteral("HH:mm"));
    case ColTries:
        return QStringLiteral("%1회").arg(entry.tries);
    case ColOrders: {
        // A number the board does not have gives a default BoardCalls, hence 0 orders and an empty
        // cell.
        const int orders = m_board.value(entry.digits).inProgress;
        return orders > 0 ? QStringLiteral("진행 %1건").arg(orders) : QString();
    }
    default:
        return {};
    }
}

QVariant CallbackList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColNumber:
        return QStringLiteral("전화번호");
    case ColLastTry:
        return QStringLiteral("마지막");
    case ColTries:
        return QStringLiteral("횟수");
    case ColOrders:
        return QStringLiteral("주문");
    default:
        return {};
    }
}
