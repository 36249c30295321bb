/*
 * Exercises the widget library through its public calls: status bar lines, the string grid with
 * its model and packed rows, the alert window, the gauge, the money field and the check lamp. The
 * widget suites are aliases of one fixture, which looks after each test for windows still visible,
 * while the row and status line tests need no such check and run plain. Grid calls take column
 * before row and count the header as row 0, whereas model indexes take row before column and start
 * at the first data row, so the tests convert between the two. Checks that depend on timers wait
 * with a limit.
 */
#include "support/Eventually.h"
#include "support/ModelTesterLog.h"

#include "widgets/AlertWindow.h"
#include "widgets/CheckLed.h"
#include "widgets/CircularGauge.h"
#include "widgets/MoneyEdit.h"
#include "widgets/RowChunks.h"
#include "widgets/StatusLines.h"
#include "widgets/StringGrid.h"
#include "widgets/uifunc.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// The offscreen platform cannot raise windows or change their opacity and says so at every fade step;
// those notices say nothing about our code, so the alert tests silence them.
class QuietPlatformNotices
{
public:
    // Installing a handler returns the one before it, which is kept for forwarding and put back by
    // the destructor. Qt takes a plain function here, so the kept pointer has to be static, and
    // with it only one object may live at a time: a second one would save this same handler as its
    // own forward target and the next message would call itself without end.
    QuietPlatformNotices() { s_forward = qInstallMessageHandler(&QuietPlatformNotices::handler); }
    ~QuietPlatformNotices() { qInstallMessageHandler(s_forward); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Only messages that begin with this text are dropped. Others go on to the earlier
        // handler, or to stderr when there was none, so real warnings still show during an alert
        // test.
        if (message.startsWith(u"This plugin does not support"))
            return;
        if (s_forward)
            s_forward(type, context, message);
        else
            fprintf(stderr, "%s\n", qPrintable(message));
    }
    static inline QtMessageHandler s_forward = nullptr;
};

// Base of the widget suites. The googletest framework calls TearDown after the test body has
// returned, when the body's local widgets are already destroyed, so what it finds visible is
// something that outlived the test, such as a tooltip or a leaked window.
class WidgetTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        QStringList open;
        // Qt lists hidden top-level widgets here as well, so visibility decides. Class names go
        // into the message because a leaked window often has no other name to find it by.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible())
                open.append(QString::fromLatin1(widget->metaObject()->className()));
        }
        EXPECT_TRUE(open.isEmpty()) << "left open: " << open.join(u", ").toStdString();
    }
};

// A grid shaped like the in-progress board: 19 columns, one header row.
void fillGrid(StringGrid &grid, int dataRows)
{
    // The size comes before the texts because a write outside the grid is dropped. The row count
    // includes the header, so 12 data rows need a count of 13, and the data loop runs from 1 up to
    // and including dataRows.
    grid.setColCount(19);
    grid.setRowCount(dataRows + 1);
    for (int col = 0; col < 19; ++col)
        grid.setCell(col, 0, QStringLiteral("H%1").arg(col));
    for (int row = 1; row <= dataRows; ++row) {
        for (int col = 0; col < 19; ++col)
            grid.setCell(col, row, QStringLiteral("r%1c%2").arg(row).arg(col));
    }
}

// Starts at row 1 to skip the header. The tests use it to see which rows are left and in what
// order, since fillGrid puts the original row number in each text.
QStringList firstColumn(const StringGrid &grid)
{
    QStringList texts;
    for (int row = 1; row < grid.rowCount(); ++row)
        texts.append(grid.cell(0, row));
    return texts;
}

// The status bar's lines: a passing line goes after its time, a line about a condition stays until the
// condition is over, and the newest line that still holds shows.
TEST(StatusLinesTest, EachLineGoesWithWhatItSays)
{
    QStatusBar bar;
    StatusLines lines(&bar);
    // Compares both the text on the bar and the text StatusLines believes it shows, so that the
    // two cannot drift apart unnoticed.
    const auto shows = [&bar, &lines](const QString &text) {
        EXPECT_EQ(bar.currentMessage(), text);
        EXPECT_EQ(lines.shown(), text);
    };

    lines.pass(QStringLiteral("주문이 등록되었습니다"));
    shows(QStringLiteral("주문이 등록되었습니다"));
    EXPECT_GT(lines.passingRemaining(), 0);
    EXPECT_LE(lines.passingRemaining(), StatusLines::kPassingMs);
    // Ends the passing time at once, so the test need not wait for kPassingMs. From then on the
    // remaining time reads -1, the value for no passing line.
    lines.elapsePassing();
    shows(QString());
    EXPECT_EQ(lines.passingRemaining(), -1);

    // A condition's line outlasts the passing time; a newer passing line covers it for that time only.
    lines.hold(QStringLiteral("board"), QStringLiteral("주문 목록을 갱신하지 못했습니다"));
    // Holding a line starts no countdown, hence still -1.
    EXPECT_EQ(lines.passingRemaining(), -1);
    shows(QStringLiteral("주문 목록을 갱신하지 못했습니다"));
    lines.pass(QStringLiteral("완료된 주문 3건을 찾았습니다."));
    shows(QStringLiteral("완료된 주문 3건을 찾았습니다."));
    lines.elapsePassing();
    shows(QStringLiteral("주문 목록을 갱신하지 못했습니다"));

    // Two conditions: the newer shows; the end of one leaves the other; a condition's new line replaces
    // its old one.
    lines.hold(QStringLiteral("address"), QStringLiteral("주소의 좌표를 찾지 못했습니다."));
    shows(QStringLiteral("주소의 좌표를 찾지 못했습니다."));
    // Setting the line of "board" again also makes it the newest: it now covers "address", which
    // had been on top. Ending "board" afterwards uncovers "address" again, so the older condition
    // was kept all the while.
    lines.hold(QStringLiteral("board"), QStringLiteral("주문 목록을 불러오지 못했습니다."));
    shows(QStringLiteral("주문 목록을 불러오지 못했습니다."));
    lines.over(QStringLiteral("board"));
    EXPECT_FALSE(lines.holds(QStringLiteral("board")));
    shows(QStringLiteral("주소의 좌표를 찾지 못했습니다."));
    lines.over(QStringLiteral("calls")); // a condition without a line changes nothing
    shows(QStringLiteral("주소의 좌표를 찾지 못했습니다."));
    // The passing line lies over the held one when the condition ends beneath it. Ending a covered
    // condition must leave the visible line alone, and once the passing line is cleared too
    // nothing is left to show.
    lines.pass(QStringLiteral("발신 번호를 고객전화에 넣었습니다."));
    lines.hold(QStringLiteral("address"), QString()); // an empty line ends the condition too
    EXPECT_FALSE(lines.holds(QStringLiteral("address")));
    shows(QStringLiteral("발신 번호를 고객전화에 넣었습니다."));
    lines.pass(QString()); // and an empty passing line clears the passing one
    shows(QString());
}

} // namespace

