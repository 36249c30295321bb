#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QFontMetrics>
#include <QTableView>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

// The texts of one data row, kept as UTF-8 in one block with the end of each cell in front of them: a
// board of ten thousand orders holds its texts in a few megabytes, and a QString is made only for a cell
// the view shows or the program reads. Rows can be made on any thread and handed to the grid's model in
// one step.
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
    // U+10FFFF. It looks at sixty-four bytes at a time, where a Hangul text would cost a step per byte.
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

// Rows read together (a whole board, a search's result) packed side by side in chunks of 16 KiB instead
// of a block each. A chunk goes back to a small pool once every row in it is gone, wherever that happens,
// and the next reading takes it from there: a board read again and again writes its rows into memory
// already touched, where fresh pages cost more than the reading. A packed row keeps a few bytes of room,
// so a cell may grow a little in place; a row that outgrows it moves to a block of its own, and its old
// place stays taken until its chunk empties. The last chunk of a reading is used in part: a small board
// holds up to one chunk more than its rows (with chunks of 64 KiB, a board of 1,000 orders held 6 % more
// than its share of 3.5 MB per 10,000).
class GridRowPacker
{
public:
    static constexpr size_t kChunkBytes = size_t(16) << 10;

    GridRowPacker() = default;
    ~GridRowPacker();
    GridRowPacker(const GridRowPacker &) = delete;
    GridRowPacker &operator=(const GridRowPacker &) = delete;

    // A copy of `row` in the packer's chunk; a row too large for one is copied on its own.
    GridRow pack(const GridRow &row);

    // The bytes of the chunks kept for the next reading.
    static size_t spareBytes();

private:
    char *m_chunk = nullptr;
    size_t m_used = 0;
};

// The string grid of the desk's windows: a table of texts whose row 0 is the fixed header row, counted
// as the windows count rows (data rows are numbered from 1). Cells live in compact rows in the model,
// never one item object per cell, so a board of 10,000 rows fills and scrolls at once.
class StringGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit StringGridModel(QObject *parent = nullptr);

    // Grid numbering: row 0 is the header, rows 1.. are data rows (view rows 0..).
    int colCount() const { return m_colCount; }
    void setColCount(int count);
    int gridRowCount() const { return static_cast<int>(m_rows.size()) + 1; }
    void setGridRowCount(int count);
    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString &text);
    // A data row's cell as the bytes it is kept in, valid until that row changes; empty for the header
    // row and for cells outside the grid. Lookups and colours compare these without making texts.
    QByteArrayView cellUtf8(int col, int row) const;
    void setCellUtf8(int col, int row, QByteArrayView utf8);
    // The number kept beside a data row's cell (GridRow::number).
    std::optional<qint64> cellNumber(int col, int row) const;
    void setCellNumber(int col, int row, qint64 value);
    // Puts a whole data row in place at once (cells past the grid's columns dropped, missing ones empty).
    void setRow(int row, GridRow cells);
    // Every data row replaced in one step, at least one row kept: a whole board read elsewhere is swapped
    // in as one reset of the view.
    void setRows(std::vector<GridRow> rows);
    void insertGridRows(int row, int count);
    void removeGridRows(int row, int count);
    void setColAlignment(int col, Qt::Alignment alignment);
    void setHeaderAlignment(int col, Qt::Alignment alignment);
    // The per-row colour event; rows without a colour keep the grid's own look.
    void setRowColorHook(std::function<QColor(int row)> hook);
    // A cell's own text colour (Qt::ForegroundRole) and tooltip (Qt::ToolTipRole), asked for each cell
    // shown; an invalid value keeps the grid's own.
    void setCellHintHook(std::function<QVariant(int col, int row, int role)> hook);
    // Tells the view that the hints of one column may have changed.
    void cellHintsChanged(int col);
    // The width a column leaves for its text and the font the view draws it in. A cell whose text is
    // wider than that room shows the whole text as its tooltip, so a cut-off address can still be read.
    // Until the view tells both, no cell has a tooltip.
    void setTextRoom(int col, int pixels);
    void setTextFont(const QFont &font);
    // Starts a batch of writes that the view sees as one reset.
    void beginUpdate();
    void endUpdate();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    int m_colCount = 0;
    std::vector<QString> m_header;
    std::vector<GridRow> m_rows;
    std::vector<Qt::Alignment> m_alignment;
    std::vector<Qt::Alignment> m_headerAlignment;
    std::function<QColor(int)> m_rowColor;
    std::function<QVariant(int, int, int)> m_cellHint;
    std::vector<int> m_textRoom;
    std::optional<QFontMetrics> m_textMetrics;
    int m_updateDepth = 0;

    QVariant cutOffText(const QString &text, int col) const;
    void cellChanged(int col, int row);
};

// Everything written between construction and destruction reaches the view as one reset: a whole board
// or a search result is one notice, not one per cell.
class GridBatch
{
public:
    explicit GridBatch(StringGridModel *model) : m_model(model) { m_model->beginUpdate(); }
    ~GridBatch() { m_model->endUpdate(); }
    GridBatch(const GridBatch &) = delete;
    GridBatch &operator=(const GridBatch &) = delete;

private:
    StringGridModel *m_model;
};

class StringGrid : public QTableView
{
    Q_OBJECT
public:
    explicit StringGrid(QWidget *parent = nullptr);

    StringGridModel *gridModel() const { return m_model; }
    int colCount() const { return m_model->colCount(); }
    void setColCount(int count);
    int rowCount() const { return m_model->gridRowCount(); }
    void setRowCount(int count) { m_model->setGridRowCount(count); }
    int fixedRows() const { return m_fixedRows; }
    void setFixedRows(int count) { m_fixedRows = count; }
    QString cell(int col, int row) const { return m_model->cell(col, row); }
    void setCell(int col, int row, const QString &text) { m_model->setCell(col, row, text); }
    void insertRows(int row, int count) { m_model->insertGridRows(row, count); }
    void removeRows(int row, int count) { m_model->removeGridRows(row, count); }
    // Width 0 hides the column.
    void setColWidth(int col, int width);
    int colWidth(int col) const;
    void setDefaultRowHeight(int height);
    // The selected data row in grid numbering, 0 when none.
    int selectedRow() const;
    void selectRow(int row);
    // The grid row (1..) a view index shows, and the view index of a grid cell (invalid when the view
    // hides that row). A view may show the rows through a filter and sort of its own; every row the
    // grid's users read from the view passes through these two.
    int gridRowOf(const QModelIndex &viewIndex) const;
    QModelIndex viewIndexOf(int col, int row) const;

signals:
    void cellDoubleClicked(int col, int row);

protected:
    void changeEvent(QEvent *event) override;
    void updateGeometries() override;

private:
    StringGridModel *m_model;

    // Tells the model how wide a column's text may be: the column less the grid line and the margins
    // the style keeps on both sides of a cell's text.
    void updateTextRoom(int col);
    int m_fixedRows = 1;
};

// Read for every row by the passes over a whole board (the filter, the counts, the minutes): inline, so a
// pass over 100,000 orders makes no call per cell.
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

inline QByteArrayView StringGridModel::cellUtf8(int col, int row) const
{
    if (col < 0 || col >= m_colCount || row < 1 || row > static_cast<int>(m_rows.size()))
        return {};
    return m_rows[static_cast<size_t>(row - 1)].utf8(col);
}
