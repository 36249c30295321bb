/*
 * Lists the shops for a delivery address and writes the picked one into the caller's fields. Each
 * showing starts loadShopList, which posts the customer's position, fills the grid from the reply
 * and selects preferredRow. Loads and quotes are looked up by shop id, and quotes may come before
 * or after the list. The button, Enter and a double click all end in commitRow, where refusalOf
 * decides whether the row can be taken. Rows count the header as 0, in m_measured as well.
 */
#include "shopu.h"
#include "ui_shopu.h"

#include "common/Async.h"
#include "common/DeskError.h"
#include "common/OrderLabels.h"
#include "common/func.h"
#include "service/OrderParams.h"
#include "service/OrderReply.h"
#include "service/OrderService.h"
#include "service/WebPost.h"
#include "widgets/StringGrid.h"
#include "widgets/uifunc.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>

#include <array>
#include <limits>

namespace {

// The entries must stand in the order of the column constants, since cells and widths are both
// reached through them. Columns of width 0 hold values that commitRow and the lookups read.
constexpr std::array<GridColumn, Tshopf::ColumnCount> kColumns{{
    {u"매장명", 290},
    {u"매장주소", 460},
    {u"배달거리", 100, Qt::AlignRight},
    {u"X좌표", 0},
    {u"Y좌표", 0},
    {u"전화번호", 130},
    {u"대행사아이디", 0},
    {u"프랜차이즈종류", 0},
    {u"프렌차이즈코드", 0},
    {u"업소아이디", 0},
    {u"LAT", 0},
    {u"LNG", 0},
    {u"주소1", 0},
    {u"번지", 0},
    {u"상세주소", 0},
    {u"벤사명", 0},
    {u"벤사코드", 0},
    {u"사업자번호", 0},
    {u"진행", 60, Qt::AlignRight},
    {u"지연", 60, Qt::AlignRight},
    {u"예상", 70, Qt::AlignRight},
}};

// The members of a shop record, in the order they are read.
enum Member {
    MName,
    MAddr1,
    MAddr2,
    MAddr3,
    MDistance,
    MTel,
    MCenterId,
    MCompanyPart,
    MCompanyCode,
    MCompanyId,
    MX,
    MY,
    MLat,
    MLng,
    MBusinessNo,
    MVanCompany,
    MVanCode,
    // Stays last: it sizes kMembers and the array each row is read into.
    MemberCount
};

// Indexed by Member, so both orders must match: MTel is 5 and kMembers[5] is "company_tel". A name
// left out would still compile and leave a null pointer at the end.
constexpr std::array<const char *, MemberCount> kMembers{
    "company_name", "addr1",        "addr2",        "addr3",      "distance", "company_tel",
    "center_id",    "company_part", "company_code", "company_id", "x",        "y",
    "lat",          "lng",          "businessno",   "vancompany", "vancode",
};

} // namespace

// The window grows by 190 pixels, the 60, 60 and 70 of the three rightmost columns. Loading does
// not start here but on the first show.
Tshopf::Tshopf(QWidget *parent, const ShopFields &fields)
    : QDialog(parent), m_ui(std::make_unique<Ui::Tshopf>()), m_fields(fields), m_post(new TWebPost(this))
{
    m_ui->setupUi(this);
    m_post->setAgent(QByteArrayLiteral("WebPost"));
    m_post->OnError = TWebPost::ignoreErrors;

    StringGrid *grid = m_ui->grid_shop;
    setUpGridColumns(grid, kColumns);
    // Room for the load and quote columns beside the design's.
    resize(width() + kColumns[ColInProgress].width + kColumns[ColLate].width + kColumns[ColQuote].width,
           height());
    // Colour and tooltip are worked out when the view asks for them, so they follow the current
    // loads and quotes without being stored in the cells.
    grid->gridModel()->setCellHintHook(
        [this](int col, int row, int role) { return quoteHint(col, row, role); });
    ClearGrid(grid);

    connect(m_ui->btn_save, &QPushButton::clicked, this, &Tshopf::commit);
    connect(m_ui->btn_close, &QPushButton::clicked, this, &QDialog::reject);
    // The column is ignored: a double click anywhere in a row picks that shop.
    connect(grid, &StringGrid::cellDoubleClicked, this, [this](int, int row) { commitRow(row); });
    grid->installEventFilter(this);
    // A refusal is about the row it was made on: another row current, and it goes.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (m_refusal.isEmpty())
            return;
        m_refusal.clear();
        showNote();
    });
}