using StringGridTest = WidgetTest;

// Runs structural changes one after another while Qt's model tester listens to the model's signals
// and compares them with its contents. In Warning mode a mismatch is logged and does not abort, so
// the verdict is the check at the end that no failures were collected. The log is created first
// because the tester already runs checks in its constructor.
TEST_F(StringGridTest, ModelPassesTheTesterThroughEveryChange)
{
    ModelTesterLog log;
    StringGrid grid;
    QAbstractItemModelTester tester(grid.gridModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);

    fillGrid(grid, 12);
    // Rows go in at the front of the data, then at the very end, where the index equals the row
    // count, and are then taken from the middle. Columns next grow to 25 and shrink to 7, so both
    // directions of change are reported to the tester.
    grid.insertRows(1, 3);
    grid.insertRows(grid.rowCount(), 2);
    grid.removeRows(5, 4);
    grid.setColCount(25);
    grid.setColCount(7);
    grid.gridModel()->setColAlignment(3, Qt::AlignRight);
    grid.gridModel()->setHeaderAlignment(3, Qt::AlignHCenter);
    grid.gridModel()->setRowColorHook([](int row) { return row % 2 ? QColor(Qt::green) : QColor(); });
    // Between beginUpdate and endUpdate the grid jumps to 500 rows and a cell in the new part is
    // written, so the tester sees a batch that both resizes and edits.
    grid.gridModel()->beginUpdate();
    grid.setRowCount(500);
    grid.setCell(2, 300, "x");
    grid.gridModel()->endUpdate();
    // Clearing leaves one data row, so the delete that follows meets the case where the last row
    // is blanked and not removed. After the refill to three rows the next delete really removes
    // one.
    ClearGrid(&grid);
    DeleteGridRow(&grid, 1);
    fillGrid(grid, 3);
    DeleteGridRow(&grid, 2);
    // The rows handed over do not match the grid's 19 columns: three have no cells, one has a
    // single cell, and the later replacement row has 40. The model must still look regular to the
    // tester, and an empty list must do so too.
    std::vector<GridRow> swapped(4);
    swapped[2].append(QStringLiteral("one cell"));
    grid.gridModel()->setRows(std::move(swapped));
    grid.gridModel()->setRow(2, GridRow(40));
    grid.gridModel()->setRows({});
    fillGrid(grid, 3);
    DeleteGridRow(&grid, 2);

    EXPECT_TRUE(ModelTesterLog::failures().isEmpty()) << ModelTesterLog::failures().join(u"\n").toStdString();
    // Three rows were filled and one deleted, leaving the header and two data rows: the grid
    // counts 3, the model 2.
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.gridModel()->rowCount(), 2);
}

// Pins the mapping that the other grid tests lean on. The model index (0, 5) is grid cell (5, 1),
// so it reads "r1c5", while the header texts come from headerData and not from a model row.
TEST_F(StringGridTest, RowZeroIsTheHeaderAndDataRowsCountFromOne)
{
    StringGrid grid;
    EXPECT_EQ(grid.rowCount(), 2) << "a new grid has its header and one empty data row";
    EXPECT_EQ(grid.fixedRows(), 1);
    fillGrid(grid, 3);
    StringGridModel *model = grid.gridModel();
    EXPECT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "H5");
    EXPECT_EQ(model->data(model->index(0, 5), Qt::DisplayRole).toString(), "r1c5");
    EXPECT_EQ(model->data(model->index(2, 18), Qt::DisplayRole).toString(), "r3c18");
    EXPECT_EQ(grid.cell(18, 3), "r3c18");

    grid.setCell(2, 1, "changed");
    EXPECT_EQ(model->data(model->index(0, 2), Qt::DisplayRole).toString(), "changed");
    // Cells beyond the grid are neither stored nor readable.
    grid.setCell(2, 4, "beyond");
    grid.setCell(19, 1, "beyond");
    // With four rows and 19 columns the valid numbers are 0 to 3 and 0 to 18, so the two writes
    // above hit the first row and the first column outside. The unchanged count shows that a write
    // does not make the grid grow.
    EXPECT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.cell(2, 4), "");
    EXPECT_EQ(grid.cell(19, 1), "");

    // Inserting at 1 puts the blank row directly under the header and moves the others down. The
    // data then reads blank, r1, r2, r3 at rows 1 to 4, so removing two rows from row 2 takes r1
    // and r2.
    grid.insertRows(1, 1);
    EXPECT_EQ(firstColumn(grid), (QStringList{"", "r1c0", "r2c0", "r3c0"}));
    grid.removeRows(2, 2);
    EXPECT_EQ(firstColumn(grid), (QStringList{"", "r3c0"}));
    // setRowCount may go down to the header alone, unlike ClearGrid and an empty setRows, which
    // keep one blank data row.
    grid.setRowCount(1);
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.cell(0, 0), "H0");
}

// Checks that changing one cell leaves the others whole, whether its text grows, shrinks or
// vanishes. After each write all four cells are compared with a plain list kept alongside.
TEST(GridRowTest, CellsChangeInPlaceAndKeepTheirNeighbours)
{
    GridRow row;
    for (const char *text : {"서울특별시", "", "02-555-1234", "끝"})
        row.append(QByteArrayView(text));
    ASSERT_EQ(row.cellCount(), 4);

    // Longer, shorter, emptied and filled again: the other cells never move.
    const std::vector<std::pair<int, QString>> writes = {
        {1, QStringLiteral("가운데 칸이 길어집니다")},
        {0, QStringLiteral("부산")},
        {2, QString()},
        {3, QStringLiteral("마지막")},
        {1, QStringLiteral("x")},
    };
    QStringList expected = {QStringLiteral("서울특별시"), QString(), QStringLiteral("02-555-1234"),
                            QStringLiteral("끝")};
    for (const auto &[col, text] : writes) {
        SCOPED_TRACE(col);
        // set returns true when the bytes really changed, which holds for every entry of the
        // table. The temporary from toUtf8 lives only until this statement ends, so the row has to
        // take its own copy of the bytes.
        EXPECT_TRUE(row.set(col, QByteArrayView(text.toUtf8())));
        expected[col] = text;
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(row.text(c), expected[c]) << "column " << c;
    }
    EXPECT_FALSE(row.set(1, "x")) << "the same bytes are no change";
    EXPECT_FALSE(row.set(4, "beyond"));
    EXPECT_TRUE(row.utf8(4).isEmpty());

    // Shrinking keeps the cells below the new count, and growing again adds empty ones: cell 1
    // still reads "x" after 2 and after 5, and the new cell 4 can be written like the others.
    row.resize(2);
    EXPECT_EQ(row.cellCount(), 2);
    EXPECT_EQ(row.text(1), "x");
    row.resize(5);
    EXPECT_EQ(row.text(1), "x");
    EXPECT_EQ(row.text(4), "");
    row.set(4, "again");
    EXPECT_EQ(row.text(4), "again");
}

