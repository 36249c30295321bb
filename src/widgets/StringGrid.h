#pragma once

#include "GridRow.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QFontMetrics>
#include <QTableView>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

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

inline QByteArrayView StringGridModel::cellUtf8(int col, int row) const
{
    if (col < 0 || col >= m_colCount || row < 1 || row > static_cast<int>(m_rows.size()))
        return {};
    return m_rows[static_cast<size_t>(row - 1)].utf8(col);
}
