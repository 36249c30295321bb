/*
 * Holds a table's texts, tells the view about changes and paints the cells. Callers count grid
 * rows, where row 0 is the header and data starts at 1, while Qt's model rows start at 0, so the
 * methods shift by one between the two. A change reaches the view at once or, between beginUpdate
 * and endUpdate, as one reset for the whole block. The view in turn gives the model its font and
 * the room in each column, from which the model decides whether a cell needs a tooltip with its
 * full text.
 */
#include "StringGrid.h"

#include "common/Async.h"

#include <QAbstractProxyModel>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

constexpr int kDefaultColWidth = 64;
constexpr int kDefaultRowHeight = 22;

// The board marks the chosen order with a frame only: a filled highlight would hide the row's state
// colour, which is what the agent reads first.
class FrameSelectionDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem plain(option);
        const bool selected = option.state & QStyle::State_Selected;
        // Without these two flags the style draws neither its highlight nor its focus rectangle.
        // The selection is read before they go, because the frame below depends on it.
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        // Only this copy is filled with the cell's text and colours. The slow path gets the
        // unfilled option, since QStyledItemDelegate::paint fills one itself.
        QStyleOptionViewItem cell(plain);
        initStyleOption(&cell, index);
        if (isPlainText(cell))
            paintText(painter, cell);
        else
            QStyledItemDelegate::paint(painter, plain, index);
        if (!selected)
            return;

        const QRect r = option.rect.adjusted(0, 0, -1, -1);
        // The frame goes round the whole row although each cell is painted alone: every selected
        // cell draws its top and bottom, and only the outermost visible ones draw a side. The scan
        // goes by visual order, as columns may be moved or hidden. With visual columns 0 and 1
        // hidden, column 2 finds nothing visible to its left, so `first` stays true and it draws
        // the left edge. Outside a table view both stay true and the cell gets a full box.
        bool first = true;
        bool last = true;
        if (const auto *view = qobject_cast<const QTableView *>(option.widget)) {
            const QHeaderView *header = view->horizontalHeader();
            const int visual = header->visualIndex(index.column());
            for (int v = visual - 1; v >= 0 && first; --v)
                first = header->isSectionHidden(header->logicalIndex(v));
            for (int v = visual + 1; v < header->count() && last; ++v)
                last = header->isSectionHidden(header->logicalIndex(v));
        }
        painter->save();
        painter->setPen(QPen(option.palette.color(QPalette::Text), 1, Qt::DotLine));
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        if (first)
            painter->drawLine(r.topLeft(), r.bottomLeft());
        if (last)
            painter->drawLine(r.topRight(), r.bottomRight());
        painter->restore();
    }

private:
    // A cell of text alone, as every grid's cells are: no check box, no icon, one line.
    static bool isPlainText(const QStyleOptionViewItem &opt)
    {
        // Each condition below rules out something paintText does not handle: a missing widget,
        // whose style it would read unchecked, a check box, an icon, wrapped lines, or a text to
        // be shortened with dots. A new feature in the cells must be refused here or drawn there.
        const QWidget *widget = opt.widget;
        const QStyle *style = widget ? widget->style() : nullptr;
        // A style sheet may draw cells its own way; the style then paints them.
        return style && !widget->testAttribute(Qt::WA_StyleSheet) &&
               std::strcmp(style->metaObject()->className(), "QStyleSheetStyle") != 0 &&
               !(opt.features & (QStyleOptionViewItem::HasCheckIndicator |
                                 QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::WrapText)) &&
               opt.textElideMode == Qt::ElideNone;
    }

    // What the style draws for such a cell (its background, then its text inside the margins the style
    // keeps), without measuring the text twice more first: the view repaints every visible cell at each
    // change of a board of thousands of orders, and measuring would be most of the window's time.
    static void paintText(QPainter *painter, const QStyleOptionViewItem &opt)
    {
        const QWidget *widget = opt.widget;
        const QStyle *style = widget->style();
        painter->save();
        // The text is drawn at full length, so without the clip a long one would run into the next
        // cell.
        painter->setClipRect(opt.rect);
        if (opt.backgroundBrush.style() != Qt::NoBrush) {
            painter->setBrushOrigin(opt.rect.topLeft());
            painter->fillRect(opt.rect, opt.backgroundBrush);
        }
        if (!opt.text.isEmpty()) {
            const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled)  ? QPalette::Disabled
                                               : !(opt.state & QStyle::State_Active) ? QPalette::Inactive
                                                                                     : QPalette::Normal;
            painter->setPen(opt.palette.color(group, QPalette::Text));
            painter->setFont(opt.font);
            // StringGrid::updateTextRoom subtracts this same margin from the column's width. If
            // the two differ, the tooltip for cut-off texts appears for texts that fit or stays
            // away from ones that do not.
            const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
            painter->drawText(opt.rect.adjusted(margin, 0, -margin, 0), int(opt.displayAlignment), opt.text);
        }
        painter->restore();
    }
};

