#include "BoardFilter.h"

#include "KeySort.h"
#include "OrderBoard.h"
#include "TurnOrdering.h"
#include "common/Async.h"
#include "widgets/StringGrid.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <numeric>

namespace {

using B = OrderBoard;

// The digits of a text, the telephone's only part that counts: "010-1234-5678" and "01012345678" are
// one number. Telephones are short; a longer cell is cut at the buffer's end.
qsizetype digitsOf(QByteArrayView text, char *out, qsizetype room)
{
    qsizetype n = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9' && n < room)
            out[n++] = c;
    }
    return n;
}

bool holds(QByteArrayView haystack, QByteArrayView needle)
{
    if (needle.isEmpty())
        return true;
    if (needle.size() > haystack.size())
        return false;
    const char first = needle.front();
    const char *end = haystack.data() + haystack.size() - needle.size() + 1;
    for (const char *p = haystack.data(); p < end; ++p) {
        p = static_cast<const char *>(std::memchr(p, first, static_cast<size_t>(end - p)));
        if (!p)
            return false;
        if (std::memcmp(p, needle.data(), static_cast<size_t>(needle.size())) == 0)
            return true;
    }
    return false;
}

// A cell that holds a whole number ("-35", "18000"); empty and unreadable cells sort as the smallest.
qint64 numberOf(QByteArrayView text)
{
    qint64 value = 0;
    const char *begin = text.data();
    const char *end = begin + text.size();
    const auto [at, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || at == begin)
        return std::numeric_limits<qint64>::min();
    return value;
}

bool sortsAsNumber(int col)
{
    return col == B::ColMinutes || col == B::ColAmount;
}

// The column a sort by `col` reads. The minutes sort by the requested time they count from: the same
// order as their numbers, finer within a minute, and one the minute pass leaves as it was.
int sortKeyColumn(int col)
{
    return col == B::ColMinutes ? B::ColArriveFull : col;
}

// Above this many runs of rows joining or leaving, the view is told of one change of layout instead of
// each run: a keystroke in the filter line can hide every other row of fifty thousand.
constexpr int kRunsAtMost = 32;

// A new order of this many rows or more is made over several turns: made at once, it held the window
// longer than a frame, half of it copying the keys out of rows that lie far apart in memory.
constexpr int kInTurnsFrom = 20000;
// The filter's pass over every row goes in slices of at least this many rows, beside the window.
constexpr int kPassSlice = 20000;

} // namespace

int BoardFilter::stateGroupOf(QByteArrayView code)
{
    if (code.size() != 1)
        return Registered;
    switch (code.front()) {
    case '1':
        return Ordered;
    case '2':
        return RiderAssigned;
    case '3':
        return PickedUp;
    case '4':
    case '5':
        return -1;
    default:
        return Registered;
    }
}

QString BoardFilter::stateGroupName(int group)
{
    switch (group) {
    case Registered:
        return QStringLiteral("접수");
    case Ordered:
        return QStringLiteral("배달지시");
    case RiderAssigned:
        return QStringLiteral("기사배정");
    case PickedUp:
        return QStringLiteral("상품픽업");
    default:
        return QString();
    }
}

BoardFilter::BoardFilter(StringGridModel *board, QObject *parent)
    : QAbstractProxyModel(parent), m_board(board), m_inTurnsFrom(kInTurnsFrom),
      m_keyCopyTurn(TurnOrdering::kKeyCopyTurn)
{
    QAbstractProxyModel::setSourceModel(board);
    connect(board, &QAbstractItemModel::dataChanged, this, &BoardFilter::sourceDataChanged);
    connect(board, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { sourceRowsInserted(first, last); });
    connect(board, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { sourceRowsAboutToBeRemoved(first, last); });
    connect(board, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { sourceRowsRemoved(first, last); });
    connect(board, &QAbstractItemModel::headerDataChanged, this,
            [this](Qt::Orientation orientation, int first, int last) {
                if (orientation == Qt::Horizontal)
                    emit headerDataChanged(orientation, first, last);
            });
    // The board never moves its rows or columns about in place; should it, the rows are read afresh.
    const auto aboutToBeReset = [this] {
        sourceAboutToBeReset();
    };
    const auto reset = [this] {
        sourceReset();
    };
    connect(board, &QAbstractItemModel::modelAboutToBeReset, this, aboutToBeReset);
    connect(board, &QAbstractItemModel::modelReset, this, reset);
    connect(board, &QAbstractItemModel::layoutAboutToBeChanged, this, aboutToBeReset);
    connect(board, &QAbstractItemModel::layoutChanged, this, reset);
    connect(board, &QAbstractItemModel::rowsAboutToBeMoved, this, aboutToBeReset);
    connect(board, &QAbstractItemModel::rowsMoved, this, reset);
    connect(board, &QAbstractItemModel::columnsAboutToBeInserted, this, aboutToBeReset);
    connect(board, &QAbstractItemModel::columnsInserted, this, reset);
    connect(board, &QAbstractItemModel::columnsAboutToBeRemoved, this, aboutToBeReset);
    connect(board, &QAbstractItemModel::columnsRemoved, this, reset);
    connect(board, &QAbstractItemModel::columnsAboutToBeMoved, this, aboutToBeReset);
    connect(board, &QAbstractItemModel::columnsMoved, this, reset);

    m_shownAt.assign(static_cast<size_t>(board->rowCount()), -1);
    m_rows = acceptedRows();
    remapFrom(0);
}