Tshopf::~Tshopf() = default;

QLabel *Tshopf::lbl_company_part() const
{
    return m_ui->lbl_company_part;
}

// loadShopList reads the customer's position from this label's text, so it has to be set before
// the dialog is shown.
QLabel *Tshopf::lbl_latlng() const
{
    return m_ui->lbl_latlng;
}

StringGrid *Tshopf::grid_shop() const
{
    return m_ui->grid_shop;
}

void Tshopf::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A restore by the window system is spontaneous and does not load the list again.
    if (!event->spontaneous())
        Async::start(loadShopList());
}

// Clears what belonged to the former list, posts the request and fills the rows. The preferred row
// is selected last because it depends on the finished cells.
QCoro::Task<> Tshopf::loadShopList()
{
    // The dialog may be gone when the exchange ends; self is checked before any member is used
    // again.
    const QPointer<Tshopf> self(this);
    StringGrid *grid = m_ui->grid_shop;
    ClearGrid(grid);
    m_measured.clear();
    m_refusal.clear();
    // m_post carries one exchange at a time, so no second one is begun while it is busy.
    if (m_post->isBusy())
        co_return;
    const PlaceLabel customer = PlaceLabel::fromLabel(m_ui->lbl_latlng->text());
    // Without the customer's position the list is of shops around nowhere; the request still goes,
    // and the window says what is missing: the address, or only its position.
    m_placeNote = customer.isPlaced() ? QString()
                  : m_addressGiven ? QStringLiteral("배달주소의 좌표가 없어 거리를 계산하지 못했습니다.")
                                   : QStringLiteral("배달주소를 먼저 입력하세요.");
    showNote();
    OrderService::setUpCommand(*m_post, QStringLiteral("shoplist"),
                               OrderParams::shopListParams(customer.x, customer.y));
    m_loading = true;
    QCoro::Task<bool> exchange = m_post->Execute();
    const bool posted = co_await std::move(exchange);
    if (!self)
        co_return;
    m_loading = false;
    if (!posted)
        co_return;

    const OrderReply reply = OrderReply::read(m_post->PostResult());
    if (!reply.succeeded())
        co_return;
    const int count = reply.rowCount();
    // An empty list keeps one blank row under the header; commitRow recognises it and stays
    // silent.
    grid->setRowCount(1 + std::max(count, 1));
    // Sized to the grid with the header included, so a grid row indexes it directly: three shops
    // give four entries, and entry 0 is never set.
    m_measured = QList<bool>(grid->rowCount(), false);
    for (int i = 0; i < count; ++i) {
        // A row is written once all its members are read: a row that fails stays empty, those before it
        // stay filled.
        const OrderReply::Row row = reply.row(i);
        std::array<QString, MemberCount> m;
        for (int k = 0; k < MemberCount; ++k)
            m[k] = row.text(kMembers[k]);
        const int r = i + 1;
        grid->setCell(ColName, r, m[MName]);
        // The outer blanks are trimmed, so a missing first or last part leaves no blank at the end
        // of the address.
        grid->setCell(ColAddress, r, QString(m[MAddr1] + u' ' + m[MAddr2] + u' ' + m[MAddr3]).trimmed());
        grid->setCell(ColDistance, r, IntText(m[MDistance], QStringLiteral("0")));
        // The cell shows 0 both for a real zero and for text that is no number; this flag keeps
        // the two apart for preferredRow.
        m_measured[r] = !NumText(m[MDistance], QString()).isEmpty();
        grid->setCell(ColX, r, m[MX]);
        grid->setCell(ColY, r, m[MY]);
        grid->setCell(ColTel, r, m[MTel]);
        grid->setCell(ColCenterId, r, m[MCenterId]);
        grid->setCell(ColCompanyPart, r, m[MCompanyPart]);
        grid->setCell(ColCompanyCode, r, m[MCompanyCode]);
        grid->setCell(ColCompanyId, r, m[MCompanyId]);
        grid->setCell(ColLat, r, m[MLat]);
        grid->setCell(ColLng, r, m[MLng]);
        grid->setCell(ColAddr1, r, m[MAddr1]);
        grid->setCell(ColAddr2, r, m[MAddr2]);
        grid->setCell(ColAddr3, r, m[MAddr3]);
        grid->setCell(ColVanCompany, r, m[MVanCompany]);
        grid->setCell(ColVanCode, r, m[MVanCode]);
        grid->setCell(ColBusinessNo, r, m[MBusinessNo]);
        // A shop without an entry gets a default ShopLoad.
        const ShopLoad load = m_loads.value(m[MCompanyId]);
        grid->setCell(ColInProgress, r, QString::number(load.inProgress));
        grid->setCell(ColLate, r, QString::number(load.late));
        showQuote(r);
    }
    // The shop "입 력" and Enter take unless another is picked.
    grid->selectRow(preferredRow());
    // The grid needs the focus for Enter to reach eventFilter.
    grid->setFocus(Qt::OtherFocusReason);
}