// Rows a grid lets go of: freeing the texts of tens of thousands of rows takes milliseconds the window
// does not have, so large batches are freed on a worker thread. Their texts are shared with nothing.
void disposeOf(std::vector<GridRow> rows)
{
    // The vector is taken by value, so a batch of up to 1023 rows is freed right here as the
    // function returns.
    constexpr size_t kFreeHere = 1024;
    if (rows.size() >= kFreeHere)
        Async::releaseElsewhere(std::move(rows));
}

} // namespace

StringGridModel::StringGridModel(QObject *parent) : QAbstractTableModel(parent) {}

void StringGridModel::setColCount(int count)
{
    count = std::max(count, 0);
    if (count == m_colCount)
        return;
    const bool notify = m_updateDepth == 0;
    const bool growing = count > m_colCount;
    // Within an update the closing reset makes the view read everything again, so no notice of its
    // own is sent. Qt wants the first and last column, both included: growing from 3 to 5 columns
    // announces 3 to 4 as inserted, shrinking from 5 to 3 announces 3 to 4 as removed.
    if (notify) {
        if (growing)
            beginInsertColumns({}, m_colCount, count - 1);
        else
            beginRemoveColumns({}, count, m_colCount - 1);
    }
    // The count, the lists kept per column and the cells of every row change together, since the
    // other methods check a column against m_colCount alone before they index any of them. The
    // text room of a new column is -1, not known yet, until the view sets it.
    m_colCount = count;
    m_header.resize(count);
    m_alignment.resize(count, Qt::AlignLeft);
    m_headerAlignment.resize(count, Qt::AlignLeft);
    m_textRoom.resize(count, -1);
    for (GridRow &row : m_rows)
        row.resize(count);
    if (notify) {
        if (growing)
            endInsertColumns();
        else
            endRemoveColumns();
    }
}

void StringGridModel::setGridRowCount(int count)
{
    // The header row always exists, as a grid never has fewer rows than its fixed ones.
    const int dataRows = std::max(count, 1) - 1;
    // A grid count of 5 means 4 data rows; with 2 present, 2 more are inserted at grid row 3,
    // which is just past the end. A count of 1 or less removes all data rows.
    const int current = static_cast<int>(m_rows.size());
    if (dataRows > current)
        insertGridRows(current + 1, dataRows - current);
    else if (dataRows < current)
        removeGridRows(dataRows + 1, current - dataRows);
}

QString StringGridModel::cell(int col, int row) const
{
    // Data rows run from 1 to m_rows.size(), so a row equal to the size is still valid. Anything
    // outside reads as an empty text.
    if (col < 0 || col >= m_colCount || row < 0 || row > static_cast<int>(m_rows.size()))
        return {};
    return row == 0 ? m_header[col] : m_rows[row - 1].text(col);
}

void StringGridModel::setCell(int col, int row, const QString &text)
{
    if (col < 0 || col >= m_colCount || row < 0 || row > static_cast<int>(m_rows.size()))
        return;
    if (row == 0) {
        if (m_header[col] == text)
            return;
        m_header[col] = text;
        if (m_updateDepth == 0)
            emit headerDataChanged(Qt::Horizontal, col, col);
        return;
    }
    // Data cells are kept as UTF-8, the header as QString, so each setter hands the other the row
    // kind it does not store. Row 0 never comes back from here, and the two cannot call each other
    // in a circle.
    setCellUtf8(col, row, QByteArrayView(text.toUtf8()));
}

void StringGridModel::setCellUtf8(int col, int row, QByteArrayView utf8)
{
    if (row == 0) {
        setCell(col, row, QString::fromUtf8(utf8));
        return;
    }
    if (col < 0 || col >= m_colCount || row < 1 || row > static_cast<int>(m_rows.size()))
        return;
    // set() returns false when the cell already held these bytes, so writing the same text again
    // causes no repaint.
    if (m_rows[row - 1].set(col, utf8))
        cellChanged(col, row);
}

