#pragma once

// How a grid keeps one data row: its cells' UTF-8 texts in one block, the end of each cell in front of
// them. A board of many orders then costs little memory, and a text is made only for a cell that the
// view shows or the program reads.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstring>
#include <optional>

// The texts of one data row. Rows can be made on any thread and handed to the grid's model in one step.
class GridRow
{
public:
    GridRow() = default;
    // A row of `cells` empty cells.
    explicit GridRow(int cells) { resize(cells); }
    GridRow(const GridRow &other);
    GridRow &operator=(const GridRow &other);
    GridRow(GridRow &&other) noexcept;
    GridRow &operator=(GridRow &&other) noexcept;
    ~GridRow()
    {
        if (m_block)
            releaseBlock();
    }

    int cellCount() const { return m_cells; }
    // The cell's bytes, valid until the row changes; empty for a cell the row does not have.
    QByteArrayView utf8(int col) const;
    QString text(int col) const { return QString::fromUtf8(utf8(col)); }

    // Whether the bytes are UTF-8 as a row keeps its cells: shortest forms, no surrogates, nothing past
    // U+10FFFF. It looks at many bytes at a time, where a Hangul text would cost a step per byte.
    static bool isUtf8(QByteArrayView bytes);

    // Adds a cell after the last one. Bytes that are not UTF-8 are kept as the text they decode to (each
    // bad sequence becomes U+FFFD), so every cell reads back as it was shown.
    void append(QByteArrayView utf8);
    void append(const QString &text) { append(QByteArrayView(text.toUtf8())); }
    // The row made anew from `count` cells, in the room it has when that is enough, else in one block of
    // just their size: a row read from a reply is written once, with no text moved as later cells come.
    // Bytes that are not UTF-8 are kept as append keeps them. `utf8Known`: the caller knows each cell is
    // UTF-8 of whole characters (texts of a reply checked whole), so they are not looked at again.
    void assign(const QByteArrayView *cells, int count, bool utf8Known = false);
    // Room for that many cells and text bytes in all, so that appending them allocates nothing more.
    void reserve(int cells, qsizetype bytes);
    // No cells, the room kept: a row made again and again in the same place allocates nothing.
    void clear()
    {
        m_cells = 0;
        m_textBytes = 0;
        m_numberCol = -1;
    }
    // Gives back the room the row does not use; a row kept for long holds no more than its texts.
    void squeeze();
    // Replaces one cell; false when it already held those bytes or the row has no such cell.
    bool set(int col, QByteArrayView utf8);
    // Adds empty cells or drops the last ones.
    void resize(int cells);

    // A number kept beside one cell, read from its text once (the board's requested time beside the
    // text of that time), so that a pass over every row need not read the text again. Setting that
    // cell's text drops it.
    std::optional<qint64> number(int col) const;
    void setNumber(int col, qint64 value);

private:
    friend class GridRowPacker;

    // The ends take two bytes each while the texts fit in 64 KiB, four beyond.
    static int endWidth(quint32 textBytes) { return textBytes > 0xFFFF ? 4 : 2; }
    quint32 endAt(int col) const;
    const char *texts() const { return m_block + m_cells * endWidth(m_textBytes); }
    // A new block of `room` bytes holding `cells` cells whose text grows to `textBytes`: the first
    // `keep` cells copied, the rest left for the caller.
    void moveTo(quint32 room, int cells, quint32 textBytes, int keep);

    char *m_block = nullptr;
    quint32 m_textBytes = 0;
    quint32 m_room = 0;
    quint16 m_cells = 0;
    qint16 m_numberCol = -1;
    // The block lies in a packer's chunk (GridRowPacker) rather than on its own.
    bool m_packed = false;
    qint64 m_number = 0;

    void releaseBlock();
};

// Read for every row by the passes over a whole board (the filter, the counts, the minutes): inline, so a
// pass over every order makes no call per cell.
inline quint32 GridRow::endAt(int col) const
{
    if (endWidth(m_textBytes) == 2) {
        quint16 narrow;
        std::memcpy(&narrow, m_block + col * 2, 2);
        return narrow;
    }
    quint32 wide;
    std::memcpy(&wide, m_block + col * 4, 4);
    return wide;
}

inline QByteArrayView GridRow::utf8(int col) const
{
    if (col < 0 || col >= m_cells)
        return {};
    const quint32 begin = col == 0 ? 0 : endAt(col - 1);
    return QByteArrayView(texts() + begin, endAt(col) - begin);
}