TEST(GridRowTest, RowsPastSixtyFourKibibytesAndBackReadTheSame)
{
    // The ends of the cells are kept narrow while the texts are small and wide beyond: every way across
    // that line, by appending, by changing a cell and by dropping cells, reads every cell back whole.
    const QByteArray big(70000, 'a');
    const QByteArray small("작은 칸");
    GridRow row;
    row.reserve(4, 64);
    row.append(QByteArrayView(small));
    // The small text is 10 bytes long, so this cell ends at 70010, past what 16 bits can hold, and
    // the third at 70013. Replacing the big text with "b" brings the total back to 14 bytes, and
    // putting it into cell 0 later crosses the line again from a different cell.
    row.append(QByteArrayView(big));
    row.append(QByteArrayView("끝"));
    ASSERT_EQ(row.cellCount(), 3);
    EXPECT_EQ(row.utf8(0), small);
    EXPECT_EQ(row.utf8(1), big);
    EXPECT_EQ(row.utf8(2), "끝");

    // Taken before the row changes. Writing to the original must not reach the copy, even if the
    // two share memory until then.
    const GridRow copy = row;
    EXPECT_TRUE(row.set(1, "b"));
    EXPECT_EQ(row.utf8(0), small);
    EXPECT_EQ(row.utf8(1), "b");
    EXPECT_EQ(row.utf8(2), "끝");
    EXPECT_EQ(copy.utf8(1), big) << "a copy keeps its own texts";

    EXPECT_TRUE(row.set(0, QByteArrayView(big)));
    EXPECT_EQ(row.utf8(0), big);
    EXPECT_EQ(row.utf8(2), "끝");
    // Drops the cells holding "b" and the last text. When the row grows back to two cells the new
    // one must be empty, without the old "b" showing through.
    row.resize(1);
    EXPECT_EQ(row.utf8(0), big);
    row.resize(2);
    EXPECT_EQ(row.utf8(1), "");

    // A cell of the row itself appended to it, and a row that gave up its spare room.
    GridRow own;
    own.append(QByteArrayView("같은 줄"));
    // The argument is a view into the row's own memory, which an append may have to move. The
    // bytes must still be readable at that moment. After squeeze there is no spare room left, so
    // the second such append has to grow the row.
    own.append(own.utf8(0));
    own.squeeze();
    own.append(own.utf8(1));
    EXPECT_EQ(own.text(2), QStringLiteral("같은 줄"));
    GridRow moved = std::move(own);
    EXPECT_EQ(moved.cellCount(), 3);
    EXPECT_EQ(moved.text(1), QStringLiteral("같은 줄"));
    // A row that was moved from has no cells, and this test relies on that as part of the type's
    // contract.
    EXPECT_EQ(own.cellCount(), 0);
}

// Text that is not valid UTF-8 must read the same way QString::fromUtf8 would decode it, and the
// bytes handed out by utf8 must be valid too. A reader of a row therefore need not check the
// encoding again.
TEST(GridRowTest, BytesThatAreNotUtf8ReadAsReplacementCharacters)
{
    GridRow row;
    row.append(QByteArrayView("\xB8\xDE\xB8\xF0 memo")); // CP949 "메모"
    row.append(QByteArrayView("ok"));
    EXPECT_EQ(row.text(0), QString::fromUtf8("\xB8\xDE\xB8\xF0 memo"));
    EXPECT_TRUE(row.text(0).contains(QChar::ReplacementCharacter));
    EXPECT_TRUE(row.utf8(0).isValidUtf8());
    row.set(1, "\xFF");
    EXPECT_EQ(row.text(1), QString(QChar::ReplacementCharacter));
}

// Compares assign, which takes the whole row at once, with append called cell by cell, which
// serves as the reference. Both ways must agree byte for byte and give valid UTF-8 in each cell.
TEST(GridRowTest, ARowWrittenAtOnceReadsAsAppendedCellByCell)
{
    // A character cut between two cells is not UTF-8 in either, though the bytes together are.
    const QByteArray cut = QByteArray("서울");
    const QByteArray big(70000, 'a');
    const std::vector<std::vector<QByteArray>> rows = {
        {},
        {"", "", ""},
        {"서울특별시", "", "02-555-1234", "끝"},
        {cut.first(2), cut.sliced(2), "ok"},
        {"\xB8\xDE\xB8\xF0 memo", "\xFF", "plain"},
        {"작은 칸", big, "끝"},
        // Each alone, so that the row's one look decides: too long a form, a surrogate, past U+10FFFF,
        // cut short, and the largest of each length.
        {"\xC0\xAF"},
        {"\xE0\x80\xAF"},
        {"\xED\xA0\x80"},
        {"\xF4\x90\x80\x80"},
        {"abcdefgh\xE1\x80"},
        {"\xF0\x9F\x98\x80 \xDF\xBF \xEF\xBF\xBF \xF4\x8F\xBF\xBF 12345678"},
    };
    for (const std::vector<QByteArray> &cells : rows) {
        SCOPED_TRACE(cells.size());
        GridRow appended;
        std::vector<QByteArrayView> views;
        for (const QByteArray &cell : cells) {
            appended.append(QByteArrayView(cell));
            views.push_back(cell);
        }
        // The target starts with three cells and a number in the first, so assign has to replace
        // old contents of a different size and forget the number. With the empty case the row must
        // end up with no cells at all.
        GridRow written(3);
        written.setNumber(0, 5);
        written.assign(views.data(), int(views.size()));
        ASSERT_EQ(written.cellCount(), int(cells.size()));
        EXPECT_FALSE(written.number(0).has_value())
            << "a number read from the old texts must not outlive them";
        for (int col = 0; col < written.cellCount(); ++col) {
            EXPECT_EQ(written.utf8(col), appended.utf8(col)) << "column " << col;
            EXPECT_TRUE(written.utf8(col).isValidUtf8()) << "column " << col;
        }
    }

    // A row written again from its own cells, in another order.
    GridRow own;
    const QByteArrayView first[] = {"하나", "둘", "셋"};
    own.assign(first, 3);
    // These views point into the row that is about to be rewritten, and cell 0 is used twice.
    // Writing straight over the old texts would spoil a source before its last use. The order 2,
    // 0, 1, 0 must give the third, first, second and first text.
    const QByteArrayView again[] = {own.utf8(2), own.utf8(0), own.utf8(1), own.utf8(0)};
    own.assign(again, 4);
    EXPECT_EQ(own.text(0), QStringLiteral("셋"));
    EXPECT_EQ(own.text(1), QStringLiteral("하나"));
    EXPECT_EQ(own.text(2), QStringLiteral("둘"));
    EXPECT_EQ(own.text(3), QStringLiteral("하나"));
}

