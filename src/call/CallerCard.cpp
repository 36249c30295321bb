/*
 * Builds the caller panel from labels and two read-only grids and shows what its setters are
 * given; it fetches no orders itself. Grid row 0 is the header, so orders start at row 1, and a
 * row without an order number counts as no order. New progress rows and a change of the current
 * row both lead to updateProgressLine(), which turns one row into a line of text. A double click
 * on a past order goes out as pastOrderActivated(), and clear() restores the state the constructor
 * ends in.
 */
#include "CallerCard.h"

#include "OrderTimeline.h"
#include "platform/AppClock.h"
#include "widgets/StringGrid.h"
#include "widgets/uifunc.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include <array>

namespace {

// Entries stand in the order of ProgressColumn, whose values serve as cell indexes, so the two
// must change together. The untitled ones of width 0 carry the order's key and its full requested
// time.
constexpr std::array<GridColumn, CallerCard::ProgColumnCount> kProgressColumns{{
    {u"상태", 64},
    {u"매장명", 130},
    {u"접수", 56, Qt::AlignCenter},
    {u"요청시간", 70, Qt::AlignCenter},
    {u"픽업", 56, Qt::AlignCenter},
    {u"남은분", 52, Qt::AlignRight | Qt::AlignVCenter},
    {u"", 0},
    {u"", 0},
    {u"", 0},
}};

// Entries follow PastColumn in the same way; the seven untitled ones hold the order's key, its
// address parts and the full order time.
constexpr std::array<GridColumn, CallerCard::PastColumnCount> kPastColumns{{
    {u"주문시간", 78},
    {u"매장명", 92},
    {u"배달주소", 112},
    {u"결제금액", 52, Qt::AlignRight | Qt::AlignVCenter},
    {u"구분", 56, Qt::AlignCenter},
    {u"", 0},
    {u"", 0},
    {u"", 0},
    {u"", 0},
    {u"", 0},
    {u"", 0},
    {u"", 0},
}};

// A grid of the card: read-only, never focused, its rows picked with the mouse.
StringGrid *cardGrid(QWidget *parent, const char *name, std::span<const GridColumn> columns)
{
    auto *grid = new StringGrid(parent);
    grid->setObjectName(QString::fromLatin1(name));
    setUpGridColumns(grid, columns);
    ClearGrid(grid);
    grid->setFocusPolicy(Qt::NoFocus);
    // The viewport is a widget with a focus policy of its own, so the grid's setting alone does
    // not cover it.
    grid->viewport()->setFocusPolicy(Qt::NoFocus);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With one row at most selected, selectedRow() names a single order for the timeline and for
    // the repeat.
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setDefaultRowHeight(20);
    return grid;
}

// The card's fonts may be set in pixels (a style sheet, the platform's theme) or in points; the one set
// is the one scaled, since the other reads -1.
QFont enlarged(QFont font, double factor)
{
    font.setBold(true);
    // Pixel sizes are whole numbers, hence the rounding: at a factor of 1.25, 12 px becomes 15 and
    // 13 px (16.25) becomes 16, while 9 pt becomes 11.25.
    if (font.pixelSize() > 0)
        font.setPixelSize(qRound(font.pixelSize() * factor));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// Each column that holds a short value takes the width of its widest text, header included; the address
// takes the room that is left and shows its whole text in a tooltip when cut.
void fitColumns(StringGrid *grid, int stretched)
{
    QHeaderView *header = grid->horizontalHeader();
    for (int col = 0; col < grid->colCount(); ++col) {
        if (grid->isColumnHidden(col))
            continue;
        // Both modes leave the width to the header, so for shown columns these replace the widths
        // in the column tables.
        header->setSectionResizeMode(col,
                                     col == stretched ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
}

QLabel *cardLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFocusPolicy(Qt::NoFocus);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

} // namespace

CallerCard::CallerCard(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("pnl_caller1"));
    setAccessibleName(QStringLiteral("발신자 정보"));
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::NoFocus);
    // Equal minimum and maximum fix the width, so a long shop name or note cannot widen the card.
    setMinimumWidth(420);
    setMaximumWidth(420);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);

    auto *head = new QHBoxLayout;
    auto *title = cardLabel(this, "lbl_caller_title1");
    title->setText(QStringLiteral("● 발신자"));
    m_number = cardLabel(this, "lbl_caller_number1");
    m_number->setFont(enlarged(m_number->font(), 1.25));
    m_when = cardLabel(this, "lbl_caller_time1");
    m_when->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_offer = cardLabel(this, "lbl_caller_offer1");
    m_offer->setText(QStringLiteral("F6 이 번호로 입력"));
    m_offer->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    m_offer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    head->addWidget(title);
    head->addWidget(m_number);
    head->addStretch(1);
    head->addWidget(m_when);
    layout->addLayout(head);
    // The offer has a line of its own under the ring time, so neither crowds the other.
    layout->addWidget(m_offer);