void StringGridModel::cellChanged(int col, int row)
{
    // Writes that tell the view once for a whole block (the minute pass) make no notice per cell.
    if (m_updateDepth == 0 && !signalsBlocked()) {
        const QModelIndex changed = index(row - 1, col);
        emit dataChanged(changed, changed, {Qt::DisplayRole});
    }
}

std::optional<qint64> StringGridModel::cellNumber(int col, int row) const
{
    if (row < 1 || row > static_cast<int>(m_rows.size()))
        return std::nullopt;
    return m_rows[row - 1].number(col);
}

// The view is not told, because data() never returns this number. It belongs to the present text:
// write the text first and the number after it, as setting the text drops the number.
void StringGridModel::setCellNumber(int col, int row, qint64 value)
{
    if (col >= 0 && col < m_colCount && row >= 1 && row <= static_cast<int>(m_rows.size()))
        m_rows[row - 1].setNumber(col, value);
}

void StringGridModel::setRow(int row, GridRow cells)
{
    if (row < 1 || row > static_cast<int>(m_rows.size()))
        return;
    // The row is brought to the column count before it goes in: missing cells are added empty,
    // surplus ones dropped.
    cells.resize(m_colCount);
    m_rows[row - 1] = std::move(cells);
    if (m_updateDepth == 0 && m_colCount > 0)
        // A new row may bring a new state, and with it the row's colour.
        emit dataChanged(index(row - 1, 0), index(row - 1, m_colCount - 1),
                         {Qt::DisplayRole, Qt::BackgroundRole});
}

void StringGridModel::setRows(std::vector<GridRow> rows)
{
    // An empty load still leaves one blank data row, the same state a new grid starts in.
    if (rows.empty())
        rows.emplace_back(m_colCount);
    for (GridRow &row : rows)
        row.resize(m_colCount);
    // The rows were fitted above, so the reset covers only a swap. The old rows are then in `rows`
    // and are let go of after the view has been told. Inside an outer update this pair only
    // deepens the count, and the view hears of the change when the outer one ends.
    beginUpdate();
    m_rows.swap(rows);
    endUpdate();
    disposeOf(std::move(rows));
}

void StringGridModel::insertGridRows(int row, int count)
{
    // The row is held between 1 and one past the last, then turned into a vector position. With 3
    // data rows, grid row 0 or 1 gives position 0, and grid row 9 gives 3, which appends.
    const int dataRows = static_cast<int>(m_rows.size());
    // Row 0 is the header: nothing goes above it, so an insert there lands before the first data row.
    const int at = std::clamp(row, 1, dataRows + 1) - 1;
    if (count <= 0)
        return;
    const bool notify = m_updateDepth == 0;
    if (notify)
        beginInsertRows({}, at, at + count - 1);
    m_rows.insert(m_rows.begin() + at, static_cast<size_t>(count), GridRow(m_colCount));
    if (notify)
        endInsertRows();
}

void StringGridModel::removeGridRows(int row, int count)
{
    const int dataRows = static_cast<int>(m_rows.size());
    if (row < 1 || row > dataRows || count <= 0)
        return;
    const int first = row - 1;
    // A count reaching past the end is cut: with 5 data rows, removing 10 from grid row 4 takes
    // positions 3 to 4. A start row outside the data is refused instead, unlike in insertGridRows,
    // which moves it into range.
    const int last = std::min(first + count, dataRows) - 1;
    const bool notify = m_updateDepth == 0;
    if (notify)
        beginRemoveRows({}, first, last);
    if (first == 0 && last == dataRows - 1) {
        // Every row goes (a board cleared before a whole load): the rows change hands as they are, instead
        // of each being moved into a new vector of a hundred thousand.
        std::vector<GridRow> gone;
        gone.swap(m_rows);
        disposeOf(std::move(gone));
    } else {
        // The rows are moved into a vector of their own before the erase closes the gap, so
        // disposeOf can choose the thread that frees their texts.
        const auto begin = m_rows.begin() + first;
        const auto end = m_rows.begin() + last + 1;
        disposeOf(std::vector<GridRow>(std::make_move_iterator(begin), std::make_move_iterator(end)));
        m_rows.erase(begin, end);
    }
    if (notify)
        endRemoveRows();
}

void StringGridModel::setColAlignment(int col, Qt::Alignment alignment)
{
    if (col < 0 || col >= m_colCount)
        return;
    m_alignment[col] = alignment;
    // With no data rows there is no valid index to name in a notice. The alignment is stored all
    // the same and applies to rows that come later.
    if (m_updateDepth == 0 && !m_rows.empty())
        emit dataChanged(index(0, col), index(static_cast<int>(m_rows.size()) - 1, col),
                         {Qt::TextAlignmentRole});
}