// A number can be kept beside a cell's text and is valid just as long as that text. Writing
// another cell leaves it alone; writing the cell itself, or dropping the cell by resize, removes
// it. A cell without a number, or past the end, gives an empty optional.
TEST(GridRowTest, ANumberBesideACellGoesWithThatCellsText)
{
    GridRow row(3);
    EXPECT_FALSE(row.number(1).has_value());
    row.setNumber(1, 42);
    EXPECT_EQ(row.number(1), 42);
    EXPECT_FALSE(row.number(0).has_value());
    row.set(2, "other cell");
    EXPECT_EQ(row.number(1), 42);
    row.set(1, "new text");
    EXPECT_FALSE(row.number(1).has_value()) << "a number read from the old text must not outlive it";
    row.setNumber(2, 7);
    row.resize(2);
    EXPECT_FALSE(row.number(2).has_value());
}

// Rows packed side by side share a chunk: each must read as it was made for as long as it lives, whatever
// happens to its neighbours, and a chunk must come back for the next reading only once all are gone.
TEST(GridRowTest, PackedRowsLiveOnTheirOwnAndTheirChunkReturnsOnlyWhenAllAreGone)
{
    // Builds a row wholly from its index, so that the expected contents can be made again at any
    // time instead of being stored. For i = 3 the cells are "3", an address with the number 21,
    // and an empty text, with the number 3 beside the first cell.
    const auto made = [](int i) {
        GridRow row;
        row.append(QByteArrayView(QByteArray::number(i)));
        row.append(QString::fromUtf8("서울 강남구 %1번길").arg(i * 7));
        row.append(QByteArrayView(""));
        row.setNumber(0, i);
        return row;
    };
    const auto sameAs = [&](const GridRow &row, int i) {
        const GridRow want = made(i);
        if (row.cellCount() != want.cellCount() || row.number(0) != std::optional<qint64>(i))
            return false;
        for (int col = 0; col < want.cellCount(); ++col) {
            if (row.utf8(col) != want.utf8(col))
                return false;
        }
        return true;
    };
    // More rows than one chunk holds, so that some chunks are full and one is still being filled.
    constexpr int kRows = 20000;
    std::vector<GridRow> rows;
    {
        // The packer dies at the end of this block, before the rows are read. The rows must
        // therefore keep their chunks alive by themselves.
        GridRowPacker packer;
        GridRow scratch;
        for (int i = 0; i < kRows; ++i) {
            // The same scratch row is overwritten in each round, so pack must copy its contents
            // and not hold on to it.
            scratch = made(i);
            rows.push_back(packer.pack(scratch));
        }
        // A row too large for a chunk is copied on its own.
        GridRow large;
        large.append(QByteArrayView(QByteArray(200000, 'x')));
        const GridRow alone = packer.pack(large);
        EXPECT_EQ(alone.utf8(0), large.utf8(0));
    }
    // Steps of 997 look at 21 rows, from 0 to 19940, spread over the chunks without comparing all
    // 20000.
    for (int i = 0; i < kRows; i += 997)
        ASSERT_TRUE(sameAs(rows[size_t(i)], i)) << "row " << i;

    // Neighbours change: one cell of the same length in place, one longer, copies and moves.
    rows[1].set(0, "9");
    rows[2].set(1, "a much longer address than the one it had before");
    GridRow copied = rows[3];
    GridRow moved = std::move(rows[4]);
    rows[5] = GridRow();
    EXPECT_EQ(rows[1].text(0), QStringLiteral("9"));
    EXPECT_EQ(rows[2].text(1), QStringLiteral("a much longer address than the one it had before"));
    EXPECT_TRUE(sameAs(copied, 3));
    EXPECT_TRUE(sameAs(moved, 4));
    // Rows 0 and 6 lie on either side of the changed ones, where a write running over its row
    // would show.
    EXPECT_TRUE(sameAs(rows[0], 0));
    EXPECT_TRUE(sameAs(rows[6], 6));

    // A cell that grows a little, or shrinks, stays where the row lies; its neighbours keep theirs.
    const char *const place = rows[8].utf8(0).data();
    rows[8].set(0, "8+123");
    EXPECT_EQ(rows[8].utf8(0).data(), place) << "a small growth moved the row out of its chunk";
    EXPECT_EQ(rows[8].text(0), QStringLiteral("8+123"));
    EXPECT_EQ(rows[8].text(1), made(8).text(1));
    rows[8].set(1, "");
    EXPECT_EQ(rows[8].cellCount(), 3);
    EXPECT_EQ(rows[8].text(0), QStringLiteral("8+123"));
    EXPECT_EQ(rows[8].text(1), QString());
    EXPECT_EQ(rows[8].text(2), QString());
    EXPECT_TRUE(sameAs(rows[7], 7));
    EXPECT_TRUE(sameAs(rows[9], 9));

    // Every row but the first and the last let go of on another thread, as a cleared board is; then a
    // new reading. The chunks the two survivors lie in must not be written again.
    const GridRow &first = rows.front();
    // This view points at the text in the chunk and not into the vector, and it stays valid only
    // because the first survivor keeps that chunk. The reference above it belongs to the vector's
    // element, so it must not be used once the vector has been handed to the thread.
    const QByteArrayView firstText = first.utf8(1);
    std::vector<GridRow> survivors;
    survivors.push_back(std::move(rows.front()));
    survivors.push_back(std::move(rows.back()));
    // The lambda takes over the vector and is mutable because clear changes it. Joining at once
    // means that the rows are gone before the next reading starts, so any chunk given back from
    // the other thread can already be reused.
    std::thread([gone = std::move(rows)]() mutable { gone.clear(); }).join();
    std::vector<GridRow> next;
    {
        GridRowPacker packer;
        // Numbers from kRows upward differ from those of the survivors, so a chunk written again
        // too early would change a survivor's text.
        for (int i = 0; i < kRows; ++i)
            next.push_back(packer.pack(made(kRows + i)));
    }
    EXPECT_TRUE(sameAs(survivors[0], 0));
    EXPECT_TRUE(sameAs(survivors[1], kRows - 1));
    EXPECT_EQ(survivors[0].utf8(1).data(), firstText.data()) << "a packed row's text stays where it was";
    for (int i = 0; i < kRows; i += 997)
        ASSERT_TRUE(sameAs(next[size_t(i)], kRows + i)) << "row " << i;

    // With every row of a reading gone, its chunks are what the next reading writes into.
    const auto chunkOf = [](const GridRow &row) {
        // Rounds an address down to the start of its chunk. This needs a chunk size that is a
        // power of two and chunks that start at multiples of it: if the size were 0x10000, address
        // 0x5A3128 would give 0x5A0000. Cell 0 is not empty in these rows, so its address lies in
        // the chunk.
        return reinterpret_cast<quintptr>(row.utf8(0).data()) & ~quintptr(GridRowPacker::kChunkBytes - 1);
    };
    std::set<quintptr> emptied;
    // The chunk addresses are collected while the rows still live, as plain integers that may be
    // compared after the rows are gone.
    for (const GridRow &row : next)
        emptied.insert(chunkOf(row));
    next.clear();
    GridRowPacker packer;
    const GridRow again = packer.pack(made(1));
    EXPECT_TRUE(emptied.count(chunkOf(again))) << "an emptied chunk was not taken again";
    EXPECT_TRUE(sameAs(again, 1));
}