BoardFilter::~BoardFilter() = default;

void BoardFilter::setOrderInTurns(int fromRows, int keysPerTurn)
{
    m_inTurnsFrom = std::max(fromRows, 1);
    m_keyCopyTurn.most = std::max(keysPerTurn, 1);
}

void BoardFilter::setSearchText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_text)
        return;
    m_text = trimmed;
    m_textUtf8 = trimmed.toUtf8();
    m_textDigits.resize(m_textUtf8.size());
    m_textDigits.resize(digitsOf(m_textUtf8, m_textDigits.data(), m_textDigits.size()));
    refilter();
}

void BoardFilter::setStateShown(int group, bool shown)
{
    if (group < 0 || group >= StateGroupCount || m_shown[static_cast<size_t>(group)] == shown)
        return;
    m_shown[static_cast<size_t>(group)] = shown;
    refilter();
}

void BoardFilter::setFlashing(const QSet<OrderKey> &orders)
{
    if (orders == m_flashing)
        return;
    m_flashing = orders;
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
}

bool BoardFilter::isFlashing(int gridRow) const
{
    if (m_flashing.isEmpty() || gridRow < 1)
        return false;
    return m_flashing.contains(OrderBoard::keyAt(m_board, gridRow));
}

QModelIndex BoardFilter::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex BoardFilter::parent(const QModelIndex &) const
{
    return {};
}

int BoardFilter::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int BoardFilter::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_board->columnCount();
}

bool BoardFilter::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_rows.empty() && columnCount() > 0;
}

QModelIndex BoardFilter::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.model() != this || proxyIndex.row() >= rowCount())
        return {};
    return m_board->index(m_rows[static_cast<size_t>(proxyIndex.row())], proxyIndex.column());
}

QModelIndex BoardFilter::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != m_board ||
        sourceIndex.row() >= static_cast<int>(m_shownAt.size()))
        return {};
    const int at = m_shownAt[static_cast<size_t>(sourceIndex.row())];
    return at < 0 ? QModelIndex() : createIndex(at, sourceIndex.column());
}

QVariant BoardFilter::data(const QModelIndex &index, int role) const
{
    const QModelIndex source = mapToSource(index);
    if (!source.isValid())
        return {};
    if (role == Qt::BackgroundRole && isFlashing(source.row() + 1))
        return flashColor();
    return m_board->data(source, role);
}

QVariant BoardFilter::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The columns are the board's own whatever rows show, none included.
    if (orientation == Qt::Horizontal)
        return m_board->headerData(section, orientation, role);
    if (section < 0 || section >= rowCount())
        return {};
    return m_board->headerData(m_rows[static_cast<size_t>(section)], orientation, role);
}

void BoardFilter::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount())
        column = -1;
    if (column == m_sortColumn && (column < 0 || order == m_sortOrder))
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    std::vector<int> next = m_rows;
    arrange(next);
    if (next != m_rows)
        relayout(std::move(next), VerticalSortHint);
}

bool BoardFilter::filtering() const
{
    return !m_textUtf8.isEmpty() || std::find(m_shown.begin(), m_shown.end(), false) != m_shown.end();
}

