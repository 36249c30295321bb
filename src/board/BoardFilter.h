#pragma once

#include <QAbstractProxyModel>
#include <QByteArray>
#include <QColor>
#include <QSet>

#include "common/Async.h"
#include "common/OrderKey.h"

#include <array>
#include <memory>
#include <vector>

class StringGridModel;
class TurnOrdering;
struct KeyCopies;

// The board as the agent looks at it: the rows the filter line and the state switches let through, in
// the order of the column the agent sorted by, or in the board's own order when no column is sorted. It
// reads the board's model and never writes it: a refresh, the minute pass and the colours keep working on
// the board's own rows, and the view shows them through this.
//
// It keeps the shown rows as a list of the board's rows. A sort reads each row's key once and sorts the
// keys; a change to a few rows moves only those rows; the minute pass, which rewrites one column of every
// row, costs nothing unless the rows are sorted by that column. Rows that sort alike keep the board's
// order, in either direction.
//
// A board of many thousand orders is put in a new order over several turns of the event loop
// (TurnOrdering): the keys are copied out a share per turn, sorted on a worker thread, and the order is
// shown when it is ready.
// Meanwhile the rows shown are the right ones, in the order they had, and the board may change: rows
// that come, go or change their key on the way take their places when the order is shown.
class BoardFilter : public QAbstractProxyModel
{
    Q_OBJECT
public:
    // The state switches beside the filter line, in their order.
    enum StateGroup { Registered, Ordered, RiderAssigned, PickedUp, StateGroupCount };
    // The group of a state code: "1" ordered, "2" rider assigned, "3" picked up, "4" and "5" none (always
    // shown), anything else registered.
    static int stateGroupOf(QByteArrayView code);
    static QString stateGroupName(int group);

    explicit BoardFilter(StringGridModel *board, QObject *parent = nullptr);
    ~BoardFilter() override;

    // The filter line's text: it matches the shop name, the customer telephone by its digits and the
    // delivery address. An empty text lets every row through.
    void setSearchText(const QString &text);
    QString searchText() const { return m_text; }
    void setStateShown(int group, bool shown);
    bool stateShown(int group) const { return m_shown.at(static_cast<size_t>(group)); }

    // The column the rows are sorted by, or -1 for the board's own order.
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // Rows of these orders are drawn in the flash colour.
    void setFlashing(const QSet<OrderKey> &orders);
    bool isFlashing(int gridRow) const;
    static QColor flashColor() { return QColor(255, 140, 140); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // A new order is being made over several turns; the rows shown are in their former order.
    bool ordering() const { return m_ordering != nullptr; }
    // From how many rows on an order is made over several turns, and how many keys a turn copies at
    // most (a turn also ends when its time is spent). Tests make small boards take that way.
    void setOrderInTurns(int fromRows, int keysPerTurn);

private:
    // Rows are the model's rows (0-based, the grid's row less one).
    bool accepts(int row) const;
    bool filtering() const;
    // The number a row sorts by in a column of numbers.
    qint64 numberKey(int column, int row) const;
    // Whether row a shows before row b in the current order; rows that sort alike keep the board's order.
    bool before(int a, int b) const;
    // Every row the filter lets through, in the board's order.
    std::vector<int> acceptedRows() const;
    // For each row of the board, whether the filter lets it through.
    std::vector<char> passes() const;
    void sortRows(std::vector<int> &rows) const;
    void copyKey(KeyCopies &keys, int row) const;
    // Whether rows of that many are put in order over several turns.
    bool inTurns(size_t rows) const;
    // The shown rows brought into the current order: at once for a few, or over several turns for many
    // (`rows` is then left as it is until the order is ready).
    void arrange(std::vector<int> &rows);
    // Starts making the order over several turns, again from the start when one was on its way.
    void orderInTurns();
    // `count` rows came at `first`, or went from it when negative.
    void shiftOrdering(int first, int count);
    void showOrdering(std::vector<int> sorted, const std::vector<int> &lateRows);
    // Shows the shown rows kept in their order with the rows that join put in their places.
    void mergeIn(std::vector<int> kept, std::vector<int> joining);
    // Rows in the current order, `kept` already in it, with the rows that join sorted in.
    std::vector<int> mergedInOrder(const std::vector<int> &kept, std::vector<int> joining) const;
    // The rows shown after the filter line or a switch changed.
    void refilter();
    // Shows `next` in place of the shown rows: as removals and inserts where the rows kept stay in their
    // order and the change is a few runs, otherwise as one change of layout.
    void showRows(std::vector<int> next);
    void relayout(std::vector<int> next, LayoutChangeHint hint);
    void remapFrom(int shownRow);
    // A row whose texts changed: shown, hidden or moved to its place.
    void placeRow(int row);
    int placeFor(int row) const;

    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                           const QList<int> &roles);
    void sourceRowsInserted(int first, int last);
    void sourceRowsAboutToBeRemoved(int first, int last);
    void sourceRowsRemoved(int first, int last);
    void sourceAboutToBeReset();
    void sourceReset();

    StringGridModel *m_board;
    QString m_text;
    QByteArray m_textUtf8;
    QByteArray m_textDigits;
    std::array<bool, StateGroupCount> m_shown{true, true, true, true};
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QSet<OrderKey> m_flashing;

    // The shown rows in the order shown, and for each row of the board its place there or -1.
    std::vector<int> m_rows;
    std::vector<int> m_shownAt;
    int m_resetDepth = 0;

    std::unique_ptr<TurnOrdering> m_ordering;
    int m_inTurnsFrom;
    Async::TurnBudget m_keyCopyTurn;
};
