#include "TurnOrdering.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

namespace {

// Past this many structural changes while the keys are sorted elsewhere, following them all through
// the sorted rows would cost more than copying the keys again.
constexpr size_t kShiftsAtMost = 32;

// Rows of the board as they are numbered after `count` rows came at `first` (went from it, when
// negative): a row that went is dropped, or marked -1 when `keepPlaces` (the rows of key copies stay
// beside their keys).
void followShift(std::vector<int> &rows, int first, int count, bool keepPlaces)
{
    if (count > 0) {
        for (int &row : rows) {
            if (row >= first)
                row += count;
        }
        return;
    }
    const int last = first - count - 1;
    for (int &row : rows) {
        if (row > last)
            row += count;
        else if (row >= first)
            row = -1;
    }
    if (!keepPlaces)
        rows.erase(std::remove(rows.begin(), rows.end(), -1), rows.end());
}

} // namespace

TurnOrdering::TurnOrdering(KeyCopies keys, int rows, bool ascending, const Async::TurnBudget &budget,
                           CopyKey copyKey, Done done, QObject *parent)
    : QObject(parent), m_column(keys.column), m_keys(std::move(keys)), m_rows(rows), m_ascending(ascending),
      m_budget(budget), m_copyKey(std::move(copyKey)), m_done(std::move(done))
{
    const size_t reserved = static_cast<size_t>(std::max(rows, 0));
    m_keys.rows.reserve(reserved);
    if (m_keys.numbers) {
        m_keys.values.reserve(reserved);
    } else {
        m_keys.bytes.reserve(reserved * 24);
        m_keys.ends.reserve(reserved);
    }
    Async::nextTurn(this, [this] { copyTurn(); });
}

void TurnOrdering::copyTurn()
{
    Async::Turn turn(m_budget);
    while (m_next < m_rows) {
        m_copyKey(m_keys, m_next++);
        if (turn.spent())
            break;
    }
    if (m_next < m_rows) {
        Async::nextTurn(this, [this] { copyTurn(); });
        return;
    }
    sortElsewhere();
}

void TurnOrdering::sortElsewhere()
{
    m_sorting = true;
    // The watcher goes with this object, and the sorted rows with it; the sort itself ends on its worker.
    auto *watcher = new QFutureWatcher<std::vector<int>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher] { sorted(watcher->future().takeResult()); });
    watcher->setFuture(
        QtConcurrent::run([keys = std::make_shared<KeyCopies>(std::move(m_keys)), ascending = m_ascending] {
            return sortKeyCopies(std::move(*keys), ascending);
        }));
}

bool TurnOrdering::follow(RowShift shift)
{
    m_rows += shift.count;
    followShift(m_late, shift.first, shift.count, false);
    if (m_sorting) {
        if (m_shifts.size() >= kShiftsAtMost)
            return false;
        m_shifts.push_back(shift);
        for (int row = shift.first; row < shift.first + shift.count; ++row)
            m_late.push_back(row);
        return true;
    }
    followShift(m_keys.rows, shift.first, shift.count, true);
    if (shift.count > 0) {
        // Rows that came above the next key to copy are not copied: they take their places at the end.
        if (shift.first < m_next) {
            for (int row = shift.first; row < shift.first + shift.count; ++row)
                m_late.push_back(row);
            m_next += shift.count;
        }
    } else if (m_next > shift.first) {
        m_next = std::max(m_next + shift.count, shift.first);
    }
    return true;
}

void TurnOrdering::sorted(std::vector<int> rows)
{
    for (const RowShift &shift : m_shifts)
        followShift(rows, shift.first, shift.count, true);
    // The owner may let this object go while it takes the order, so nothing of it is touched after.
    const Done done = m_done;
    done(Ready{std::move(rows), std::move(m_late)});
}
