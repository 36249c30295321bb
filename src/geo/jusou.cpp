/*
 * Runs the address search dialog from typed query to chosen match. A search passes through
 * btn_searchClick to the search coroutine, which fills the grid and sets the note line; Enter, the
 * save button and a double click lead to commit, which writes the panel and closes the dialog.
 * m_searching keeps searches from overlapping, and m_lastQuery lets Enter tell a new query from
 * one already answered. Grid cells count the header as row 0 while model indexes start at the
 * first match, so code going from an index to a cell adds 1.
 */
#include "jusou.h"
#include "ui_jusou.h"

#include "common/Async.h"
#include "common/SupportLog.h"
#include "common/func.h"
#include "widgets/AlertWindow.h"
#include "widgets/StringGrid.h"
#include "widgets/uifunc.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <iterator>

namespace {

constexpr int kAddressWidth = 375;

// The two address forms are shown; the other columns carry the parts the commit reads.
constexpr GridColumn kColumnTable[] = {
    {u"도로명 주소", kAddressWidth},
    {u"지번주소", kAddressWidth},
    {u"우편번호", 0},
    {u"권역", 0},
    {u"시/구/군", 0},
    {u"읍/면/동", 0},
    {u"리", 0},
    {u"건물번호", 0},
    {u"권역", 0},
    {u"시/구/군", 0},
    {u"읍/면/동", 0},
    {u"리", 0},
    {u"번지", 0},
    {u"세부주소", 0},
};
// Both fillJusoGrid and commit walk this many columns, so the table, the fields of a record and
// the cells composeAddressCommit receives must keep one order.
constexpr int kColumns = static_cast<int>(std::size(kColumnTable));

} // namespace

// Three records give four rows, the header included; no records still give two. Only rows that
// have a record are written, so search() clears the grid first.
void fillJusoGrid(StringGrid *grid, const QStringList &records)
{
    const GridBatch batch(grid->gridModel());
    grid->setRowCount(std::max<int>(2, static_cast<int>(records.size()) + 1));
    for (int i = 0; i < records.size(); ++i) {
        for (int col = 0; col < kColumns; ++col)
            grid->setCell(col, i + 1, GetToken(records.at(i), col, u'|'));
    }
}

// A button whose tag was never set gives 0, as does a null one, because an invalid QVariant
// converts to 0.
int buttonTag(const QAbstractButton *button)
{
    return button ? button->property("tag").toInt() : 0;
}

void setButtonTag(QAbstractButton *button, int tag)
{
    if (button)
        button->setProperty("tag", tag);
}

// Each target is optional and is skipped when null, so a panel may supply only some of them.
void writeAddressCommit(const AddressPanel &panel, const AddressCommit &chosen)
{
    if (panel.edt_end_addr1_1)
        panel.edt_end_addr1_1->setText(chosen.addressLine);
    if (panel.edt_end_addr1_2)
        panel.edt_end_addr1_2->setText(chosen.detailLine);
    if (panel.lbl_end_addr1_split)
        panel.lbl_end_addr1_split->setText(chosen.split);
    if (panel.lbl_end_road1_split)
        panel.lbl_end_road1_split->setText(chosen.roadSplit);
}

Tjusof::Tjusof(QWidget *parent) : Tjusof(AddressPanel{}, RoadAddressService{}, parent) {}

Tjusof::Tjusof(const AddressPanel &panel, RoadAddressService service, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::Tjusof>()), m_panel(panel), m_service(std::move(service))
{
    m_ui->setupUi(this);
    QComboBox *sido = m_ui->cbx_sido;
    sido->lineEdit()->setPlaceholderText(QStringLiteral("권역 선택/입력"));
    // A province typed and confirmed with Enter is taken as it stands; it never joins the list.
    sido->setInsertPolicy(QComboBox::NoInsert);
    // Both the box and its inner line edit are watched, as eventFilter accepts a key press from
    // either.
    sido->installEventFilter(this);
    sido->lineEdit()->installEventFilter(this);
    AdvAlert = new AlertWindow(this);

    StringGrid *grid = m_ui->grid_juso;
    setUpGridColumns(grid, kColumnTable);
    // Single cells are selected rather than rows, because the current column decides which address
    // form btn_saveClick commits.
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_ui->edt_keyword->installEventFilter(this);
    grid->installEventFilter(this);
    connect(m_ui->btn_search, &QPushButton::clicked, this, &Tjusof::btn_searchClick);
    connect(m_ui->btn_save, &QPushButton::clicked, this, &Tjusof::btn_saveClick);
    connect(m_ui->btn_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(grid, &StringGrid::cellDoubleClicked, this, &Tjusof::grid_jusoDblClickCell);
    connect(sido, &QComboBox::currentTextChanged, this, &Tjusof::inputChanged);
    connect(m_ui->edt_keyword, &QLineEdit::textChanged, this, &Tjusof::inputChanged);
}

Tjusof::~Tjusof() = default;

void Tjusof::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimizing, and
    // must not reset the province the agent has chosen.
    if (!event->spontaneous())
        FormShow();
}

