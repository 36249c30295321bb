#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "common/Async.h"
#include "common/OrderKey.h"
#include "widgets/StringGrid.h" // QPointer members need the whole type

// The orders on the board that need someone: one row per order in progress, with its reason and since
// when. An order is listed when
// - it is late: its requested time has passed (since that time);
// - no rider took it: it is still "배달지시" longer than the rider wait after its registration (since the
//   end of the wait);
// - another party changed it: this desk registered it today and a notice said it was changed or cancelled
//   (since the notice). The manager server never sends a desk its own notices, so every one counts.
// The agent acknowledges a row (Space or Enter); it goes, and comes back only for a reason it did not
// have when acknowledged, or a new notice. The list follows the board: an order that leaves the board
// leaves the list. A row that was not there at the last review rings the chime once per review.
// A board of many thousand orders is read a share per turn of the event loop, so that the window keeps
// drawing; the new rows come in at once when the whole board is read. A change to the board meanwhile
// starts the reading over, so that no row is read from a board that has since moved.
class AttentionList : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum class Reason { Late, Changed, NoRider };
    enum Column { ColReason = 0, ColSince = 1, ColShop = 2, ColTel = 3, ColArrive = 4, ColumnCount = 5 };

    struct Item
    {
        OrderKey key;
        Reason reason;
        qint64 sinceMs; // on the desk's wall clock, as the board counts its minutes
        QString shop, tel, arrive;
        QDateTime since() const { return fromWallClockMs(sinceMs); }
    };
    static QDateTime fromWallClockMs(qint64 ms);
    static qint64 wallClockMs(const QDateTime &moment);

    explicit AttentionList(StringGridModel *board, QObject *parent = nullptr);

    void setRiderWait(std::chrono::minutes wait) { m_riderWait = wait; }
    // Called once for a review that shows rows the last one did not; the caller applies the mute switch
    // and the gap between two sounds.
    void setChime(std::function<void()> chime) { m_chime = std::move(chime); }

    // This desk registered the order.
    void registeredHere(const OrderKey &key, const QDateTime &now);
    // A manager notice about an order ("MR0002" changed, "MR0003" cancelled; others are not a change).
    void noticed(const QString &code, const OrderKey &key, const QDateTime &now);
    // Reads the board again against the clock: at once for a board of up to kReviewRowsAtOnce orders,
    // else a share per turn until reviewed(). A review called while one is under way takes its place.
    void review(const QDateTime &now);
    bool reviewing() const { return m_pass.active; }
    // Every row is read and the rows are being put in order on a worker.
    bool sorting() const { return m_pass.sorting; }
    static constexpr int kReviewRowsAtOnce = 3000;
    // A spread review with more rows than this to show sorts them on a worker, so that putting a long
    // list in order does not hold the window.
    static constexpr std::size_t kSortElsewhereFrom = 1000;
    // The window time one turn of a spread review may take; each turn reads kReviewRowsLeast rows at
    // least, whatever the budget.
    void setTurnBudget(std::chrono::microseconds budget) { m_turn.time = budget; }
    static constexpr int kReviewRowsLeast = 64;
    // A board that changes faster than a spread review reads it would keep it starting over for good:
    // past this many fresh starts the review ends as read and another follows at once.
    static constexpr int kReviewStartsOverAtMost = 3;
    // The row (0 for the first) is acknowledged: it goes until a new reason comes.
    void acknowledge(int row, const QDateTime &now);

    const std::vector<Item> &items() const { return m_items; }
    static QString reasonText(Reason reason);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // A review has put its rows in place.
    void reviewed();

private:
    // One reason of one order at one moment: what an acknowledgement covers.
    struct Cause
    {
        Reason reason;
        qint64 sinceMs;
        friend bool operator==(const Cause &, const Cause &) = default;
    };
    struct Change
    {
        qint64 atMs = 0;
        bool cancelled = false;
    };
    // A row of a review: the order and the reason it is listed for.
    struct Shown
    {
        OrderKey key;
        Reason reason;
        friend bool operator==(const Shown &, const Shown &) = default;
        friend size_t qHash(const Shown &shown, size_t seed = 0)
        {
            return qHashMulti(seed, shown.key, int(shown.reason));
        }
    };
    void forgetOtherDays(const QDateTime &now);
    std::vector<Cause> causesOf(int boardRow, const OrderKey &key, qint64 nowMs) const;
    // The review under way: the rows it has found so far, and the next board row it reads.
    struct Pass
    {
        bool active = false;
        bool queued = false; // a turn is waiting in the event loop
        qint64 nowMs = 0;
        int next = 1;
        std::vector<Item> items;
        QSet<Shown> shown;
        bool fresh = false;
        int startedOver = 0;
        bool again = false;   // the board changed after the last fresh start: read it once more
        bool sorting = false; // every row is read and the rows are being put in order on a worker
        QSet<OrderKey> acknowledgedMeanwhile; // while sorting: rows that are not to come back
    };
    void restartPass();
    void boardMoved();
    // Reads board rows from the pass's place until the budget is spent (or the board is read when it has
    // no limits); true when every row is read.
    bool readRows(const Async::TurnBudget &budget);
    void readRow(int boardRow);
    // One turn of a spread review: a share of the rows, or the rows put in place once all are read.
    void takeTurn();
    static void sortOldestFirst(std::vector<Item> &items);
    // Every row is read: the rows are put in order, here or on a worker, and then shown.
    void sortPass();
    void finishPass();
    // The last list's rows are freed a share per turn on this thread: freed at once, from any thread,
    // their many small blocks come back to the allocator together and it gathers them in one stretch at
    // the window's next paint.
    void releaseInTurns(std::vector<Item> items);
    void releaseTurn();
    static constexpr std::size_t kReleasedPerTurn = 2000;
    void boardChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

    QPointer<StringGridModel> m_board;
    std::chrono::minutes m_riderWait{10};
    std::function<void()> m_chime;
    QHash<OrderKey, QDate> m_registered; // this desk's orders, by the day registered
    QHash<OrderKey, Change> m_changed;   // the last change notice of each of them
    QHash<OrderKey, std::vector<Cause>> m_acknowledged;
    std::vector<Item> m_items;
    Pass m_pass;
    // A row costs less to read than the clock, which is read once a least share.
    Async::TurnBudget m_turn{
        .time = std::chrono::milliseconds(1), .least = kReviewRowsLeast, .clockEvery = kReviewRowsLeast};
    QSet<Shown> m_shown; // the rows of the last review
    std::vector<std::vector<Item>> m_releasing;
};