bool BoardFilter::accepts(int sourceRow) const
{
    const int row = sourceRow + 1;
    // The empty row of an empty board stays: the board keeps one data row, as it always has.
    if (m_board->cellUtf8(B::ColCompanyId, row).isEmpty())
        return m_text.isEmpty();
    const int group = stateGroupOf(m_board->cellUtf8(B::ColStateCode, row));
    if (group >= 0 && !m_shown[static_cast<size_t>(group)])
        return false;
    if (m_textUtf8.isEmpty())
        return true;
    if (holds(m_board->cellUtf8(B::ColShopName, row), m_textUtf8) ||
        holds(m_board->cellUtf8(B::ColAddress, row), m_textUtf8))
        return true;
    if (m_textDigits.isEmpty())
        return false;
    char digits[64];
    const qsizetype n = digitsOf(m_board->cellUtf8(B::ColCustomerTel, row), digits, sizeof digits);
    return holds(QByteArrayView(digits, n), m_textDigits);
}

qint64 BoardFilter::numberKey(int column, int row) const
{
    if (column != B::ColMinutes)
        return numberOf(m_board->cellUtf8(column, row + 1));
    // Minutes past the requested time grow as the time is earlier.
    const std::optional<qint64> requested = OrderBoard::requestedTime(m_board, row + 1);
    return requested ? -*requested : std::numeric_limits<qint64>::min();
}

bool BoardFilter::before(int a, int b) const
{
    if (m_sortColumn >= 0) {
        int order = 0;
        if (sortsAsNumber(m_sortColumn)) {
            const qint64 p = numberKey(m_sortColumn, a);
            const qint64 q = numberKey(m_sortColumn, b);
            order = p < q ? -1 : (p > q ? 1 : 0);
        } else {
            // UTF-8 bytes compare in the order of the characters they encode.
            order = m_board->cellUtf8(m_sortColumn, a + 1).compare(m_board->cellUtf8(m_sortColumn, b + 1));
        }
        if (order != 0)
            return m_sortOrder == Qt::AscendingOrder ? order < 0 : order > 0;
    }
    return a < b;
}

std::vector<int> BoardFilter::acceptedRows() const
{
    std::vector<int> rows;
    const int count = m_board->rowCount();
    if (!filtering() && m_text.isEmpty()) {
        // Nothing is hidden, so every row shows and none is read: after a whole load, reading each row's
        // state would hold the window, most of it waiting for memory.
        rows.resize(static_cast<size_t>(std::max(count, 0)));
        std::iota(rows.begin(), rows.end(), 0);
    } else {
        const std::vector<char> passing = passes();
        rows.reserve(static_cast<size_t>(count));
        for (int row = 0; row < count; ++row) {
            if (passing[static_cast<size_t>(row)])
                rows.push_back(row);
        }
    }
    return rows;
}

std::vector<char> BoardFilter::passes() const
{
    const int count = static_cast<int>(m_shownAt.size());
    std::vector<char> passing(static_cast<size_t>(count));
    // Read in the board's order, not a sort's: rows far apart in memory cost far more to reach. A large
    // board is read on the workers beside the window, which writes nothing meanwhile: the pass is bound by
    // memory, and alone it would hold the window.
    Async::inSlices(count, kPassSlice, [this, &passing](int begin, int end) {
        for (int row = begin; row < end; ++row)
            passing[static_cast<size_t>(row)] = accepts(row);
    });
    return passing;
}

void BoardFilter::sortRows(std::vector<int> &rows) const
{
    if (m_sortColumn < 0) {
        std::sort(rows.begin(), rows.end());
        return;
    }
    if (rows.size() < 2)
        return;
    KeyCopies keys;
    keys.column = m_sortColumn;
    keys.numbers = sortsAsNumber(m_sortColumn);
    keys.rows.reserve(rows.size());
    for (const int row : rows)
        copyKey(keys, row);
    rows = sortKeyCopies(std::move(keys), m_sortOrder == Qt::AscendingOrder);
}

void BoardFilter::copyKey(KeyCopies &keys, int row) const
{
    keys.rows.push_back(row);
    if (keys.numbers) {
        keys.values.push_back(static_cast<quint64>(numberKey(keys.column, row)) ^ (quint64(1) << 63));
        return;
    }
    const QByteArrayView text = m_board->cellUtf8(keys.column, row + 1);
    keys.bytes.insert(keys.bytes.end(), text.begin(), text.end());
    keys.ends.push_back(static_cast<qsizetype>(keys.bytes.size()));
}

bool BoardFilter::inTurns(size_t rows) const
{
    return m_sortColumn >= 0 && rows >= static_cast<size_t>(m_inTurnsFrom);
}

void BoardFilter::arrange(std::vector<int> &rows)
{
    if (inTurns(rows.size())) {
        orderInTurns();
        return;
    }
    // The order made here is whole: one on its way would come too late.
    m_ordering.reset();
    sortRows(rows);
}