void StringGridModel::setHeaderAlignment(int col, Qt::Alignment alignment)
{
    if (col < 0 || col >= m_colCount)
        return;
    m_headerAlignment[col] = alignment;
    if (m_updateDepth == 0)
        emit headerDataChanged(Qt::Horizontal, col, col);
}

void StringGridModel::setCellHintHook(std::function<QVariant(int col, int row, int role)> hook)
{
    // Setting the hook tells the view nothing, unlike setRowColorHook. Call cellHintsChanged for
    // each column whose colours or tooltips it affects.
    m_cellHint = std::move(hook);
}

void StringGridModel::cellHintsChanged(int col)
{
    if (m_updateDepth == 0 && !m_rows.empty() && col >= 0 && col < m_colCount)
        emit dataChanged(index(0, col), index(static_cast<int>(m_rows.size()) - 1, col),
                         {Qt::ForegroundRole, Qt::ToolTipRole});
}

void StringGridModel::setRowColorHook(std::function<QColor(int row)> hook)
{
    m_rowColor = std::move(hook);
    if (m_updateDepth == 0 && !m_rows.empty() && m_colCount > 0)
        emit dataChanged(index(0, 0), index(static_cast<int>(m_rows.size()) - 1, m_colCount - 1),
                         {Qt::BackgroundRole});
}

void StringGridModel::setTextRoom(int col, int pixels)
{
    // A column narrower than its margins would give a negative room, and a negative value means
    // "not known". Raised to 0, it counts as known, and a text in it as cut off.
    if (col >= 0 && col < m_colCount)
        m_textRoom[col] = std::max(pixels, 0);
}

void StringGridModel::setTextFont(const QFont &font)
{
    m_textMetrics.emplace(font);
}

QVariant StringGridModel::cutOffText(const QString &text, int col) const
{
    // Until both the font and the column's room are known, nothing can be said about the fit and
    // no tooltip is given. A text exactly as wide as the room counts as fitting.
    if (text.isEmpty() || !m_textMetrics || m_textRoom[col] < 0)
        return {};
    // Measured only when the agent rests the pointer on a cell, never while filling or painting.
    if (m_textMetrics->horizontalAdvance(text) <= m_textRoom[col])
        return {};
    return text;
}

void StringGridModel::beginUpdate()
{
    // Only the outermost begin and end reach Qt, so updates may be nested. A reset clears the
    // view's selection and current cell, so a caller who wants the same row chosen afterwards must
    // select it again.
    if (m_updateDepth++ == 0)
        beginResetModel();
}

void StringGridModel::endUpdate()
{
    // An end without a begin is ignored. A depth of -1 would fail every test for 0, and the model
    // would stop reporting its changes.
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0)
        endResetModel();
}

int StringGridModel::rowCount(const QModelIndex &parent) const
{
    // The header is not counted here, so Qt sees one row fewer than the grid has. A valid parent
    // is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int StringGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_colCount;
}

QVariant StringGridModel::data(const QModelIndex &index, int role) const
{
    // This check is what lets the cases below index the rows and the column lists directly.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_rows[index.row()].text(index.column());
    case Qt::ToolTipRole:
        // The hook's own hint goes first, and the full text of a cut-off cell is shown only when
        // the hook has none. Hooks are called with grid rows, so the model's row 0 reaches them as
        // 1.
        if (m_cellHint) {
            QVariant hint = m_cellHint(index.column(), index.row() + 1, role);
            if (hint.isValid())
                return hint;
        }
        return cutOffText(m_rows[index.row()].text(index.column()), index.column());
    case Qt::ForegroundRole:
        return m_cellHint ? m_cellHint(index.column(), index.row() + 1, role) : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_alignment[index.column()] | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        if (m_rowColor) {
            const QColor colour = m_rowColor(index.row() + 1);
            if (colour.isValid())
                return colour;
        }
        return {};
    default:
        return {};
    }
}

QVariant StringGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_colCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return m_header[section];
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_headerAlignment[section] | Qt::AlignVCenter);
    default:
        return {};
    }
}

