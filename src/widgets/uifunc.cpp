#include "uifunc.h"

#include "widgets/AlertWindow.h"
#include "widgets/StringGrid.h"

#include <exception>

void setUpGridColumns(StringGrid *grid, std::span<const GridColumn> columns)
{
    StringGridModel *model = grid->gridModel();
    grid->setColCount(static_cast<int>(columns.size()));
    grid->setFixedRows(1);
    for (int col = 0; col < grid->colCount(); ++col) {
        const GridColumn &column = columns[static_cast<size_t>(col)];
        grid->setCell(col, 0, QString::fromUtf16(column.header));
        grid->setColWidth(col, column.width);
        model->setColAlignment(col, column.alignment);
        model->setHeaderAlignment(col, column.alignment);
    }
}

void ClearGrid(StringGrid *grid)
{
    if (!grid)
        return;
    const int fixedRows = grid->fixedRows();
    {
        // One reset for the whole board instead of a change notice per cell. Every row past the fixed
        // ones goes and one empty row comes after them: the same grid as blanking each cell first, without
        // writing the cells of ten thousand rows that are about to go.
        const GridBatch batch(grid->gridModel());
        grid->setRowCount(fixedRows);
        grid->setRowCount(fixedRows + 1);
    }
    grid->setFixedRows(fixedRows);
}

void DeleteGridRow(StringGrid *grid, int row)
{
    if (!grid)
        return;
    for (int col = 0; col < grid->colCount(); ++col)
        grid->setCell(col, row, QString());
    if (grid->rowCount() > 2)
        grid->removeRows(row, 1);
}

void ShowAlert(AlertWindow *alert, const QString &title, const QString &message)
{
    if (!alert)
        return;
    alert->addMessage(u"<P align=\"center\"></P>[" + title + u"]<br/><br/>" + message + u"<br/>");
    alert->showAlert();
}