void BoardFilter::orderInTurns()
{
    KeyCopies keys;
    keys.column = m_sortColumn;
    keys.numbers = sortsAsNumber(m_sortColumn);
    // The filter is its parent as well as its owner, so that one let go later (showOrdering) still goes
    // with the filter.
    m_ordering = std::make_unique<TurnOrdering>(
        std::move(keys), static_cast<int>(m_shownAt.size()), m_sortOrder == Qt::AscendingOrder, m_keyCopyTurn,
        [this](KeyCopies &copies, int row) { copyKey(copies, row); },
        [this](TurnOrdering::Ready ready) { showOrdering(std::move(ready.sorted), std::move(ready.late)); },
        this);
}

void BoardFilter::shiftOrdering(int first, int count)
{
    if (m_ordering && !m_ordering->follow({first, count}))
        orderInTurns();
}

void BoardFilter::showOrdering(std::vector<int> sorted, const std::vector<int> &lateRows)
{
    Q_ASSERT(m_ordering->column() == m_sortColumn);
    // It hands the rows over from inside its worker's signal, so it goes once that is over.
    m_ordering.release()->deleteLater();
    // 1: a late row; 2: a late row already taken.
    std::vector<char> late(m_shownAt.size());
    for (const int row : lateRows)
        late[static_cast<size_t>(row)] = 1;
    std::vector<int> kept;
    kept.reserve(m_rows.size());
    for (const int row : sorted) {
        if (row >= 0 && static_cast<size_t>(row) < late.size() && !late[static_cast<size_t>(row)] &&
            m_shownAt[static_cast<size_t>(row)] >= 0)
            kept.push_back(row);
    }
    std::vector<int> joining;
    for (const int row : lateRows) {
        if (late[static_cast<size_t>(row)] == 1 && m_shownAt[static_cast<size_t>(row)] >= 0) {
            joining.push_back(row);
            late[static_cast<size_t>(row)] = 2;
        }
    }
    std::vector<int> next = mergedInOrder(kept, std::move(joining));
    // Every row shown is one whose key was copied or a late one. Should that ever not hold, the rows
    // shown are put in order here and now rather than lost.
    Q_ASSERT(next.size() == m_rows.size());
    if (next.size() != m_rows.size()) {
        next = m_rows;
        sortRows(next);
    }
    if (next != m_rows)
        relayout(std::move(next), VerticalSortHint);
}

void BoardFilter::mergeIn(std::vector<int> kept, std::vector<int> joining)
{
    std::vector<int> next;
    if (m_ordering || inTurns(joining.size())) {
        // They take their places with the others once the order on its way is ready.
        if (!m_ordering)
            orderInTurns();
        next = std::move(kept);
        next.insert(next.end(), joining.begin(), joining.end());
    } else {
        next = mergedInOrder(kept, std::move(joining));
    }
    showRows(std::move(next));
}

std::vector<int> BoardFilter::mergedInOrder(const std::vector<int> &kept, std::vector<int> joining) const
{
    sortRows(joining);
    std::vector<int> next(kept.size() + joining.size());
    std::merge(joining.begin(), joining.end(), kept.begin(), kept.end(), next.begin(),
               [this](int a, int b) { return before(a, b); });
    return next;
}

void BoardFilter::refilter()
{
    if (m_sortColumn < 0) {
        showRows(acceptedRows());
        return;
    }
    // Rows that stay keep their order; only the rows that join are sorted, then merged in.
    const int count = static_cast<int>(m_shownAt.size());
    const std::vector<char> passing = passes();
    std::vector<int> kept;
    std::vector<int> joining;
    kept.reserve(m_rows.size());
    for (const int row : m_rows) {
        if (passing[static_cast<size_t>(row)])
            kept.push_back(row);
    }
    for (int row = 0; row < count; ++row) {
        if (m_shownAt[static_cast<size_t>(row)] < 0 && passing[static_cast<size_t>(row)])
            joining.push_back(row);
    }
    mergeIn(std::move(kept), std::move(joining));
}

void BoardFilter::remapFrom(int shownRow)
{
    for (size_t at = static_cast<size_t>(std::max(shownRow, 0)); at < m_rows.size(); ++at)
        m_shownAt[static_cast<size_t>(m_rows[at])] = static_cast<int>(at);
}