// Resets the province box only; the keyword and the matches are not touched here.
void Tjusof::FormShow()
{
    QComboBox *sido = m_ui->cbx_sido;
    sido->clear();
    for (const Region &region : kRegions)
        sido->addItem(QString::fromUtf16(region.fullName));
    // The blank entry goes in front and is made current explicitly, since inserting it does not
    // select it. The dialog thus opens without a province, and btn_searchClick asks for one.
    sido->insertItem(0, QString());
    sido->setCurrentIndex(0);
    m_ui->edt_keyword->setFocus();
}

// Returning true consumes the key. Otherwise Enter would travel on to QDialog, which can press its
// default button.
bool Tjusof::eventFilter(QObject *watched, QEvent *event)
{
    const auto isEnter = [](const QKeyEvent *key) {
        return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    };
    // Enter in the province box goes on to the keyword, which is typed next.
    if ((watched == m_ui->cbx_sido || watched == m_ui->cbx_sido->lineEdit()) &&
        event->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent *>(event))) {
        m_ui->edt_keyword->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (watched == m_ui->edt_keyword && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (isEnter(key)) {
            keywordEnter();
            return true;
        }
        // Down goes on into the matches, on the current one (the first after a search).
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier) {
            StringGrid *grid = m_ui->grid_juso;
            // Cell row 1 is the first match and model row 0 is the same line. The text check keeps
            // the blank row of an empty grid from becoming current.
            if (!grid->currentIndex().isValid() && !grid->cell(0, 1).trimmed().isEmpty())
                grid->setCurrentIndex(grid->model()->index(0, 0));
            grid->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    // Enter on the list commits the current match in its road-name form, whichever of its cells is current.
    if (watched == m_ui->grid_juso && event->type() == QEvent::KeyPress) {
        if (isEnter(static_cast<QKeyEvent *>(event))) {
            const QModelIndex current = m_ui->grid_juso->currentIndex();
            if (current.isValid()) {
                // Exceptions are stopped here because Qt does not support throwing them through
                // its event delivery.
                try {
                    // Column 0 is passed whatever cell is current, so a match with an empty
                    // road-name cell is not committed from here.
                    commit(0, current.row() + 1);
                } catch (...) {
                    swallowError("Tjusof Enter");
                }
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

RoadAddressQuery Tjusof::currentQuery() const
{
    return roadAddressQueryOf(m_ui->cbx_sido->currentText(), m_ui->edt_keyword->text());
}

// Commits only if the current cell has text and the boxes still give the last query; otherwise it
// searches. Pressing Enter twice on the same keyword therefore searches and then, if there were
// matches, takes the first one.
void Tjusof::keywordEnter()
{
    if (m_searching)
        return;
    const QModelIndex current = m_ui->grid_juso->currentIndex();
    const bool matchCurrent =
        current.isValid() && !m_ui->grid_juso->cell(current.column(), current.row() + 1).trimmed().isEmpty();
    if (matchCurrent && m_lastQuery && *m_lastQuery == currentQuery())
        btn_saveClick();
    else
        btn_searchClick();
}

// Empty text always stores Note::None, so callers can pass a reason without first checking that
// there is something to say.
void Tjusof::setNote(Note why, const QString &text)
{
    m_note = text.isEmpty() ? Note::None : why;
    m_ui->lbl_search_note->setText(text);
}

// Runs on each change of either box and once after a search. Typing a keyword alone does not
// remove the NoProvince line, and a Failure line is left standing.
void Tjusof::inputChanged()
{
    const RoadAddressQuery now = currentQuery();
    const bool gone = (m_note == Note::NoProvince && !now.province.isEmpty()) ||
                      (m_note == Note::NoMatch && (!m_lastQuery || *m_lastQuery != now));
    if (gone)
        setNote(Note::None, QString());
}

void Tjusof::btn_searchClick()
{
    if (m_searching)
        return;
    const RoadAddressQuery query = currentQuery();
    // The keyword is checked before the province. Without one the agent gets an alert, and the
    // matches already listed stay.
    if (query.keyword.isEmpty()) {
        ShowAlert(AdvAlert, QStringLiteral("주소검색"),
                  QStringLiteral("건물명, 도로명+건물번호, 주소+번지를 입력하세요."));
        return;
    }
    if (query.province.isEmpty()) {
        // Nothing is asked without a province; the line says what the agent has to do first.
        ClearGrid(m_ui->grid_juso);
        setNote(Note::NoProvince, QStringLiteral("권역을 선택하세요."));
        return;
    }
    Async::start(search(query), Async::OnError::Swallow, "Tjusof::btn_searchClick");
}

QCoro::Task<> Tjusof::search(RoadAddressQuery query)
{
    // The dialog can be destroyed while the answer is awaited, so self is tested after the wait
    // before any member or the grid is used.
    QPointer<Tjusof> self(this);
    StringGrid *grid = m_ui->grid_juso;
    ClearGrid(grid);
    setNote(Note::None, QString());
    // Set before the first suspension, so btn_searchClick and keywordEnter already turn away a
    // second request. The query is remembered here too, for inputChanged and keywordEnter to
    // compare with.
    m_searching = true;
    m_lastQuery = query;
    m_ui->btn_search->setEnabled(false);

    QCoro::Task<RoadAddressResult> request = SearchRoadAddress(m_service, query.province, query.keyword);
    const RoadAddressResult result = co_await std::move(request);
    if (!self)
        co_return;
    m_searching = false;
    m_ui->btn_search->setEnabled(true);

    fillJusoGrid(grid, result.records);
    // Only a successful search with no records counts as NoMatch. All other results pass Failure,
    // which setNote turns into None when roadAddressNote gives no text.
    const bool noMatch = result.outcome == RoadAddressResult::Outcome::Matches && result.records.isEmpty();
    setNote(noMatch ? Note::NoMatch : Note::Failure, roadAddressNote(result));
    // The keyword may have changed while the answer was on its way; the line then no longer holds.
    inputChanged();
    if (!result.records.isEmpty()) {
        // The first match's road-name cell is current, so "입 력" or Enter takes it without a click.
        grid->setCurrentIndex(grid->model()->index(0, 0));
    }
    // The agent goes on typing: the keyword box keeps the focus, Down moves into the matches.
    m_ui->edt_keyword->setFocus(Qt::OtherFocusReason);
}

void Tjusof::btn_saveClick()
{
    const QModelIndex current = m_ui->grid_juso->currentIndex();
    if (!current.isValid())
        return;
    try {
        commit(current.column(), current.row() + 1);
    } catch (...) {
        swallowError("Tjusof::btn_saveClick");
    }
}

void Tjusof::grid_jusoDblClickCell(int col, int row)
{
    try {
        // The signal's row goes on without adding 1, unlike the model rows above.
        commit(col, row);
    } catch (...) {
        swallowError("Tjusof::grid_jusoDblClickCell");
    }
}

// The single way out with an address. A header row, a position outside the grid or a blank picked
// cell does nothing, and the dialog stays open.
void Tjusof::commit(int col, int row)
{
    const StringGrid *grid = m_ui->grid_juso;
    if (row < 1 || row >= grid->rowCount() || col < 0 || col >= kColumns)
        return;
    if (grid->cell(col, row).trimmed().isEmpty())
        return;
    QStringList cells;
    for (int c = 0; c < kColumns; ++c)
        cells.append(grid->cell(c, row));
    // All columns of the row are handed over, while col == 0 asks for the road-name form. Without
    // a result nothing is written.
    const std::optional<AddressCommit> chosen = composeAddressCommit(cells, col == 0);
    if (!chosen)
        return;
    // The panel and the button tag are filled before accept(), so they are complete when the
    // dialog reports its result.
    writeAddressCommit(m_panel, *chosen);
    setButtonTag(m_panel.btn_juso1, 1);
    accept();
}