StringGrid::StringGrid(QWidget *parent) : QTableView(parent), m_model(new StringGridModel(this))
{
    setModel(m_model);
    setItemDelegate(new FrameSelectionDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The delegate's quick path depends on this setting and the next. With wrapping or shortening
    // on, isPlainText refuses the cells and the style paints them more slowly.
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setSortingEnabled(false);
    verticalHeader()->hide();
    // Every row has the same height, so the view never measures rows: ten thousand orders scroll as
    // quickly as ten.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultSectionSize(kDefaultColWidth);
    horizontalHeader()->setStretchLastSection(false);

    // changeEvent reports only later changes of the font, so the first one is handed over here.
    m_model->setTextFont(font());
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int col, int, int) { updateTextRoom(col); });

    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { emit cellDoubleClicked(index.column(), gridRowOf(index)); });

    // A new grid has one header row and one empty data row, as the windows expect before any load.
    m_model->setGridRowCount(2);
}

void StringGrid::setColCount(int count)
{
    const int old = m_model->colCount();
    m_model->setColCount(count);
    // Only added columns get the default width; with a smaller count the loop does not run. The
    // room is set explicitly because a new column may already have this width, and the header
    // signals a resize only when the size changes.
    for (int col = old; col < count; ++col) {
        setColumnWidth(col, kDefaultColWidth);
        updateTextRoom(col);
    }
}

void StringGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    // A new font changes how wide a text is, and a new style may change the margin, so either
    // makes the stored rooms out of date.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_model->setTextFont(font());
        for (int col = 0; col < colCount(); ++col)
            updateTextRoom(col);
    }
}

void StringGrid::updateGeometries()
{
    QTableView::updateGeometries();
    // Columns the header sizes itself (to their contents, or stretched) change without sectionResized.
    for (int col = 0; col < colCount(); ++col) {
        if (horizontalHeader()->sectionResizeMode(col) != QHeaderView::Interactive)
            updateTextRoom(col);
    }
}

void StringGrid::updateTextRoom(int col)
{
    // In a column of 64 pixels with a grid line and a margin of 3, the text has 64 - 1 - 6 = 57
    // pixels.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int gridLine = showGrid() ? 1 : 0;
    m_model->setTextRoom(col, columnWidth(col) - gridLine - 2 * margin);
}

void StringGrid::setColWidth(int col, int width)
{
    if (col < 0 || col >= colCount())
        return;
    width = std::max(width, 0);
    // The header's smallest section is 1 pixel, so a width of 0 is reached by hiding the column.
    // colWidth() reports a hidden column as 0 again.
    if (width == 0) {
        setColumnHidden(col, true);
    } else {
        setColumnHidden(col, false);
        setColumnWidth(col, width);
    }
}

int StringGrid::colWidth(int col) const
{
    if (col < 0 || col >= colCount() || isColumnHidden(col))
        return 0;
    return columnWidth(col);
}

void StringGrid::setDefaultRowHeight(int height)
{
    verticalHeader()->setDefaultSectionSize(std::max(height, 1));
}

int StringGrid::selectedRow() const
{
    // This follows the current cell, not the selection model. Without a current cell it gives 0,
    // the header's number, which stands for no data row.
    return gridRowOf(currentIndex());
}

int StringGrid::gridRowOf(const QModelIndex &viewIndex) const
{
    if (!viewIndex.isValid())
        return 0;
    QModelIndex index = viewIndex;
    // View indexes belong to the proxy when one is set, for instance to sort or filter. One layer
    // is undone; an index that is still not of this grid's own model then gives 0.
    if (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model()))
        index = proxy->mapToSource(index);
    return index.isValid() && index.model() == m_model ? index.row() + 1 : 0;
}

QModelIndex StringGrid::viewIndexOf(int col, int row) const
{
    // The result is invalid for the header row, as row - 1 is then -1, and also for a row the
    // proxy filters out. Callers must check it.
    const QModelIndex index = m_model->index(row - 1, col);
    if (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(model()); proxy && index.isValid())
        return proxy->mapFromSource(index);
    return index;
}

void StringGrid::selectRow(int row)
{
    if (row < 1 || row >= rowCount())
        return;
    // The current cell goes to the first column that is not hidden. If all are hidden, column 0
    // serves, so the row can still be chosen.
    int col = 0;
    while (col < colCount() && isColumnHidden(col))
        ++col;
    if (col >= colCount())
        col = 0;
    const QModelIndex index = viewIndexOf(col, row);
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    // The base class counts rows as the view shows them, so it needs index.row() and not `row`:
    // behind a sorting proxy, grid row 5 may be the view's row 0.
    QTableView::selectRow(index.row());
}