    auto *progressTitle = cardLabel(this, "lbl_caller_progress1");
    progressTitle->setText(QStringLiteral("진행 중인 주문"));
    layout->addWidget(progressTitle);
    m_inProgress = cardGrid(this, "grid_caller_progress1", kProgressColumns);
    m_inProgress->setAccessibleName(QStringLiteral("진행 중인 주문"));
    m_inProgress->setFixedHeight(68);
    // This grid has no address; the shop name takes the spare room.
    fitColumns(m_inProgress, ProgShop);
    layout->addWidget(m_inProgress);
    m_progressLine = cardLabel(this, "lbl_caller_progress_line1");
    m_progressLine->setAccessibleName(QStringLiteral("주문 진행"));
    m_progressLine->setWordWrap(false);
    layout->addWidget(m_progressLine);
    // Made after m_progressLine exists, since the slot writes to it.
    connect(m_inProgress->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CallerCard::updateProgressLine);

    auto *pastTitle = cardLabel(this, "lbl_caller_past1");
    pastTitle->setText(QStringLiteral("지난 주문 (F7 또는 두 번 눌러 주소 다시 쓰기)"));
    layout->addWidget(pastTitle);
    m_past = cardGrid(this, "grid_caller_past1", kPastColumns);
    m_past->setAccessibleName(QStringLiteral("지난 주문"));
    fitColumns(m_past, PastAddress);
    layout->addWidget(m_past, 1);
    m_pastNote = cardLabel(this, "lbl_caller_note1");
    m_pastNote->setWordWrap(false);
    layout->addWidget(m_pastNote);

    // The signal gives the column first, then the row. The header and rows without an order number
    // are ignored, so a listener gets a row that holds an order.
    connect(m_past, &StringGrid::cellDoubleClicked, this, [this](int, int row) {
        if (row >= 1 && !m_past->cell(PastOrderNo, row).isEmpty())
            emit pastOrderActivated(row);
    });
    // Comes last because it touches the labels and both grids made above.
    clear();
}

void CallerCard::setCaller(const QString &number, const QString &when)
{
    m_number->setText(number);
    m_when->setText(when);
}

void CallerCard::setPastNote(const QString &text)
{
    m_pastNote->setText(text);
}

void CallerCard::setOffer(bool shown)
{
    m_offer->setVisible(shown);
}

void CallerCard::clear()
{
    m_number->setText(QStringLiteral("-"));
    m_when->clear();
    m_pastNote->clear();
    m_offer->setVisible(false);
    ClearGrid(m_inProgress);
    m_progressLine->clear();
    ClearGrid(m_past);
    m_past->clearSelection();
}

QString CallerCard::numberText() const
{
    return m_number->text();
}

QString CallerCard::whenText() const
{
    return m_when->text();
}

QString CallerCard::pastNote() const
{
    return m_pastNote->text();
}

bool CallerCard::isOffering() const
{
    // isHidden() tells the label's own state; isVisible() would also be false whenever the card or
    // its window is not on the screen.
    return !m_offer->isHidden();
}

void CallerCard::setProgressRows(std::vector<GridRow> rows)
{
    // The selection is remembered by the order's key and not by its row number: when a new order
    // above pushes the selected one from row 2 to row 3, row 3 is selected afterwards. The cells
    // are read before the rows are replaced.
    const int selected = m_inProgress->selectedRow();
    const QString companyId = selected >= 1 ? m_inProgress->cell(ProgCompanyId, selected) : QString();
    const QString orderNo = selected >= 1 ? m_inProgress->cell(ProgOrderNo, selected) : QString();
    if (rows.empty())
        ClearGrid(m_inProgress);
    else
        m_inProgress->gridModel()->setRows(std::move(rows));
    // An order that is no longer in the new rows is not found, and no other row is selected here
    // in its place.
    if (!orderNo.isEmpty()) {
        for (int row = 1; row < m_inProgress->rowCount(); ++row) {
            if (m_inProgress->cell(ProgCompanyId, row) == companyId &&
                m_inProgress->cell(ProgOrderNo, row) == orderNo) {
                m_inProgress->selectRow(row);
                break;
            }
        }
    }
    // Called directly as well, because the state or times of an order can change while the current
    // row stays the same and sends no signal.
    updateProgressLine();
}

void CallerCard::updateProgressLine()
{
    int row = m_inProgress->selectedRow();
    if (row < 1)
        row = 1;
    if (row >= m_inProgress->rowCount() || m_inProgress->cell(ProgOrderNo, row).isEmpty()) {
        m_progressLine->clear();
        return;
    }
    // The timeline takes the full requested time from the hidden column, not the one shown. The
    // text is worked out for this moment and does not count on until the next call.
    const OrderTimeline order{m_inProgress->cell(ProgRegTime, row), m_inProgress->cell(ProgState, row),
                              m_inProgress->cell(ProgPickup, row), m_inProgress->cell(ProgArriveFull, row)};
    m_progressLine->setText(orderTimelineText(order, AppClock::now()));
}

QString CallerCard::progressLine() const
{
    return m_progressLine->text();
}