void BoardFilter::showRows(std::vector<int> next)
{
    std::vector<int> nextAt(m_shownAt.size(), -1);
    for (size_t at = 0; at < next.size(); ++at)
        nextAt[static_cast<size_t>(next[at])] = static_cast<int>(at);

    // Runs of shown rows that go, and whether the rows that stay keep their order.
    struct Run
    {
        int first;
        int last;
    };
    std::vector<Run> leaving;
    std::vector<Run> joining;
    bool inOrder = true;
    int lastKept = -1;
    for (int at = 0; at < static_cast<int>(m_rows.size()); ++at) {
        const int to = nextAt[static_cast<size_t>(m_rows[static_cast<size_t>(at)])];
        if (to < 0) {
            if (!leaving.empty() && leaving.back().last == at - 1)
                leaving.back().last = at;
            else
                leaving.push_back({at, at});
        } else {
            inOrder = inOrder && to > lastKept;
            lastKept = to;
        }
    }
    for (int at = 0; at < static_cast<int>(next.size()); ++at) {
        if (m_shownAt[static_cast<size_t>(next[static_cast<size_t>(at)])] >= 0)
            continue;
        if (!joining.empty() && joining.back().last == at - 1)
            joining.back().last = at;
        else
            joining.push_back({at, at});
    }
    if (!inOrder || leaving.size() + joining.size() > static_cast<size_t>(kRunsAtMost)) {
        relayout(std::move(next), NoLayoutChangeHint);
        return;
    }
    for (auto run = leaving.rbegin(); run != leaving.rend(); ++run) {
        beginRemoveRows({}, run->first, run->last);
        for (int at = run->first; at <= run->last; ++at)
            m_shownAt[static_cast<size_t>(m_rows[static_cast<size_t>(at)])] = -1;
        m_rows.erase(m_rows.begin() + run->first, m_rows.begin() + run->last + 1);
        remapFrom(run->first);
        endRemoveRows();
    }
    for (const Run &run : joining) {
        beginInsertRows({}, run.first, run.last);
        m_rows.insert(m_rows.begin() + run.first, next.begin() + run.first, next.begin() + run.last + 1);
        remapFrom(run.first);
        endInsertRows();
    }
}

