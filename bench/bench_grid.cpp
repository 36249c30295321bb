// How the order board's grid copes with a full day's board: 10,000 orders of 19 columns, filled, scrolled
// page by page with every visible cell painted, and cleared again.
#include "widgets/StringGrid.h"
#include "widgets/uifunc.h"

#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kRows = 10000;
constexpr int kCols = 19;

std::unique_ptr<StringGrid> makeBoard()
{
    auto grid = std::make_unique<StringGrid>();
    grid->setColCount(kCols);
    grid->setDefaultRowHeight(22);
    // A column of width 0 is still filled and still matters: column 16 has no width, yet its text
    // decides the row's colour in the hook below.
    const int widths[kCols] = {70, 160, 0, 120, 80, 80, 120, 120, 210, 0, 0, 0, 0, 80, 80, 70, 0, 40, 0};
    for (int col = 0; col < kCols; ++col)
        grid->setColWidth(col, widths[col]);
    grid->gridModel()->setColAlignment(8, Qt::AlignRight);
    // The hook keeps a plain pointer. It stays valid when the unique_ptr is returned to the
    // caller, because moving the owner does not move the grid.
    StringGrid *raw = grid.get();
    grid->gridModel()->setRowColorHook([raw](int row) {
        const QString code = raw->cell(16, row);
        if (code == u"2")
            return QColor(185, 255, 185);
        if (code == u"3")
            return QColor(231, 204, 122);
        if (code == u"4")
            return QColor(255, 223, 249);
        return QColor(Qt::white);
    });
    grid->resize(1600, 900);
    grid->show();
    return grid;
}

void fill(StringGrid &grid, bool batched)
{
    if (batched)
        grid.gridModel()->beginUpdate();
    // Row 0 is left to the heading, so the orders take rows 1 to 10,000 and the grid needs one row
    // more.
    grid.setRowCount(kRows + 1);
    for (int row = 1; row <= kRows; ++row) {
        for (int col = 0; col < kCols; ++col)
            grid.setCell(col, row, QStringLiteral("%1-%2").arg(row).arg(col));
        // Replaces the text just written to column 16 with a code from 1 to 5. Row 1 gets 2, row 3
        // gets 4 and row 4 gets 5, so three rows in five take a colour and the rest stay white.
        grid.setCell(16, row, QString::number(row % 5 + 1));
    }
    if (batched)
        grid.gridModel()->endUpdate();
}

void BM_FillBoard(benchmark::State &state)
{
    const bool batched = state.range(0) != 0;
    auto grid = makeBoard();
    for (auto _ : state) {
        ClearGrid(grid.get());
        fill(*grid, batched);
        // Work that the fill has put off to the event loop is run here, inside the timing, so that
        // both variants pay for it.
        QApplication::processEvents();
    }
    state.SetLabel(batched ? "one reset" : "a notice per cell");
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_FillBoard)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ScrollPage(benchmark::State &state)
{
    auto grid = makeBoard();
    fill(*grid, true);
    QApplication::processEvents();
    QScrollBar *bar = grid->verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        value += bar->pageStep();
        // A step beyond the end starts again from the top, so the bar keeps moving however many
        // iterations are run.
        if (value > bar->maximum())
            value = 0;
        bar->setValue(value);
        // Paint now, as the screen would, so that every visible cell is asked for its text and colour.
        grid->viewport()->repaint();
    }
    state.SetLabel("one page scrolled and painted");
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMicrosecond);

void BM_ScrollEnds(benchmark::State &state)
{
    auto grid = makeBoard();
    fill(*grid, true);
    QApplication::processEvents();
    QScrollBar *bar = grid->verticalScrollBar();
    bool bottom = false;
    for (auto _ : state) {
        // Each iteration is one jump with its paint, the first one to the bottom; top and bottom
        // then alternate.
        bottom = !bottom;
        bar->setValue(bottom ? bar->maximum() : 0);
        grid->viewport()->repaint();
    }
    state.SetLabel("top to bottom and back, painted");
}
BENCHMARK(BM_ScrollEnds)->Unit(benchmark::kMicrosecond);

void BM_ClearBoard(benchmark::State &state)
{
    auto grid = makeBoard();
    for (auto _ : state) {
        // Each pass needs a full board to clear, and the refill would outweigh the clearing if it
        // were timed.
        state.PauseTiming();
        fill(*grid, true);
        state.ResumeTiming();
        ClearGrid(grid.get());
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ClearBoard)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must come first; it
    // lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Initialize removes the flags it knows from argv, so whatever remains for the next check is a
    // mistyped or foreign argument.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
