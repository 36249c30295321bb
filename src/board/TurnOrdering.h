#pragma once

#include "KeySort.h"
#include "common/Async.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <vector>

// A new order of the board's rows made over several turns of the event loop, for a board too large to
// put in order at once: the keys are copied a share per turn, sorted on a worker thread, and handed back
// when the order is ready. The board may change meanwhile: its structural changes are followed, so that
// the rows handed back are numbered as the board's rows are by then, and the rows that came, or whose key
// changed, after their key was copied are handed back apart, to take their places among the others.
//
// Its going ends it: no turn runs and no order comes back once it is gone.
class TurnOrdering : public QObject
{
    Q_OBJECT
public:
    // A turn's share of the keys, small enough to leave the frame its repaint. A key costs less to copy
    // than the clock costs to read, so the clock is read now and then.
    static constexpr Async::TurnBudget kKeyCopyTurn{
        .time = std::chrono::milliseconds(2), .most = 20000, .clockEvery = 1024};

    // A structural change of the board, as rows before and after it are numbered.
    struct RowShift
    {
        int first;
        int count; // rows inserted at `first`, or removed from it when negative
    };
    struct Ready
    {
        // Every row whose key was copied, in the new order; -1 for a row that went meanwhile.
        std::vector<int> sorted;
        // Rows that came, or whose key changed, after their key was copied (or while it could not be).
        std::vector<int> late;
    };
    // Copies the key of one board row into `keys`.
    using CopyKey = std::function<void(KeyCopies &keys, int row)>;
    using Done = std::function<void(Ready ready)>;

    // Starts on the next turn over a board of `rows` rows, with `keys` naming the column and the kind of
    // its keys.
    TurnOrdering(KeyCopies keys, int rows, bool ascending, const Async::TurnBudget &budget, CopyKey copyKey,
                 Done done, QObject *parent);

    int column() const { return m_column; }
    // Follows a structural change of the board; false when following it costs more than making the order
    // again, which the owner then does.
    bool follow(RowShift shift);
    // The key of a row changed: the row takes its place once the order is ready.
    void keyChanged(int row) { m_late.push_back(row); }

private:
    void copyTurn();
    void sortElsewhere();
    void sorted(std::vector<int> rows);

    int m_column;
    KeyCopies m_keys;
    // The board's rows as it changes.
    int m_rows;
    bool m_ascending;
    Async::TurnBudget m_budget;
    CopyKey m_copyKey;
    Done m_done;
    // The next row of the board whose key is copied.
    int m_next = 0;
    std::vector<int> m_late;
    // The keys are being sorted elsewhere; the board's structural changes since then, in order, which
    // the sorted rows follow when they come back.
    bool m_sorting = false;
    std::vector<RowShift> m_shifts;
};