// setRows takes data rows only and fits them to the grid's columns. The first row brings four
// cells for three columns and loses "d"; the second brings none and reads as blank. The spy is
// attached after the setup, so the one reset it counts is the swap itself.
TEST_F(StringGridTest, RowsSwappedInAtOnceTakeTheGridsColumns)
{
    StringGrid grid;
    grid.setColCount(3);
    grid.setCell(0, 0, "H0");
    QSignalSpy resets(grid.gridModel(), &QAbstractItemModel::modelReset);
    std::vector<GridRow> rows(2);
    for (const char *text : {"a", "b", "c", "d"})
        rows[0].append(QByteArrayView(text));
    grid.gridModel()->setRows(std::move(rows));
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(firstColumn(grid), (QStringList{"a", ""}));
    EXPECT_EQ(grid.cell(2, 1), "c");
    EXPECT_EQ(grid.cell(3, 1), "") << "cells past the grid's columns are dropped";
    EXPECT_EQ(grid.cell(0, 0), "H0") << "the header row stays";

    grid.gridModel()->setRows({});
    EXPECT_EQ(grid.rowCount(), 2) << "a grid keeps one empty data row";
    EXPECT_EQ(grid.gridModel()->cellUtf8(0, 1), QByteArrayView());
    EXPECT_EQ(grid.gridModel()->cellUtf8(0, 0), QByteArrayView()) << "the header is not kept as bytes";
}

TEST_F(StringGridTest, ClearGridLeavesTheHeaderAndOneEmptyRow)
{
    StringGrid grid;
    fillGrid(grid, 40);
    ASSERT_EQ(grid.rowCount(), 41);
    ClearGrid(&grid);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.fixedRows(), 1);
    for (int col = 0; col < 19; ++col) {
        EXPECT_EQ(grid.cell(col, 1), "") << "column " << col;
        EXPECT_EQ(grid.cell(col, 0), QStringLiteral("H%1").arg(col)) << "column " << col;
    }
    // Passes if it returns: a null grid is accepted and ignored.
    ClearGrid(nullptr);
}

// Removing a row moves the later ones up, as in the case of three rows where deleting row 2 leaves
// r1 and r3. With a single data row left the row stays and its texts go, so the grid keeps its
// header and one data row.
TEST_F(StringGridTest, DeleteGridRowBlanksAndRemovesOnlyWhileRowsRemain)
{
    struct Case
    {
        int dataRows;
        int row;
        QStringList remaining;
    };
    const Case cases[] = {
        {1, 1, {""}}, {2, 1, {"r2c0"}}, {2, 2, {"r1c0"}}, {3, 2, {"r1c0", "r3c0"}}, {3, 3, {"r1c0", "r2c0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("rows " + std::to_string(c.dataRows) + " delete " + std::to_string(c.row));
        StringGrid grid;
        fillGrid(grid, c.dataRows);
        DeleteGridRow(&grid, c.row);
        EXPECT_EQ(grid.rowCount(), c.remaining.size() + 1);
        EXPECT_EQ(firstColumn(grid), c.remaining);
        EXPECT_EQ(grid.cell(0, 0), "H0");
        // The first column alone cannot show that a blanked row is blank throughout, so here all
        // 19 cells are checked.
        if (c.dataRows == 1) {
            for (int col = 0; col < 19; ++col)
                EXPECT_EQ(grid.cell(col, 1), "") << "column " << col;
        }
    }
}

TEST_F(StringGridTest, RowColourHookColoursDataRowsOnly)
{
    StringGrid grid;
    fillGrid(grid, 4);
    const QString codes[] = {"2", "3", "5", ""};
    for (int row = 1; row <= 4; ++row)
        grid.setCell(16, row, codes[row - 1]);
    // Records each row number the hook is called with. The hook reads its code back through
    // grid.cell, so it only works if it receives grid numbers: model row 0 must arrive as 1, and
    // the header must not be asked about.
    QList<int> asked;
    grid.gridModel()->setRowColorHook([&grid, &asked](int row) {
        asked.append(row);
        const QString code = grid.cell(16, row);
        if (code == u"2")
            return QColor(185, 255, 185);
        if (code == u"3")
            return QColor(231, 204, 122);
        // An invalid colour means no colour of its own. The model then returns an empty QVariant,
        // which leaves the background to the view.
        return QColor();
    });
    StringGridModel *model = grid.gridModel();
    struct Case
    {
        int row;
        QColor expected;
    };
    const Case cases[] = {
        {1, QColor(185, 255, 185)}, {2, QColor(231, 204, 122)}, {3, QColor()}, {4, QColor()}};
    for (const Case &c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        // The code sits in column 16, yet the first, a middle and the last column are asked,
        // because the colour belongs to the whole row.
        for (int col : {0, 8, 18}) {
            const QVariant background = model->data(model->index(c.row - 1, col), Qt::BackgroundRole);
            if (c.expected.isValid())
                EXPECT_EQ(background.value<QColor>(), c.expected) << "column " << col;
            else
                EXPECT_FALSE(background.isValid()) << "column " << col;
        }
    }
    EXPECT_TRUE(asked.contains(1));
    EXPECT_FALSE(asked.contains(0)) << "the hook is asked in grid numbering, data rows from 1";
    EXPECT_FALSE(model->headerData(0, Qt::Horizontal, Qt::BackgroundRole).isValid());
}

TEST_F(StringGridTest, WidthZeroHidesTheColumn)
{
    StringGrid grid;
    grid.setColCount(19);
    struct Case
    {
        int col;
        int width;
        bool hidden;
    };
    // The cases share one grid and their order matters: column 2 is hidden by width 0 and must
    // come back when it gets 80.
    const Case cases[] = {{2, 0, true}, {2, 80, false}, {12, 0, true}, {0, 70, false}, {17, 40, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.col) + " width " + std::to_string(c.width));
        grid.setColWidth(c.col, c.width);
        EXPECT_EQ(grid.isColumnHidden(c.col), c.hidden);
        EXPECT_EQ(grid.colWidth(c.col), c.width);
        EXPECT_EQ(grid.columnWidth(c.col), c.width);
    }
}

// Cell and header alignment are set apart from each other: column 4 has right-aligned cells under
// a left-aligned header. Left is the default for both, and vertical centring is added to whatever
// was set.
TEST_F(StringGridTest, AlignmentComesFromTheRoles)
{
    StringGrid grid;
    fillGrid(grid, 2);
    StringGridModel *model = grid.gridModel();
    model->setColAlignment(4, Qt::AlignRight);
    model->setColAlignment(17, Qt::AlignRight);
    model->setHeaderAlignment(17, Qt::AlignHCenter);
    struct Case
    {
        int col;
        Qt::Alignment cell;
        Qt::Alignment header;
    };
    const Case cases[] = {
        {0, Qt::AlignLeft, Qt::AlignLeft},
        {4, Qt::AlignRight, Qt::AlignLeft},
        {17, Qt::AlignRight, Qt::AlignHCenter},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.col));
        const auto cell = model->data(model->index(1, c.col), Qt::TextAlignmentRole).value<Qt::Alignment>();
        const auto header =
            model->headerData(c.col, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_EQ(cell, c.cell | Qt::AlignVCenter);
        EXPECT_EQ(header, c.header | Qt::AlignVCenter);
    }
}

