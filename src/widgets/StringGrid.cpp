#include "StringGrid.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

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
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        QStyledItemDelegate::paint(painter, plain, index);
        if (!selected)
            return;

        const QRect r = option.rect.adjusted(0, 0, -1, -1);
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
};

} // namespace

StringGridModel::StringGridModel(QObject *parent) : QAbstractTableModel(parent) {}

void StringGridModel::setColCount(int count)
{
    count = std::max(count, 0);
    if (count == m_colCount)
        return;
    const bool notify = m_updateDepth == 0;
    const bool growing = count > m_colCount;
    if (notify) {
        if (growing)
            beginInsertColumns({}, m_colCount, count - 1);
        else
            beginRemoveColumns({}, count, m_colCount - 1);
    }
    m_colCount = count;
    m_header.resize(count);
    m_alignment.resize(count, Qt::AlignLeft);
    m_headerAlignment.resize(count, Qt::AlignLeft);
    m_textRoom.resize(count, -1);
    for (auto &row : m_rows)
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
    const int current = static_cast<int>(m_rows.size());
    if (dataRows > current)
        insertGridRows(current + 1, dataRows - current);
    else if (dataRows < current)
        removeGridRows(dataRows + 1, current - dataRows);
}

QString StringGridModel::cell(int col, int row) const
{
    if (col < 0 || col >= m_colCount || row < 0 || row > static_cast<int>(m_rows.size()))
        return {};
    return row == 0 ? m_header[col] : m_rows[row - 1][col];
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
    QString &slot = m_rows[row - 1][col];
    if (slot == text)
        return;
    slot = text;
    if (m_updateDepth == 0) {
        const QModelIndex changed = index(row - 1, col);
        emit dataChanged(changed, changed, {Qt::DisplayRole});
    }
}

void StringGridModel::insertGridRows(int row, int count)
{
    const int dataRows = static_cast<int>(m_rows.size());
    // Row 0 is the header: nothing goes above it, so an insert there lands before the first data row.
    const int at = std::clamp(row, 1, dataRows + 1) - 1;
    if (count <= 0)
        return;
    const bool notify = m_updateDepth == 0;
    if (notify)
        beginInsertRows({}, at, at + count - 1);
    m_rows.insert(m_rows.begin() + at, static_cast<size_t>(count), std::vector<QString>(m_colCount));
    if (notify)
        endInsertRows();
}

void StringGridModel::removeGridRows(int row, int count)
{
    const int dataRows = static_cast<int>(m_rows.size());
    if (row < 1 || row > dataRows || count <= 0)
        return;
    const int first = row - 1;
    const int last = std::min(first + count, dataRows) - 1;
    const bool notify = m_updateDepth == 0;
    if (notify)
        beginRemoveRows({}, first, last);
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
    if (notify)
        endRemoveRows();
}

void StringGridModel::setColAlignment(int col, Qt::Alignment alignment)
{
    if (col < 0 || col >= m_colCount)
        return;
    m_alignment[col] = alignment;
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

void StringGridModel::setRowColorHook(std::function<QColor(int row)> hook)
{
    m_rowColor = std::move(hook);
    if (m_updateDepth == 0 && !m_rows.empty() && m_colCount > 0)
        emit dataChanged(index(0, 0), index(static_cast<int>(m_rows.size()) - 1, m_colCount - 1),
                         {Qt::BackgroundRole});
}

void StringGridModel::setTextRoom(int col, int pixels)
{
    if (col >= 0 && col < m_colCount)
        m_textRoom[col] = std::max(pixels, 0);
}

void StringGridModel::setTextFont(const QFont &font)
{
    m_textMetrics.emplace(font);
}

QVariant StringGridModel::cutOffText(const QString &text, int col) const
{
    if (text.isEmpty() || !m_textMetrics || m_textRoom[col] < 0)
        return {};
    // Measured only when the agent rests the pointer on a cell, never while filling or painting.
    if (m_textMetrics->horizontalAdvance(text) <= m_textRoom[col])
        return {};
    return text;
}

void StringGridModel::beginUpdate()
{
    if (m_updateDepth++ == 0)
        beginResetModel();
}

void StringGridModel::endUpdate()
{
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0)
        endResetModel();
}

int StringGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int StringGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_colCount;
}

QVariant StringGridModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_rows[index.row()][index.column()];
    case Qt::ToolTipRole:
        return cutOffText(m_rows[index.row()][index.column()], index.column());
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

    m_model->setTextFont(font());
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int col, int, int) { updateTextRoom(col); });

    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { emit cellDoubleClicked(index.column(), index.row() + 1); });

    // A new grid has one header row and one empty data row, as the windows expect before any load.
    m_model->setGridRowCount(2);
}

void StringGrid::setColCount(int count)
{
    const int old = m_model->colCount();
    m_model->setColCount(count);
    for (int col = old; col < count; ++col) {
        setColumnWidth(col, kDefaultColWidth);
        updateTextRoom(col);
    }
}

void StringGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_model->setTextFont(font());
        for (int col = 0; col < colCount(); ++col)
            updateTextRoom(col);
    }
}

void StringGrid::updateTextRoom(int col)
{
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int gridLine = showGrid() ? 1 : 0;
    m_model->setTextRoom(col, columnWidth(col) - gridLine - 2 * margin);
}

void StringGrid::setColWidth(int col, int width)
{
    if (col < 0 || col >= colCount())
        return;
    width = std::max(width, 0);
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
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

void StringGrid::selectRow(int row)
{
    if (row < 1 || row >= rowCount())
        return;
    int col = 0;
    while (col < colCount() && isColumnHidden(col))
        ++col;
    if (col >= colCount())
        col = 0;
    setCurrentIndex(m_model->index(row - 1, col));
    QTableView::selectRow(row - 1);
}