// Quotes that come first are only stored, and loadShopList shows them as it fills its rows. Quotes
// that come later fill the rows already there.
void Tshopf::setShopQuotes(const ShopQuotes &quotes)
{
    m_quotes = quotes;
    m_quotesKnown = true;
    StringGrid *grid = m_ui->grid_shop;
    for (int row = 1; row < grid->rowCount(); ++row)
        showQuote(row);
    // The tooltip also depends on the quotes, so the hints of that column are announced as changed
    // along with the texts.
    grid->gridModel()->cellHintsChanged(ColQuote);
}

QColor Tshopf::warningColor()
{
    return QColor(0xb0, 0x00, 0x00);
}

void Tshopf::showQuote(int row)
{
    StringGrid *grid = m_ui->grid_shop;
    const QString shop = grid->cell(ColCompanyId, row);
    // Until the quotes come the column stays empty rather than saying "—" of every shop.
    if (!m_quotesKnown || shop.isEmpty())
        return;
    grid->setCell(ColQuote, row, shopQuoteText(m_quotes.value(shop)));
}

// Gives hints only for a quote cell that has text, which leaves out the header's neighbours in
// other columns and rows without a shop id. A late order turns the text to the warning colour;
// otherwise the empty QVariant keeps the default colour.
QVariant Tshopf::quoteHint(int col, int row, int role) const
{
    const StringGrid *grid = m_ui->grid_shop;
    if (col != ColQuote || !m_quotesKnown || grid->cell(ColQuote, row).isEmpty())
        return {};
    const QString shop = grid->cell(ColCompanyId, row);
    const ShopLoad load = m_loads.value(shop);
    if (role == Qt::ForegroundRole)
        return load.late > 0 ? QVariant(warningColor()) : QVariant();
    if (role == Qt::ToolTipRole)
        return shopQuoteBasis(m_quotes.value(shop), load);
    return {};
}

// Finds the nearest shop and the nearest one taking cards in one pass over the rows that could be
// committed. With row 1 at 300 without cards and row 2 at 500 with them, the result is 2 when
// m_preferCard is set and 1 otherwise. It is 0 when no row qualifies.
int Tshopf::preferredRow() const
{
    const StringGrid *grid = m_ui->grid_shop;
    int nearest = 0;
    int nearestCard = 0;
    qint64 best = 0;
    qint64 bestCard = 0;
    for (int row = 1; row < grid->rowCount(); ++row) {
        if (!refusalOf(row).isEmpty())
            continue;
        // A distance that is no number shows 0, which would make it look the nearest.
        qint64 distance = std::numeric_limits<qint64>::max();
        try {
            // The size check covers rows m_measured has no entry for, as when it has been cleared.
            // Such rows keep the largest distance.
            if (row < m_measured.size() && m_measured[row])
                distance = ToInt64Def(grid->cell(ColDistance, row));
        } catch (const DeskError &) {
            // a distance out of range is as far as any
        }
        // The first eligible row is taken whatever its distance, so a list without any measured
        // distance still gets a choice. The strict comparison lets the upper row win a tie.
        if (!nearest || distance < best) {
            nearest = row;
            best = distance;
        }
        // A card network name and code of ten characters or more together with the "|", as the shop
        // button counts them when it allows card payment.
        const bool takesCards =
            grid->cell(ColVanCompany, row).size() + 1 + grid->cell(ColVanCode, row).size() >= 10;
        // A name of 4 characters and a code of 5 give 4 + 1 + 5 = 10 and count; with both empty
        // the sum is 1.
        if (takesCards && (!nearestCard || distance < bestCard)) {
            nearestCard = row;
            bestCard = distance;
        }
    }
    // Falls back to the nearest shop when cards are preferred but no eligible shop takes them.
    return m_preferCard && nearestCard ? nearestCard : nearest;
}