TEST_F(StringGridTest, RowsHaveOneFixedHeightAndNoWrap)
{
    StringGrid grid;
    grid.setDefaultRowHeight(22);
    EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), 22);
    // Section 0 exists before any filling because a new grid already has one empty data row. The
    // rows added by fillGrid afterwards must take the same height.
    EXPECT_EQ(grid.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_FALSE(grid.wordWrap());
    fillGrid(grid, 5);
    EXPECT_EQ(grid.rowHeight(4), 22);
}

TEST_F(StringGridTest, DoubleClickReportsGridNumbering)
{
    StringGrid grid;
    fillGrid(grid, 5);
    // Hiding a column makes the later ones sit one place further left on screen. The case for
    // column 3 thus checks that the signal carries the real column and not the visible position.
    grid.setColWidth(2, 0);
    grid.resize(1200, 400);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy spy(&grid, &StringGrid::cellDoubleClicked);

    struct Case
    {
        int col;
        int row;
    };
    const Case cases[] = {{0, 1}, {3, 3}, {18, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE("col " + std::to_string(c.col) + " row " + std::to_string(c.row));
        // The cell has to be scrolled into view first, because visualRect gives its place in the
        // viewport and the click is sent there.
        grid.scrollTo(grid.gridModel()->index(c.row - 1, c.col));
        const QRect cell = grid.visualRect(grid.gridModel()->index(c.row - 1, c.col));
        ASSERT_TRUE(cell.isValid());
        // Cleared for each cell, so that the count covers one plain click and one double click
        // together. They must give a single signal, with the column first and the row second.
        spy.clear();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), c.col);
        EXPECT_EQ(spy.at(0).at(1).toInt(), c.row);
        EXPECT_EQ(grid.selectedRow(), c.row);
    }
    grid.close();
}

TEST_F(StringGridTest, SelectRowUsesGridNumbering)
{
    StringGrid grid;
    fillGrid(grid, 3);
    // 0 stands for no selection. That is free to use because row 0 is the header, which cannot be
    // selected, and trying to do so leaves the earlier selection in place.
    EXPECT_EQ(grid.selectedRow(), 0);
    grid.selectRow(2);
    EXPECT_EQ(grid.selectedRow(), 2);
    grid.selectRow(0);
    EXPECT_EQ(grid.selectedRow(), 2) << "the header row cannot be selected";
}

TEST_F(StringGridTest, CutOffTextsShowWhole)
{
    StringGrid grid;
    grid.setColCount(3);
    grid.setRowCount(3);
    StringGridModel *model = grid.gridModel();
    const QString address = QStringLiteral("서울특별시 강남구 테헤란로 152 강남파이낸스센터 21층");
    grid.setCell(1, 0, QStringLiteral("주소"));
    grid.setCell(1, 1, address);
    grid.setCell(1, 2, QStringLiteral("역삼동"));
    model->setColAlignment(1, Qt::AlignRight);
    // Widths are derived from the measured text, since the font differs between machines. At
    // exactly the text's width the cell's margins no longer fit, so the text counts as cut; 40
    // pixels more are enough for both.
    const int addressWidth = QFontMetrics(grid.font()).horizontalAdvance(address);
    const auto tooltip = [&](int row) {
        return model->data(model->index(row - 1, 1), Qt::ToolTipRole);
    };

    struct Case
    {
        const char *what;
        int width;
        bool addressCut;
        bool shortCut;
    };
    const Case cases[] = {
        {"half the address", addressWidth / 2, true, false},
        {"just the address, no room for the margins", addressWidth, true, false},
        {"ample room", addressWidth + 40, false, false},
        {"narrower than the short text", 20, true, true},
    };
    const QString shortText = grid.cell(1, 2);
    // One grid goes through all widths in turn, so the answer has to follow the present column
    // width each time. The tooltip lambda takes a grid row and subtracts one for the model.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        grid.setColWidth(1, c.width);
        EXPECT_EQ(tooltip(1).isValid(), c.addressCut);
        if (c.addressCut) {
            EXPECT_EQ(tooltip(1).toString(), address);
        }
        EXPECT_EQ(tooltip(2).isValid(), c.shortCut);
        if (c.shortCut) {
            EXPECT_EQ(tooltip(2).toString(), shortText);
        }
    }
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::ToolTipRole).isValid()) << "an empty cell has none";

    // A larger font cuts what fitted before.
    grid.setColWidth(1, addressWidth + 40);
    ASSERT_FALSE(tooltip(1).isValid());
    QFont larger = grid.font();
    // QFontInfo gives the real pixel size even when the font was set in points, where QFont itself
    // would report -1. Doubling it widens the address far beyond the 40 spare pixels, and the
    // assertion above proves that it fitted before.
    larger.setPixelSize(QFontInfo(grid.font()).pixelSize() * 2);
    grid.setFont(larger);
    EXPECT_EQ(tooltip(1).toString(), address);
}

