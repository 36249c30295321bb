#include "GridRow.h"

#include "RowChunks.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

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
        releasePackedBlock(m_block);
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