bool Tshopf::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on the list commits the current shop, as "입 력" does.
    if (watched == m_ui->grid_shop && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            commit();
            // Consumed, so that QDialog does not also act on Enter.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tshopf::commit()
{
    commitRow(m_ui->grid_shop->selectedRow());
}

// Returns why a row cannot be taken, or an empty string when it can. preferredRow and commitRow
// share this test, so a shop selected in advance is one that commitRow accepts.
QString Tshopf::refusalOf(int row) const
{
    const StringGrid *grid = m_ui->grid_shop;
    if (row < 1 || row >= grid->rowCount())
        return QStringLiteral("매장을 고르세요.");
    // All gaps are collected before the text is built, so one message names every missing item,
    // parted by commas.
    QStringList missing;
    if (grid->cell(ColCompanyCode, row).isEmpty())
        missing << QStringLiteral("매장코드");
    if (grid->cell(ColCenterId, row).isEmpty())
        missing << QStringLiteral("센터 정보");
    if (grid->cell(ColCompanyId, row).isEmpty())
        missing << QStringLiteral("업소 정보");
    if (missing.isEmpty())
        return QString();
    return QStringLiteral("이 매장은 선택할 수 없습니다: %1가 없습니다.")
        .arg(missing.join(QStringLiteral(", ")));
}

QString Tshopf::noteText() const
{
    return m_ui->lbl_shop_note->text();
}

// Rebuilds the label from both sources: clearing a refusal leaves the line about the missing
// position standing. With both empty the label becomes empty.
void Tshopf::showNote()
{
    QStringList lines;
    for (const QString &line : {m_placeNote, m_refusal})
        if (!line.isEmpty())
            lines << line;
    m_ui->lbl_shop_note->setText(lines.join(u'\n'));
}

// Checks the row first, then copies its cells into the caller's fields, then closes. A refused row
// leaves the fields untouched and the dialog open.
void Tshopf::commitRow(int row)
{
    const StringGrid *grid = m_ui->grid_shop;
    if (row < 1 || row >= grid->rowCount())
        return;
    const auto cell = [grid, row](int col) {
        return grid->cell(col, row);
    };
    if (const QString refusal = refusalOf(row); !refusal.isEmpty()) {
        // The empty row of an empty list is no shop to refuse.
        if (cell(ColName).isEmpty() && cell(ColCompanyId).isEmpty() && cell(ColCenterId).isEmpty())
            return;
        // Kept until another row becomes current or the list is loaded again.
        m_refusal = refusal;
        showNote();
        return;
    }
    const ShopFields &f = m_fields;
    // This pointer stands for the whole set: the other fields are written below without a check,
    // so a caller must supply all of them or leave this one null.
    if (!f.edt_shop_name1)
        return;
    ShopPick pick;
    pick.centerId = cell(ColCenterId);
    pick.companyId = cell(ColCompanyId);
    // Separators are stripped from the parts before labelText() turns them into one text. The
    // address shown to the agent comes from ColAddress and keeps its characters.
    pick.address = {StripSeparators(cell(ColAddr1)), StripSeparators(cell(ColAddr2)),
                    StripSeparators(cell(ColAddr3))};
    pick.place = {cell(ColLat), cell(ColLng), cell(ColX), cell(ColY)};
    pick.van = {cell(ColVanCompany), cell(ColVanCode)};
    pick.businessNo = cell(ColBusinessNo);
    f.edt_shop_name1->setText(cell(ColName));
    f.edt_shop_code1->setText(cell(ColCompanyCode));
    f.edt_shop_addr1->setText(cell(ColAddress));
    f.edt_delivery_distance1->setText(cell(ColDistance));
    f.lbl_shop_xy_latlng1->setText(pick.place.labelText());
    f.edt_shop_tel1->setText(cell(ColTel));
    f.lbl_center_id1->setText(pick.centerId);
    f.lbl_company_id1->setText(pick.companyId);
    f.lbl_shop_addr1_split->setText(pick.address.labelText());
    f.lbl_shop_vaninfo1->setText(pick.van.labelText());
    f.lbl_businessno1->setText(pick.businessNo);
    // Comes last, so the fields are complete when the caller sees kCommitted, which tells a pick
    // from the reject() of the close button.
    done(kCommitted);
}
