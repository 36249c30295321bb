#include "StringGrid.h"

#include "common/Async.h"

#include <QAbstractProxyModel>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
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
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        QStyleOptionViewItem cell(plain);
        initStyleOption(&cell, index);
        if (isPlainText(cell))
            paintText(painter, cell);
        else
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

private:
    // A cell of text alone, as every grid's cells are: no check box, no icon, one line.
    static bool isPlainText(const QStyleOptionViewItem &opt)
    {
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
    // change of a board of thousands of orders, and the measuring was most of the window's time.
    static void paintText(QPainter *painter, const QStyleOptionViewItem &opt)
    {
        const QWidget *widget = opt.widget;
        const QStyle *style = widget->style();
        painter->save();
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
    constexpr size_t kFreeHere = 1024;
    if (rows.size() >= kFreeHere)
        Async::releaseElsewhere(std::move(rows));
}

} // namespace

namespace {

// Most cells of an order (numbers, times, codes) are ASCII, which needs no further look.
bool isAscii(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    quint64 any = 0;
    for (; end - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        any |= word;
    }
    for (; p < end; ++p)
        any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ull) == 0;
}

// The bytes as the text they decode to: each sequence that is not UTF-8 becomes U+FFFD.
QByteArray validUtf8(QByteArrayView utf8)
{
    if (isAscii(utf8) || GridRow::isUtf8(utf8))
        return {};
    return QString::fromUtf8(utf8).toUtf8();
}

// The chunks rows are packed into (GridRowPacker). A chunk is aligned to its size, so a row finds its
// chunk's head from its own block; the head counts the rows in the chunk and the packer filling it.
constexpr size_t kChunkBytes = GridRowPacker::kChunkBytes;
// The head has a cache line of its own: rows are read on other threads while the count changes.
constexpr size_t kChunkHeadBytes = 64;
// A row larger than this gets a block of its own, so that a chunk holds many rows, never a few large ones.
constexpr size_t kLargestPacked = kChunkBytes / 16;
// Room a packed row keeps past its texts, so that a cell may grow a little in place: a row that outgrew
// its place would take a block of its own, and leave the old place unused until its chunk empties.
constexpr size_t kPackedSlack = 8;
// Chunks kept for the next reading when their rows are gone: room for a board of about 100,000 orders.
constexpr size_t kSpareChunks = 2048;

struct ChunkHead
{
    std::atomic<quint32> holds;
};

class ChunkPool
{
public:
    // A chunk held once, by the caller.
    static char *take()
    {
        char *chunk = nullptr;
        {
            Pool &pool = thePool();
            const std::lock_guard lock(pool.mutex);
            if (!pool.spare.empty()) {
                chunk = pool.spare.back();
                pool.spare.pop_back();
            }
        }
        if (!chunk)
            chunk = static_cast<char *>(::operator new(kChunkBytes, std::align_val_t(kChunkBytes)));
        new (chunk) ChunkHead{1};
        return chunk;
    }

    static void hold(char *chunk) { head(chunk)->holds.fetch_add(1, std::memory_order_relaxed); }