void BoardFilter::relayout(std::vector<int> next, LayoutChangeHint hint)
{
    emit layoutAboutToBeChanged({}, hint);
    const QModelIndexList from = persistentIndexList();
    std::vector<int> sourceRows;
    sourceRows.reserve(static_cast<size_t>(from.size()));
    for (const QModelIndex &index : from)
        sourceRows.push_back(index.row() < rowCount() ? m_rows[static_cast<size_t>(index.row())] : -1);
    for (const int row : m_rows)
        m_shownAt[static_cast<size_t>(row)] = -1;
    m_rows = std::move(next);
    remapFrom(0);
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype i = 0; i < from.size(); ++i) {
        const int row = sourceRows[static_cast<size_t>(i)];
        const int at = row >= 0 ? m_shownAt[static_cast<size_t>(row)] : -1;
        to << (at >= 0 ? createIndex(at, from[i].column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, hint);
}

int BoardFilter::placeFor(int row) const
{
    return static_cast<int>(std::partition_point(m_rows.begin(), m_rows.end(),
                                                 [this, row](int shown) { return before(shown, row); }) -
                            m_rows.begin());
}

void BoardFilter::placeRow(int row)
{
    const int at = m_shownAt[static_cast<size_t>(row)];
    const bool accepted = accepts(row);
    if (at < 0) {
        if (!accepted)
            return;
        const int to = placeFor(row);
        beginInsertRows({}, to, to);
        m_rows.insert(m_rows.begin() + to, row);
        remapFrom(to);
        endInsertRows();
        return;
    }
    if (!accepted) {
        beginRemoveRows({}, at, at);
        m_rows.erase(m_rows.begin() + at);
        m_shownAt[static_cast<size_t>(row)] = -1;
        remapFrom(at);
        endRemoveRows();
        return;
    }
    const int count = static_cast<int>(m_rows.size());
    const bool afterPrevious = at == 0 || before(m_rows[static_cast<size_t>(at - 1)], row);
    const bool beforeNext = at + 1 == count || before(row, m_rows[static_cast<size_t>(at + 1)]);
    if (afterPrevious && beforeNext)
        return;
    m_rows.erase(m_rows.begin() + at);
    const int to = placeFor(row);
    m_rows.insert(m_rows.begin() + at, row);
    // The row goes before the row now at `to`, counted with the row still in its place.
    if (!beginMoveRows({}, at, at, {}, to <= at ? to : to + 1))
        return;
    m_rows.erase(m_rows.begin() + at);
    m_rows.insert(m_rows.begin() + to, row);
    remapFrom(std::min(at, to));
    endMoveRows();
}

void BoardFilter::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                    const QList<int> &roles)
{
    if (!topLeft.isValid() || !bottomRight.isValid() || m_resetDepth > 0)
        return;
    const int first = topLeft.row();
    const int last = std::min(bottomRight.row(), static_cast<int>(m_shownAt.size()) - 1);
    const int left = topLeft.column();
    const int right = bottomRight.column();
    const auto touches = [left, right](int col) {
        return col >= left && col <= right;
    };
    const bool texts = roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole);
    const bool filterTouched =
        texts && filtering() &&
        (touches(B::ColStateCode) || touches(B::ColCompanyId) || touches(B::ColShopName) ||
         touches(B::ColAddress) || touches(B::ColCustomerTel));
    const bool sortTouched = texts && m_sortColumn >= 0 && touches(sortKeyColumn(m_sortColumn));
    const bool few = last - first < kRunsAtMost;
    if (few && (filterTouched || sortTouched)) {
        for (int row = first; row <= last; ++row)
            placeRow(row);
        if (m_ordering && sortTouched) {
            for (int row = first; row <= last; ++row)
                m_ordering->keyChanged(row);
        }
    } else if (sortTouched && (m_ordering || inTurns(m_shownAt.size()))) {
        // Many keys rewritten: the order is made again from fresh copies; which rows show, at once.
        orderInTurns();
        if (filterTouched)
            refilter();
    } else if (filterTouched && sortTouched) {
        // Many rows rewritten in place: which show and in what order are both read afresh.
        std::vector<int> next = acceptedRows();
        sortRows(next);
        showRows(std::move(next));
    } else if (filterTouched) {
        refilter();
    } else if (sortTouched) {
        // Many keys rewritten, the shown rows the same; most often the order stays as it was.
        std::vector<int> next = m_rows;
        sortRows(next);
        if (next != m_rows)
            relayout(std::move(next), VerticalSortHint);
    }
    if (m_rows.empty())
        return;
    int top = 0;
    int bottom = rowCount() - 1;
    if (few) {
        top = bottom + 1;
        bottom = -1;
        for (int row = first; row <= last; ++row) {
            const int at = m_shownAt[static_cast<size_t>(row)];
            if (at >= 0) {
                top = std::min(top, at);
                bottom = std::max(bottom, at);
            }
        }
        if (bottom < 0)
            return;
    }
    emit dataChanged(index(top, left), index(bottom, right), roles);
}

void BoardFilter::sourceRowsInserted(int first, int last)
{
    if (m_resetDepth > 0)
        return;
    const int count = last - first + 1;
    for (int &row : m_rows) {
        if (row >= first)
            row += count;
    }
    m_shownAt.insert(m_shownAt.begin() + first, static_cast<size_t>(count), -1);
    shiftOrdering(first, count);
    if (count <= kRunsAtMost) {
        for (int row = first; row <= last; ++row)
            placeRow(row);
        return;
    }
    std::vector<int> joining;
    for (int row = first; row <= last; ++row) {
        if (accepts(row))
            joining.push_back(row);
    }
    mergeIn(m_rows, std::move(joining));
}

void BoardFilter::sourceRowsAboutToBeRemoved(int first, int last)
{
    if (m_resetDepth > 0)
        return;
    std::vector<int> next;
    next.reserve(m_rows.size());
    for (const int row : m_rows) {
        if (row < first || row > last)
            next.push_back(row);
    }
    if (next.size() != m_rows.size())
        showRows(std::move(next));
}

void BoardFilter::sourceRowsRemoved(int first, int last)
{
    if (m_resetDepth > 0)
        return;
    const int count = last - first + 1;
    m_shownAt.erase(m_shownAt.begin() + first, m_shownAt.begin() + last + 1);
    for (int &row : m_rows) {
        if (row > last)
            row -= count;
    }
    shiftOrdering(first, -count);
}

void BoardFilter::sourceAboutToBeReset()
{
    if (m_resetDepth++ == 0)
        beginResetModel();
}

void BoardFilter::sourceReset()
{
    if (m_resetDepth == 0 || --m_resetDepth > 0)
        return;
    m_shownAt.assign(static_cast<size_t>(m_board->rowCount()), -1);
    m_rows = acceptedRows();
    // A whole board read again: an order on its way is made again from its new rows.
    if (m_sortColumn >= 0)
        arrange(m_rows);
    remapFrom(0);
    endResetModel();
}
