#pragma once

#include <QString>
#include <Qt>

#include <span>

class AlertWindow;
class StringGrid;

// The grid and alert helpers of every window. They work on the grid and the alert window given and
// keep nothing themselves.

// One column of a grid as its window sets it up.
struct GridColumn
{
    const char16_t *header;
    int width; // 0 hides the column
    Qt::Alignment alignment = Qt::AlignLeft;
};

// Gives the grid one header row holding these columns: their header texts, widths, and the alignment of
// their cells and header.
void setUpGridColumns(StringGrid *grid, std::span<const GridColumn> columns);
// Leaves the header rows and exactly one empty data row.
void ClearGrid(StringGrid *grid);
// Blanks the row; removes it only while the grid has more than two rows, so the last data row under a
// single header stays as an empty line.
void DeleteGridRow(StringGrid *grid, int row);
// Queues "[title]" above the message in the alert window and shows it; any failure is dropped.
void ShowAlert(AlertWindow *alert, const QString &title, const QString &message);