    // Lets go of one hold; the last one gives the chunk back, whichever thread that happens on.
    static void drop(char *chunk)
    {
        if (head(chunk)->holds.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        {
            Pool &pool = thePool();
            const std::lock_guard lock(pool.mutex);
            if (pool.spare.size() < kSpareChunks) {
                pool.spare.push_back(chunk);
                return;
            }
        }
        ::operator delete(chunk, std::align_val_t(kChunkBytes));
    }

    static size_t spareCount()
    {
        Pool &pool = thePool();
        const std::lock_guard lock(pool.mutex);
        return pool.spare.size();
    }

    static char *chunkOf(const char *block)
    {
        return reinterpret_cast<char *>(reinterpret_cast<quintptr>(block) & ~quintptr(kChunkBytes - 1));
    }

private:
    struct Pool
    {
        std::mutex mutex;
        std::vector<char *> spare;
    };
    // Never destroyed: rows may be let go of on a worker thread after the program's statics are gone.
    static Pool &thePool()
    {
        static Pool *const pool = [] {
            auto *made = new Pool;
            made->spare.reserve(kSpareChunks);
            return made;
        }();
        return *pool;
    }
    static ChunkHead *head(char *chunk) { return std::launder(reinterpret_cast<ChunkHead *>(chunk)); }
};

// Copies a cell's text. Most cells are a few bytes (a code, a time, a telephone), for which a call to
// memcpy costs more than the copy; eight bytes at a time, the last eight where they stand.
inline void copyShort(char *to, const char *from, size_t n)
{
    if (n > 64) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8)
            std::memcpy(to + i, from + i, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

void writeEnd(char *block, int width, int col, quint32 end)
{
    if (width == 2) {
        const quint16 narrow = static_cast<quint16>(end);
        std::memcpy(block + col * 2, &narrow, 2);
    } else {
        std::memcpy(block + col * 4, &end, 4);
    }
}

} // namespace

bool GridRow::isUtf8(QByteArrayView bytes)
{
    return simdjson::validate_utf8(bytes.data(), size_t(bytes.size()));
}

GridRow::GridRow(const GridRow &other)
    : m_textBytes(other.m_textBytes), m_cells(other.m_cells), m_numberCol(other.m_numberCol),
      m_number(other.m_number)
{
    const quint32 used = m_cells * endWidth(m_textBytes) + m_textBytes;
    if (used > 0) {
        m_block = static_cast<char *>(std::malloc(used));
        if (!m_block)
            throw std::bad_alloc();
        std::memcpy(m_block, other.m_block, used);
        m_room = used;
    }
}

GridRow &GridRow::operator=(const GridRow &other)
{
    if (this != &other)
        *this = GridRow(other);
    return *this;
}

GridRow::GridRow(GridRow &&other) noexcept
    : m_block(std::exchange(other.m_block, nullptr)), m_textBytes(std::exchange(other.m_textBytes, 0)),
      m_room(std::exchange(other.m_room, 0)), m_cells(std::exchange(other.m_cells, 0)),
      m_numberCol(std::exchange(other.m_numberCol, -1)), m_packed(std::exchange(other.m_packed, false)),
      m_number(std::exchange(other.m_number, 0))
{}

GridRow &GridRow::operator=(GridRow &&other) noexcept
{
    if (this != &other) {
        releaseBlock();
        m_block = std::exchange(other.m_block, nullptr);
        m_textBytes = std::exchange(other.m_textBytes, 0);
        m_room = std::exchange(other.m_room, 0);
        m_cells = std::exchange(other.m_cells, 0);
        m_numberCol = std::exchange(other.m_numberCol, -1);
        m_packed = std::exchange(other.m_packed, false);
        m_number = std::exchange(other.m_number, 0);
    }
    return *this;
}

void GridRow::releaseBlock()
{
    if (m_packed)
        ChunkPool::drop(ChunkPool::chunkOf(m_block));
    else
        std::free(m_block);
    m_block = nullptr;
    m_packed = false;
}

void GridRow::moveTo(quint32 room, int cells, quint32 textBytes, int keep)
{
    char *block = nullptr;
    if (room > 0) {
        block = static_cast<char *>(std::malloc(room));
        if (!block)
            throw std::bad_alloc();
    }
    const int width = endWidth(textBytes);
    const quint32 kept = keep > 0 ? endAt(keep - 1) : 0;
    for (int col = 0; col < keep; ++col)
        writeEnd(block, width, col, endAt(col));
    if (kept > 0)
        std::memcpy(block + cells * width, texts(), kept);
    releaseBlock();
    m_block = block;
    m_room = room;
    m_cells = static_cast<quint16>(cells);
    m_textBytes = textBytes;
}

void GridRow::append(QByteArrayView utf8)
{
    // A text from this row itself would move or go while the row makes room.
    if (m_block && utf8.data() >= m_block && utf8.data() < m_block + m_room) {
        append(QByteArrayView(utf8.toByteArray()));
        return;
    }
    const QByteArray fixed = validUtf8(utf8);
    const QByteArrayView text = fixed.isNull() ? utf8 : QByteArrayView(fixed);
    const int cells = m_cells + 1;
    const quint32 textBytes = m_textBytes + static_cast<quint32>(text.size());
    const int width = endWidth(textBytes);
    const quint32 need = cells * width + textBytes;
    const quint32 before = m_textBytes;
    if (width == endWidth(m_textBytes) && need <= m_room) {
        // The texts move up by one end to make room for it.
        std::memmove(m_block + cells * width, m_block + m_cells * width, before);
        m_cells = static_cast<quint16>(cells);
        m_textBytes = textBytes;
    } else {
        const int keep = m_cells;
        moveTo(std::max(need, m_room + m_room / 2), cells, textBytes, keep);
    }
    writeEnd(m_block, width, cells - 1, textBytes);
    if (!text.isEmpty())
        std::memcpy(m_block + cells * width + before, text.data(), size_t(text.size()));
}

void GridRow::assign(const QByteArrayView *cells, int count, bool utf8Known)
{
    count = std::clamp(count, 0, 0xFFFF);
    quint64 total = 0;
    for (int col = 0; col < count; ++col)
        total += quint64(cells[col].size());
    if (total > 0xFFFFFFFFull - quint64(count) * 4)
        throw std::bad_alloc();
    const quint32 textBytes = static_cast<quint32>(total);
    const int width = endWidth(textBytes);
    const quint32 need = count * width + textBytes;
    // A row made again and again in the same place (a reading's scratch row) is written into the room it
    // has. A cell may be a text of this row itself; the old block then goes only once the new one is
    // written.
    const auto withinRoom = [this](QByteArrayView text) {
        return text.data() >= m_block && text.data() < m_block + m_room;
    };
    char *block = nullptr;
    if (!m_packed && m_block && need <= m_room && std::none_of(cells, cells + count, withinRoom)) {
        block = m_block;
    } else if (need > 0) {
        block = static_cast<char *>(std::malloc(need));
        if (!block)
            throw std::bad_alloc();
    }
    char *to = block + count * width;
    quint32 end = 0;
    // Every cell is UTF-8 when the texts together are and no cell begins inside a character: one look
    // at the whole row instead of one per cell.
    bool cellsWhole = true;
    for (int col = 0; col < count; ++col) {
        const QByteArrayView text = cells[col];
        if (!text.isEmpty()) {
            copyShort(to + end, text.data(), size_t(text.size()));
            cellsWhole &= (static_cast<unsigned char>(text.front()) & 0xC0) != 0x80;
        }
        end += static_cast<quint32>(text.size());
        writeEnd(block, width, col, end);
    }
    const QByteArrayView written(to, qsizetype(textBytes));
    Q_ASSERT(!utf8Known || (cellsWhole && GridRow::isUtf8(written)));
    if (!utf8Known && (!cellsWhole || !GridRow::isUtf8(written))) {
        // Some cell is not UTF-8: each is kept as the text it decodes to, as append keeps it.
        if (block != m_block)
            std::free(block);
        GridRow fixed;
        fixed.reserve(count, qsizetype(total) + 3 * count);
        for (int col = 0; col < count; ++col)
            fixed.append(cells[col]);
        fixed.squeeze();
        *this = std::move(fixed);
        return;
    }
    if (block != m_block) {
        releaseBlock();
        m_block = block;
        m_room = need;
    }
    m_cells = static_cast<quint16>(count);
    m_textBytes = textBytes;
    m_numberCol = -1;
}

void GridRow::reserve(int cells, qsizetype bytes)
{
    const quint32 textBytes = static_cast<quint32>(std::max<qsizetype>(bytes, m_textBytes));
    const quint32 room = std::max(cells, int(m_cells)) * endWidth(textBytes) + textBytes;
    if (room > m_room && endWidth(textBytes) == endWidth(m_textBytes)) {
        const quint32 used = m_textBytes;
        const int keep = m_cells;
        moveTo(room, keep, used, keep);
    }
}

void GridRow::squeeze()
{
    const quint32 used = m_cells * endWidth(m_textBytes) + m_textBytes;
    if (m_room > used) {
        const int keep = m_cells;
        moveTo(used, keep, m_textBytes, keep);
    }
}

bool GridRow::set(int col, QByteArrayView utf8)
{
    if (col < 0 || col >= m_cells)
        return false;
    const QByteArray fixed = validUtf8(utf8);
    const QByteArrayView text = fixed.isNull() ? utf8 : QByteArrayView(fixed);
    const QByteArrayView old = this->utf8(col);
    if (old == text)
        return false;
    const quint32 begin = col == 0 ? 0 : endAt(col - 1);
    const quint32 oldEnd = endAt(col);
    const qint64 grow = text.size() - old.size();
    if (grow == 0) {
        // The minute pass changes one short count in every row, most often to one of the same length.
        std::memmove(m_block + m_cells * endWidth(m_textBytes) + begin, text.data(), size_t(text.size()));
        if (col == m_numberCol)
            m_numberCol = -1;
        return true;
    }
    const quint32 textBytes = static_cast<quint32>(m_textBytes + grow);
    const int widthNow = endWidth(m_textBytes);
    const bool ownText = text.data() >= m_block && text.data() < m_block + m_room;
    if (!ownText && endWidth(textBytes) == widthNow && m_cells * widthNow + textBytes <= m_room) {
        // Within the room the row has (a packed row keeps a little, see GridRowPacker): the texts after
        // the cell move over, and nothing is allocated. The minute pass grows the minutes of every order
        // past its time, on a board of tens of thousands.
        char *to = m_block + m_cells * widthNow;
        std::memmove(to + begin + text.size(), to + oldEnd, m_textBytes - oldEnd);
        if (!text.isEmpty())
            std::memcpy(to + begin, text.data(), size_t(text.size()));
        for (int c = col; c < m_cells; ++c)
            writeEnd(m_block, widthNow, c, static_cast<quint32>(endAt(c) + grow));
        m_textBytes = textBytes;
        if (col == m_numberCol)
            m_numberCol = -1;
        return true;
    }
    // The row as it will be, made apart from the old one: the changed cell may be one of its own texts.
    GridRow changed;
    const int width = endWidth(textBytes);
    changed.m_room = m_cells * width + textBytes;
    changed.m_block = static_cast<char *>(std::malloc(std::max<quint32>(changed.m_room, 1)));
    if (!changed.m_block)
        throw std::bad_alloc();
    changed.m_cells = m_cells;
    changed.m_textBytes = textBytes;
    for (int c = 0; c < m_cells; ++c)
        writeEnd(changed.m_block, width, c, static_cast<quint32>(endAt(c) + (c >= col ? grow : 0)));
    char *to = changed.m_block + m_cells * width;
    std::memcpy(to, texts(), begin);
    if (!text.isEmpty())
        std::memcpy(to + begin, text.data(), size_t(text.size()));
    std::memcpy(to + begin + text.size(), texts() + oldEnd, m_textBytes - oldEnd);
    changed.m_numberCol = col == m_numberCol ? -1 : m_numberCol;
    changed.m_number = m_number;
    *this = std::move(changed);
    return true;
}

void GridRow::resize(int cells)
{
    cells = std::clamp(cells, 0, 0xFFFF);
    if (cells == m_cells)
        return;
    const int keep = std::min(cells, int(m_cells));
    const quint32 textBytes = keep > 0 ? endAt(keep - 1) : 0;
    if (m_numberCol >= cells)
        m_numberCol = -1;
    moveTo(cells * endWidth(textBytes) + textBytes, cells, textBytes, keep);
    for (int col = keep; col < cells; ++col)
        writeEnd(m_block, endWidth(textBytes), col, textBytes);
}

std::optional<qint64> GridRow::number(int col) const
{
    if (col < 0 || col != m_numberCol)
        return std::nullopt;
    return m_number;
}

void GridRow::setNumber(int col, qint64 value)
{
    if (col < 0 || col >= cellCount())
        return;
    m_numberCol = static_cast<qint16>(col);
    m_number = value;
}

GridRowPacker::~GridRowPacker()
{
    if (m_chunk)
        ChunkPool::drop(m_chunk);
}

size_t GridRowPacker::spareBytes()
{
    return ChunkPool::spareCount() * kChunkBytes;
}

GridRow GridRowPacker::pack(const GridRow &row)
{
    const size_t used = size_t(row.m_cells) * size_t(GridRow::endWidth(row.m_textBytes)) + row.m_textBytes;
    if (used == 0 || used > kLargestPacked)
        return row;
    const size_t room = used + kPackedSlack;
    if (!m_chunk || m_used + room > kChunkBytes) {
        if (m_chunk)
            ChunkPool::drop(m_chunk);
        m_chunk = ChunkPool::take();
        m_used = kChunkHeadBytes;
    }
    GridRow packed;
    packed.m_block = m_chunk + m_used;
    std::memcpy(packed.m_block, row.m_block, used);
    m_used += room;
    ChunkPool::hold(m_chunk);
    packed.m_packed = true;
    packed.m_room = static_cast<quint32>(room);
    packed.m_cells = row.m_cells;
    packed.m_textBytes = row.m_textBytes;
    packed.m_numberCol = row.m_numberCol;
    packed.m_number = row.m_number;
    return packed;
}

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

void StringGridModel::setCellNumber(int col, int row, qint64 value)
{
    if (col >= 0 && col < m_colCount && row >= 1 && row <= static_cast<int>(m_rows.size()))
        m_rows[row - 1].setNumber(col, value);
}

void StringGridModel::setRow(int row, GridRow cells)
{
    if (row < 1 || row > static_cast<int>(m_rows.size()))
        return;
    cells.resize(m_colCount);
    m_rows[row - 1] = std::move(cells);
    if (m_updateDepth == 0 && m_colCount > 0)
        // A new row may bring a new state, and with it the row's colour.
        emit dataChanged(index(row - 1, 0), index(row - 1, m_colCount - 1),
                         {Qt::DisplayRole, Qt::BackgroundRole});
}

void StringGridModel::setRows(std::vector<GridRow> rows)
{
    if (rows.empty())
        rows.emplace_back(m_colCount);
    for (GridRow &row : rows)
        row.resize(m_colCount);
    beginUpdate();
    m_rows.swap(rows);
    endUpdate();
    disposeOf(std::move(rows));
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
        return m_rows[index.row()].text(index.column());
    case Qt::ToolTipRole:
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
            [this](const QModelIndex &index) { emit cellDoubleClicked(index.column(), gridRowOf(index)); });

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
    return gridRowOf(currentIndex());
}

int StringGrid::gridRowOf(const QModelIndex &viewIndex) const
{
    if (!viewIndex.isValid())
        return 0;
    QModelIndex index = viewIndex;
    if (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model()))
        index = proxy->mapToSource(index);
    return index.isValid() && index.model() == m_model ? index.row() + 1 : 0;
}

QModelIndex StringGrid::viewIndexOf(int col, int row) const
{
    const QModelIndex index = m_model->index(row - 1, col);
    if (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(model()); proxy && index.isValid())
        return proxy->mapFromSource(index);
    return index;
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
    const QModelIndex index = viewIndexOf(col, row);
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    QTableView::selectRow(index.row());
}