TEST_F(StringGridTest, PointerOnACutOffCellShowsTheTooltip)
{
    StringGrid grid;
    grid.setColCount(2);
    grid.setRowCount(2);
    const QString address = QStringLiteral("경기도 성남시 분당구 판교역로 235 에이치스퀘어 엔동");
    grid.setCell(0, 1, address);
    grid.setColWidth(0, 60);
    grid.resize(400, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    const QRect cell = grid.visualRect(grid.gridModel()->index(0, 0));
    // Sending the help event directly spares the wait for a hover. It needs the position twice, in
    // viewport coordinates to find the cell and in global ones to place the tooltip.
    QHelpEvent help(QEvent::ToolTip, cell.center(), grid.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(grid.viewport(), &help);
    EXPECT_EVENTUALLY(QToolTip::isVisible(), 5000);
    EXPECT_EQ(QToolTip::text(), address);
    QToolTip::hideText();
    // Qt hides a tooltip with a short delay. The test waits for it because the tooltip is a
    // top-level widget and would otherwise be reported as left open.
    EXPECT_EVENTUALLY(!QToolTip::isVisible(), 5000);
    grid.close();
}

using AlertWindowTest = WidgetTest;

// Follows one message through its whole life: shown centred, held for the display time, faded,
// hidden and dropped from the queue, with finished sent once.
TEST_F(AlertWindowTest, ShowsTheTitledTextAndHidesByItself)
{
    QuietPlatformNotices quiet;
    AlertWindow alert;
    QSignalSpy finished(&alert, &AlertWindow::finished);
    ShowAlert(&alert, u"배달입력"_qs, u"입력되지 않았습니다."_qs);

    EXPECT_TRUE(alert.isVisible());
    EXPECT_EQ(alert.shownText(), u"<P align=\"center\"></P>[배달입력]<br/><br/>입력되지 않았습니다.<br/>"_qs);
    EXPECT_EQ(alert.positionText(), "");
    EXPECT_EQ(alert.closeHint(), u"닫 기"_qs);
    EXPECT_EQ(alert.displayTime(), 3000);
    EXPECT_EQ(alert.fadeTime(), 10);
    EXPECT_EQ(alert.fadeStep(), 2);
    EXPECT_TRUE(alert.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(alert.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Halving odd sizes may put each axis off by one pixel, hence a total of 2 is allowed.
    EXPECT_LE((alert.geometry().center() - screen.center()).manhattanLength(), 2);
    // The display time runs; the fade waits for its end.
    EXPECT_FALSE(alert.isFading());
    EXPECT_GE(alert.displayRemaining(), 0);
    EXPECT_LE(alert.displayRemaining(), 3000);

    EXPECT_EVENTUALLY(alert.opacityLevel() < 255, 6000);
    // A negative remainder means that the display timer no longer runs. Read once the opacity has
    // dropped, it proves the order: first the display time, then the fade.
    EXPECT_LT(alert.displayRemaining(), 0) << "the fade began before the display time was over";
    EXPECT_TRUE(alert.isVisible()) << "the window stays while it fades";
    EXPECT_EVENTUALLY(!alert.isVisible(), 6000);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(alert.messages().isEmpty()) << "a message is dropped once shown";
}

TEST_F(AlertWindowTest, QueuedMessagesShowTheirPositionAndFollowEachOther)
{
    QuietPlatformNotices quiet;
    AlertWindow alert;
    ShowAlert(&alert, "A", "first");
    ShowAlert(&alert, "B", "second");
    // The position appears as soon as a second message waits, although the first was already on
    // screen. It disappears again when only one is left, so B is shown without a count.
    EXPECT_EQ(alert.positionText(), "1 of 2");
    EXPECT_TRUE(alert.shownText().contains("[A]"));

    auto *close = alert.findChild<QToolButton *>();
    ASSERT_NE(close, nullptr);
    // Closing moves on to the next message, and the window hides only when none is left. The same
    // button serves both messages.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(alert.isVisible());
    EXPECT_TRUE(alert.shownText().contains("[B]"));
    EXPECT_EQ(alert.positionText(), "");
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(alert.isVisible());
    EXPECT_TRUE(alert.messages().isEmpty());
    ShowAlert(nullptr, "A", "nobody to show it");
}

TEST_F(AlertWindowTest, NeverTakesTheFocusFromTyping)
{
    QuietPlatformNotices quiet;
    QWidget window;
    auto *edit = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    EXPECT_EVENTUALLY(edit->hasFocus(), 2000);

    // Declared after its parent on the stack, so it is destroyed first and leaves the parent's
    // child list before the parent deletes its children.
    AlertWindow alert(&window);
    ShowAlert(&alert, "T", "M");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&alert));
    // The keys go to whichever widget has the focus, not straight to the edit. Had the alert taken
    // the focus, the text would be missing there.
    QTest::keyClicks(QApplication::focusWidget(), "abc");
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->text(), "abc");
    alert.close();
    window.close();
}

using CircularGaugeTest = WidgetTest;

// Text in double quotes is literal and loses its quotes, so "%d" inside them stays as it is.
// Outside, %d gives the position and %% a percent sign. Positions are limited to the range: 99
// reads 60 and -5 reads 0. The text is read right after setPosition, so it cannot wait for the
// animation.
TEST_F(CircularGaugeTest, DisplayTextFollowsTheDigitFormat)
{
    struct Case
    {
        QString format;
        int position;
        QString expected;
    };
    const Case cases[] = {
        {u"\"원활\""_qs, 0, u"원활"_qs},
        {u"\"지연\""_qs, 30, u"지연"_qs},
        {u"\"나쁨\""_qs, 60, u"나쁨"_qs},
        {"%d", 42, "42"},
        {"%d%%", 50, "50%"},
        {"\"%d\"", 5, "%d"},
        {u"약 %d분"_qs, 7, u"약 7분"_qs},
        {"%d", 99, "60"},
        {"%d", -5, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        CircularGauge gauge;
        gauge.setRange(0, 60);
        gauge.setStep(12);
        gauge.setAnimationFactor(5);
        gauge.setDigitFormat(c.format);
        gauge.setPosition(c.position);
        EXPECT_EQ(gauge.displayText(), c.expected);
        EXPECT_EQ(gauge.digitFormat(), c.format);
    }
}

TEST_F(CircularGaugeTest, ReportsTheTargetAtOnceAndAnimatesTowardsIt)
{
    CircularGauge gauge;
    gauge.setRange(0, 60);
    gauge.setStep(12);
    gauge.setAnimationFactor(5);
    gauge.setDigitFormat("%d");
    gauge.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
    gauge.setPosition(40);
    EXPECT_EQ(gauge.position(), 40);
    EXPECT_LT(gauge.shownPosition(), 40.0);
    // An exact comparison on purpose: the animation has to land on the target and not merely come
    // close to it.
    EXPECT_EVENTUALLY(gauge.shownPosition() == 40.0, 3000);
    EXPECT_EQ(gauge.displayText(), "40");
    gauge.setAnimationFactor(0);
    gauge.setPosition(10);
    EXPECT_EQ(gauge.shownPosition(), 10.0) << "factor 0 jumps";
    gauge.close();
}

using MoneyEditTest = WidgetTest;

// Characters that cannot belong to a number are dropped, commas included, and the digits are
// grouped anew: "1,2,3,4" becomes "1,234". A fraction keeps its digits ungrouped, and value cuts
// it off towards zero, so -1234.5 gives -1234. An empty field stays empty and counts as 0.
TEST_F(MoneyEditTest, GroupsThousands)
{
    struct Case
    {
        QString input;
        QString shown;
        qint64 value;
    };
    const Case cases[] = {
        {"1234567", "1,234,567", 1234567},
        {"1000", "1,000", 1000},
        {"999", "999", 999},
        {"0", "0", 0},
        {"", "", 0},
        {"-1234.5", "-1,234.5", -1234},
        {"1414.21356237310", "1,414.21356237310", 1414},
        {"12ab3", "123", 123},
        {"1,2,3,4", "1,234", 1234},
        {"100000", "100,000", 100000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        MoneyEdit edit;
        edit.setText(c.input);
        EXPECT_EQ(edit.text(), c.shown);
        EXPECT_EQ(edit.value(), c.value);
    }
}

// After regrouping the cursor stands behind the digit just typed, counted in digits and not in
// characters. Typing 0 behind the comma of "1,234" gives "10,234" with the cursor at 2, before the
// comma; typing 9 at the end of "999" moves it from 3 to 5, because a comma was added too.
TEST_F(MoneyEditTest, TypingRegroupsAndKeepsTheCursorAfterTheDigit)
{
    MoneyEdit edit;
    EXPECT_TRUE(edit.alignment() & Qt::AlignRight);
    QTest::keyClicks(&edit, "12345");
    EXPECT_EQ(edit.text(), "12,345");
    EXPECT_EQ(edit.cursorPosition(), 6);
    struct Case
    {
        QString before;
        int cursor;
        QString typed;
        QString after;
        int cursorAfter;
    };
    const Case cases[] = {
        {"12,345", 1, "9", "192,345", 2}, {"234", 0, "5", "5,234", 1},    {"999", 3, "9", "9,999", 5},
        {"1,234", 5, "5", "12,345", 6},   {"1,234", 2, "0", "10,234", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before.toStdString() + " + " + c.typed.toStdString());
        edit.setText(c.before);
        // Has to follow setText, which moves the cursor to the end.
        edit.setCursorPosition(c.cursor);
        QTest::keyClicks(&edit, c.typed);
        EXPECT_EQ(edit.text(), c.after);
        EXPECT_EQ(edit.cursorPosition(), c.cursorAfter);
    }
    edit.setValue(7);
    EXPECT_EQ(edit.text(), "7");
}

// The suffix gets its room from the right text margin, so the digits do not run into it, and text
// returns the number alone. Clearing the suffix gives the margin back.
TEST_F(MoneyEditTest, SuffixIsDrawnButNotPartOfTheText)
{
    MoneyEdit edit;
    edit.setSuffix("m");
    edit.setText("1500");
    EXPECT_EQ(edit.text(), "1,500");
    EXPECT_EQ(edit.suffix(), "m");
    EXPECT_GT(edit.textMargins().right(), 0);
    edit.setSuffix("");
    EXPECT_EQ(edit.textMargins().right(), 0);
}

TEST_F(MoneyEditTest, EnterMovesToTheNextControl)
{
    QWidget window;
    // Qt's default focus chain follows the order in which the children are created, so this order
    // decides where Enter leads.
    auto *distance = new MoneyEdit(&window);
    auto *amount = new MoneyEdit(&window);
    auto *memo = new QLineEdit(&window);
    auto *layout = new QHBoxLayout(&window);
    layout->addWidget(distance);
    layout->addWidget(amount);
    layout->addWidget(memo);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    distance->setFocus();
    EXPECT_EVENTUALLY(distance->hasFocus(), 2000);
    QTest::keyClick(distance, Qt::Key_Return);
    EXPECT_TRUE(amount->hasFocus());
    // Return and the keypad's Enter are different key codes in Qt, and both must move the focus.
    // With the option switched off the key leaves it where it is.
    QTest::keyClick(amount, Qt::Key_Enter);
    EXPECT_TRUE(memo->hasFocus());
    amount->setEnterMovesFocus(false);
    amount->setFocus();
    QTest::keyClick(amount, Qt::Key_Return);
    EXPECT_TRUE(amount->hasFocus());
    window.close();
}

using CheckLedTest = WidgetTest;

TEST_F(CheckLedTest, TogglesByClickAndSpace)
{
    CheckLed led(u"전체기간"_qs);
    led.resize(led.sizeHint());
    EXPECT_TRUE(led.isCheckable());
    EXPECT_FALSE(led.isChecked());
    EXPECT_EQ(led.text(), u"전체기간"_qs);
    // An empty lamp serves as the measure: the label must add to the width asked for.
    EXPECT_GT(led.sizeHint().width(), CheckLed().sizeHint().width());
    QSignalSpy toggled(&led, &CheckLed::toggled);
    // Clicks three pixels from the right edge, so the whole width of the widget has to react. The
    // space key then switches it back, which makes two toggled signals.
    QTest::mouseClick(&led, Qt::LeftButton, {}, QPoint(led.width() - 3, led.height() / 2));
    EXPECT_TRUE(led.isChecked());
    QTest::keyClick(&led, Qt::Key_Space);
    EXPECT_FALSE(led.isChecked());
    EXPECT_EQ(toggled.count(), 2);
}
