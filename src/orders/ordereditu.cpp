#include "ordereditu.h"
#include "ui_ordereditu.h"

#include "OrderEntry.h"
#include "board/OrderTime.h"
#include "common/Async.h"
#include "common/DeskError.h"
#include "common/DialogEnd.h"
#include "common/SupportLog.h"
#include "common/func.h"
#include "platform/AnsiText.h"
#include "safenumber/SafeNumber.h"
#include "service/OrderDraft.h"
#include "service/OrderMembers.h"
#include "service/OrderParams.h"
#include "service/OrderReply.h"
#include "service/OrderService.h"
#include "service/WebPost.h"
#include "widgets/AlertWindow.h"
#include "widgets/MoneyEdit.h"
#include "widgets/uifunc.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace {

const QString kCaption = QStringLiteral("배달정보 수정 및 배달취소");

// What the agent may type into the detail and the memo; a longer loaded value is never cut.
constexpr int kDetailTypingLimit = 255;
constexpr int kMemoTypingLimit = 1000;
constexpr int kLineTypingLimit = 32767;

// The members of "ordermasterinfo" the dialog reads, in this order.
using enum OrderMember;
using Members =
    OrderMembers::MemberList<OrderMembers::Info, State2, CompanyName, CompanyCode, StartTel, StartAddr1,
                             StartAddr2, StartAddr3, StartX, StartY, StartLat, StartLng, Regdate, ArriveTime,
                             EndTel, EndAnsimTel, EndAddr1, EndAddr2, EndAddr3, EndX, EndY, EndLat, EndLng,
                             EndRoadName, EndRoadNo, Distance, BusinessNo, VanCompany, VanCode, Memo1,
                             CompanyPart, CenterId, CompanyId, SomNo, PickupTime, Amount, PaymentType>;

// Where a member sits in the dialog's record.
constexpr int slot(OrderMember member)
{
    for (int i = 0; i < Members::size; ++i) {
        if (Members::members[static_cast<std::size_t>(i)] == member)
            return i;
    }
    // QStringList::value answers -1 with an empty string, but operator[] does not accept it, so a
    // member indexed with [] has to be in Members.
    return -1;
}

// Picks the members that readRecord passes through NumText before storing them; the others are
// kept as they came.
bool isCoordinate(OrderMember member)
{
    switch (member) {
    case StartX:
    case StartY:
    case StartLat:
    case StartLng:
    case EndX:
    case EndY:
    case EndLat:
    case EndLng:
        return true;
    default:
        return false;
    }
}

// The why of a failed exchange in the agent's words: the client's own text when it has one.
QString reasonOf(const TWebPost *post)
{
    // A null client and a blank error text both end in the fallback, so a notice built around the
    // reason has no empty gap.
    const QString text = post ? post->lastErrorText().trimmed() : QString();
    return text.isEmpty() ? QStringLiteral("서버가 응답하지 않습니다") : text;
}

// A failed exchange that never reached the service: no connection was made. Any other failure (a time-out,
// a connection lost after the request went out) may have been applied.
bool provesNothingSent(const TWebPost *post)
{
    switch (post->lastErrorCode()) {
    case 0: // refused at once as busy
    case TWebPost::ErrInvalidUrl:
    case TWebPost::ErrNameNotResolved:
    case TWebPost::ErrCannotConnect:
        return true;
    // An unlisted code counts as possibly sent. The callers then read the order again instead of
    // telling the agent that nothing went out.
    default:
        return false;
    }
}

// The service keeps a cancelled order under a state code above the five the desk knows.
bool isCancelledState(const QString &state)
{
    try {
        return ToInt64Def(state) > 5;
    } catch (...) {
        swallowError("Tordereditf isCancelledState");
        return false;
    }
}

// A loaded payment type as the code the dialog sends: anything but card or advance is cash.
QString loadedPaymentCode(const QString &type)
{
    // Two different unlisted codes both become "01", so sameValue sees no change between them.
    if (type == u"02" || type == u"03")
        return type;
    return QStringLiteral("01");
}

QString paymentShownName(const QString &type)
{
    const QString code = loadedPaymentCode(type);
    return code == u"02"   ? QStringLiteral("카드결제")
           : code == u"03" ? QStringLiteral("선결제")
                           : QStringLiteral("현금");
}

// The parts of the order a save sends, as the agent names them. How two values of each compare is the
// parameters' own (OrderParams::Kind): the service may write a number or a time in another form than it
// was sent.
using Kind = OrderParams::Kind;

struct Field
{
    const char16_t *label;
    std::vector<OrderMember> members;
};

const std::vector<Field> &fields()
{
    static const std::vector<Field> list = {
        {u"고객전화", {EndTel}},
        {u"안심번호", {EndAnsimTel}},
        {u"배달주소", {EndAddr1, EndAddr2}},
        {u"상세주소", {EndAddr3}},
        {u"배달위치", {EndLat, EndLng, EndX, EndY}},
        {u"도로명주소", {EndRoadName, EndRoadNo}},
        {u"배달거리", {Distance}},
        {u"요청시간", {ArriveTime}},
        {u"결제금액", {Amount}},
        {u"결제방법", {PaymentType}},
        {u"메모사항", {Memo1}},
        {u"카드사", {VanCompany, VanCode}},
        {u"사업자번호", {BusinessNo}},
    };
    return list;
}

// Every member of a field is sent in a parameter of the same kind.
Kind kindOf(const Field &field)
{
    return OrderParams::carrying(field.members.front())->kind;
}

// A text as the service stores it: through the ANSI code page on its way out, "+" read back as a blank.
QString asReceived(const QString &text)
{
    // Trimming comes last, so a "+" at either end, already turned into a blank, disappears too:
    // "+82" compares as "82", and "a+b" as "a b".
    return trimBlanks(ansiRoundTrip(text).replace(u'+', u' '));
}

bool sameValue(Kind kind, const QString &a, const QString &b)
{
    switch (kind) {
    case Kind::Text:
        break;
    case Kind::Number: {
        bool okA = false;
        bool okB = false;
        const double x = NumText(a, QStringLiteral("0")).toDouble(&okA);
        const double y = NumText(b, QStringLiteral("0")).toDouble(&okB);
        if (okA && okB)
            return x == y;
        break;
    }
    case Kind::Payment:
        return loadedPaymentCode(trimBlanks(a)) == loadedPaymentCode(trimBlanks(b));
    case Kind::Time: {
        const auto x = readOrderMoment(trimBlanks(a));
        const auto y = readOrderMoment(trimBlanks(b));
        // To the second: the time goes out without its fraction.
        if (x && y)
            return x->date == y->date && x->time.hour() == y->time.hour() &&
                   x->time.minute() == y->time.minute() && x->time.second() == y->time.second();
        break;
    }
    }
    return asReceived(a) == asReceived(b);
}

bool sameField(const Field &field, const QStringList &a, const QStringList &b)
{
    for (const OrderMember m : field.members) {
        if (!sameValue(kindOf(field), a.value(slot(m)), b.value(slot(m))))
            return false;
    }
    return true;
}

// Whether two records agree in every field a save sends.
bool sameSavedFields(const QStringList &a, const QStringList &b)
{
    for (const Field &field : fields()) {
        if (!sameField(field, a, b))
            return false;
    }
    return true;
}

QString fieldText(const Field &field, const QStringList &record)
{
    QString text;
    if (kindOf(field) == Kind::Payment) {
        text = paymentShownName(record.value(slot(field.members.front())));
    } else if (kindOf(field) == Kind::Time) {
        const QString raw = record.value(slot(field.members.front()));
        const auto moment = readOrderMoment(trimBlanks(raw));
        text = moment ? QDateTime(moment->date, moment->time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                      : raw;
    } else {
        QStringList parts;
        for (const OrderMember m : field.members)
            parts << record.value(slot(m));
        text = trimBlanks(parts.join(u' '));
    }
    return text.isEmpty() ? QStringLiteral("(없음)") : text;
}

// One line per field that differs, "· 메모사항: before → after".
QStringList changedFields(const QStringList &before, const QStringList &after)
{
    QStringList lines;
    for (const Field &field : fields()) {
        // The three texts go into one arg() call, which replaces the markers in a single pass.
        // With chained calls, a memo containing "%3" would have that part replaced as well.
        if (!sameField(field, before, after))
            lines << QStringLiteral("· %1: %2 → %3")
                         .arg(QString::fromUtf16(field.label), fieldText(field, before),
                              fieldText(field, after));
    }
    return lines;
}

// The labels of the fields that differ.
QStringList differingFields(const QStringList &a, const QStringList &b)
{
    QStringList labels;
    for (const Field &field : fields()) {
        if (!sameField(field, a, b))
            labels << QString::fromUtf16(field.label);
    }
    return labels;
}

// Sets a loaded text without cutting it: the box takes at least the whole value.
void setLoadedText(QLineEdit *box, const QString &value, int typingLimit)
{
    // The limit has to be set before the text, because QLineEdit cuts a text longer than its
    // maximum. A loaded memo of 1200 characters raises the limit to 1200; a later load of 300
    // brings it back to 1000.
    box->setMaxLength(std::max(typingLimit, int(value.size())));
    box->setText(value);
}

// Sets a loaded number without cutting it: a value over the digits the box takes is shown whole, and a
// save refuses it.
void setLoadedNumber(MoneyEdit *box, const QString &value)
{
    // The limit is chosen anew on each load, so a box opened up for an overlong value gets its
    // normal limit back once a shorter value arrives.
    box->setMaxDigits(
        MoneyEdit::wholeDigits(value) > Tordereditf::kMaxNumberDigits ? 0 : Tordereditf::kMaxNumberDigits);
    box->setText(value);
}

} // namespace

// The notices in btn_delivery_saveClick spell this limit out as 9 digits, so their wording has to
// change together with the constant.
const int Tordereditf::kMaxNumberDigits = OrderEntry::kMaxNumberDigits;

// The editable fields as the dialog filled them.
struct Tordereditf::Shown
{
    // These are read back from the widgets after filling, not copied from the record. A widget may
    // reshape what it is given, and a comparison with the raw value would then take an untouched
    // field for an edited one.
    QString detail;
    QString telephone;
    QString shopTelephone;
    QString distance;
    QString amount;
    QString memo;
    QString payment;
    QDateTime time;
};

// The order read again: whole, with its state only, not found, or not read at all.
struct Tordereditf::Fresh
{
    // Failed is the starting value, so an early return, for instance after the dialog has gone,
    // reads as a failed read without further work.
    enum Kind { Failed, NotFound, Read } kind = Failed;
    QStringList record;
    // Read with stateRead but without complete means the reply broke off after the state. That is
    // enough to judge a cancel but not a save, which compares the whole record.
    bool stateRead = false;
    bool complete = false;
    QString reason;
};

// A change posted on the dialog's client: the reply when one came and could be read, else why not, and
// whether the failure proves the service never got the change.
struct Tordereditf::Posted
{
    bool gone = false; // the dialog went while the post ran
    bool nothingSent = false;
    // A reply that is present may still be a refusal, so callers also ask succeeded(). It is empty
    // when the exchange failed or the reply could not be read.
    std::optional<OrderReply> reply;
    QString reason;
};

// Marks a request of the dialog as under way for as long as it lives; the buttons follow. It holds the
// dialog weakly: the dialog may be gone by the time the request ends.
class Tordereditf::Busy
{
public:
    // Takes a live dialog. With changing set, for a save or a cancel, closing is blocked as well;
    // reads and the confirmation question pass false, so the agent can still leave.
    Busy(Tordereditf *dialog, bool changing) : m_dialog(dialog), m_changing(changing)
    {
        dialog->m_busy = true;
        dialog->m_changing = changing;
        dialog->updateButtons();
    }
    ~Busy()
    {
        if (!m_dialog)
            return;
        m_dialog->m_busy = false;
        // Only a guard that raised m_changing lowers it again. After succeed() the flag is already
        // down and this has no further effect.
        if (m_changing)
            m_dialog->m_changing = false;
        m_dialog->updateButtons();
    }
    // A copy that ended early would enable the buttons while the request is still running.
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

private:
    QPointer<Tordereditf> m_dialog;
    bool m_changing;
};

Tordereditf::Tordereditf(QWidget *parent, AlertWindow *ownerAlert)
    : QDialog(parent), m_ui(std::make_unique<Ui::Tordereditf>()), m_ownerAlert(ownerAlert),
      m_shownValues(std::make_unique<Shown>())
{
    m_ui->setupUi(this);
    setFixedSize(672, 521);
    // The first line names the order's customer, so the agent sees at once which order is open.
    m_who = new QLabel(this);
    m_who->setObjectName(QStringLiteral("lbl_order_who1"));
    m_who->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_who->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_ui->layout_orderedit->insertWidget(0, m_who);
    m_ui->edt_delivery_distance1->setSuffix(QStringLiteral("m"));
    m_ui->edt_delivery_distance1->setWholeNumbers(true);
    m_ui->edt_delivery_distance1->setMaxDigits(kMaxNumberDigits);
    m_ui->edt_amount1->setMaxDigits(kMaxNumberDigits);
    m_ui->edt_end_addr1_2->setMaxLength(kDetailTypingLimit);
    m_ui->edt_memo1->setMaxLength(kMemoTypingLimit);

    Select_WebPost1 = new TWebPost(this); // no error handler: a failed load shows the client's error box
    Update_WebPost1 = new TWebPost(this);
    Update_WebPost1->OnError = TWebPost::ignoreErrors;
    Check_WebPost1 = new TWebPost(this);
    Check_WebPost1->OnError = TWebPost::ignoreErrors;
    AdvAlert = new AlertWindow(this);

    connect(m_ui->btn_delivery_save, &QPushButton::clicked, this, [this] {
        Async::start(btn_delivery_saveClick(), Async::OnError::Report, "btn_delivery_saveClick");
    });
    connect(m_ui->btn_delivery_cancel, &QPushButton::clicked, this, [this] {
        Async::start(btn_delivery_cancelClick(), Async::OnError::Report, "btn_delivery_cancelClick");
    });
    connect(m_ui->btn_reload, &QPushButton::clicked, this,
            [this] { Async::start(btn_reloadClick(), Async::OnError::Report, "btn_reloadClick"); });
    connect(m_ui->btn_close, &QPushButton::clicked, this, &Tordereditf::btn_closeClick);
    updateButtons();
}

// Defined here because Shown and the Ui class are complete only in this file, and the unique_ptr
// members need complete types to delete them.
Tordereditf::~Tordereditf() = default;

void Tordereditf::setOrderKey(const OrderKey &key)
{
    m_ui->lbl_center_id1->setText(key.C);
    m_ui->lbl_company_id1->setText(key.K);
    m_ui->lbl_saleno->setText(key.N);
}

OrderKey Tordereditf::orderKey() const
{
    return {m_ui->lbl_center_id1->text(), m_ui->lbl_company_id1->text(), m_ui->lbl_saleno->text()};
}

QString Tordereditf::noticeText() const
{
    return m_ui->lbl_notice->text();
}

void Tordereditf::showNotice(const QString &text)
{
    m_ui->lbl_notice->setText(text);
}

// Derives the buttons from the flags, so it has to run after a flag changes; Busy calls it at both
// ends. Saving and reloading need a whole record, while cancelling needs just the state. Closing
// is blocked only during a change, so a slow read does not hold the agent.
void Tordereditf::updateButtons()
{
    m_ui->btn_delivery_save->setEnabled(m_loaded && !m_busy);
    m_ui->btn_delivery_cancel->setEnabled(m_stateRead && !m_busy);
    m_ui->btn_reload->setEnabled(m_loaded && !m_busy);
    m_ui->btn_close->setEnabled(!m_changing);
}

void Tordereditf::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events come again when the dialog is hidden and reshown, but placing and loading happen
    // once.
    if (m_shown)
        return;
    m_shown = true;
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    Async::start(FormShow(), Async::OnError::Report, "Tordereditf::FormShow");
}

void Tordereditf::closeEvent(QCloseEvent *event)
{
    // This stops the window's own close button; reject() repeats the test for Escape and the
    // dialog's button, which do not come through here first.
    if (m_changing) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void Tordereditf::reject()
{
    // Closing while a save or a cancel is on its way would lose whether the order changed, and with it
    // the notice to the other desks.
    if (m_changing)
        return;
    QDialog::reject();
}

void Tordereditf::btn_closeClick()
{
    reject();
}

// The way out for a change known to be applied, with tag 1 from a save and 2 from a cancel. The
// caller's Busy guard is still alive at this point, so m_changing is lowered here before accept()
// closes the dialog. Attempts of unknown outcome are settled and forgotten.
void Tordereditf::succeed(int tag)
{
    m_tag = tag;
    m_changing = false;
    m_pendingSave.reset();
    m_pendingParams.reset();
    m_pendingCancel = false;
    accept();
}

// Only tells the agent; the fields and m_record stay as they are, so a save still finds the
// difference. Reloading is offered only for a loaded order, because btn_reloadClick does nothing
// otherwise.
void Tordereditf::orderChangedElsewhere(bool cancelled)
{
    if (cancelled) {
        showNotice(QStringLiteral("다른 곳에서 이 배달을 취소했습니다."));
        return;
    }
    showNotice(QStringLiteral("다른 곳에서 이 주문을 바꾸었습니다. '다시 읽기'로 바뀐 내용을 불러오세요."));
    if (m_loaded)
        m_ui->btn_reload->show();
}

void Tordereditf::readRecord(const OrderReply &reply, QStringList &record, bool &stateRead)
{
    // The record is filled in place instead of being returned, so the caller keeps what was read
    // if a later member throws. Sizing it first makes each slot valid, with unread ones left
    // empty.
    record = QStringList();
    record.resize(Members::size);
    for (int i = 0; i < Members::size; ++i) {
        const OrderMember member = Members::members[static_cast<std::size_t>(i)];
        const QString text = reply.text(0, OrderMembers::name(member));
        record[i] = isCoordinate(member) ? NumText(text, QStringLiteral("0")) : text;
        // State2 comes first in Members, so a reply that breaks off at a later member still yields
        // the state.
        if (member == State2)
            stateRead = true;
    }
}

QCoro::Task<> Tordereditf::FormShow()
{
    const QPointer<Tordereditf> self(this);
    const OrderKey key = orderKey();

    bool found = false;
    // An empty key part skips the request and leads straight to the answer for an order that does
    // not exist.
    if (!key.K.isEmpty() && !key.N.isEmpty()) {
        // The guard ends with this block, so the dialog is no longer busy when the alert below
        // appears.
        const Busy busy(this, false);
        OrderService::setUpCommand(*Select_WebPost1, QStringLiteral("ordermasterinfo"),
                                   OrderService::keyParams(key));
        QCoro::Task<bool> exchange = Select_WebPost1->Execute();
        const bool posted = co_await std::move(exchange);
        if (!self)
            co_return;
        if (posted) {
            QStringList record;
            bool stateRead = false;
            try {
                const OrderReply reply = OrderReply::read(Select_WebPost1->PostResult());
                found = reply.succeeded();
                if (found) {
                    readRecord(reply, record, stateRead);
                    m_record = record;
                    // fill() throws when the request time cannot be read. m_loaded is raised only
                    // after it, so such an order can be cancelled but not saved.
                    fill(record, false);
                    m_loaded = true;
                }
            } catch (...) {
                // The order was read only in part: what was read stays on screen and is never saved.
                // A cancel needs the key and the state only. The error goes to the general error report.
                m_record = record;
                if (stateRead) {
                    m_stateRead = true;
                    m_ui->lbl_state2->setText(StatusName(record[slot(State2)]));
                    // The tooltip carries the raw code behind the shown name, and stateCode()
                    // reads it from there.
                    m_ui->lbl_state2->setToolTip(record[slot(State2)]);
                }
                showNotice(stateRead
                               ? QStringLiteral(
                                     "주문을 끝까지 읽지 못해 수정할 수 없습니다. 배달취소는 할 수 있습니다.")
                               : QStringLiteral("주문을 끝까지 읽지 못해 수정하거나 취소할 수 없습니다."));
                // Leaving by the exception also skips the branch below, which would report a
                // missing order and close the dialog.
                throw;
            }
        }
    }
    // Reached with an empty key part, after a failed exchange and when the service reports no
    // success. In each case the dialog closes, as there is nothing to edit.
    if (!found) {
        ShowAlert(m_ownerAlert ? m_ownerAlert.data() : AdvAlert, kCaption,
                  QStringLiteral("존재하지 않는 자료입니다."));
        m_tag = 1;
        accept();
    }
}

// Gives the selected button as a payment code, so fill() can compare the present choice with the
// one it recorded.
QString Tordereditf::paymentShown() const
{
    return paymentCode(
        paymentOf(m_ui->rdo_payment1_card->isChecked(), m_ui->rdo_payment1_advance->isChecked()));
}

void Tordereditf::fill(const QStringList &record, bool keepEdits)
{
    const auto v = [&record](OrderMember member) -> const QString & {
        return record[slot(member)];
    };
    const auto s = [](const QString &text) {
        return StripSeparators(text);
    };
    Ui::Tordereditf &ui = *m_ui;
    Shown &shown = *m_shownValues;
    // On a fresh read the fields the agent edited keep the agent's text; the others take the new value.
    const auto edited = [keepEdits](const QLineEdit *box, const QString &shownText) {
        return keepEdits && box->text() != shownText;
    };
    const auto loadText = [&](QLineEdit *box, QString &shownText, const QString &value, int typingLimit) {
        if (edited(box, shownText))
            return;
        setLoadedText(box, value, typingLimit);
        shownText = box->text();
    };
    const auto loadNumber = [&](MoneyEdit *box, QString &shownText, const QString &value) {
        if (edited(box, shownText))
            return;
        setLoadedNumber(box, value);
        shownText = box->text();
    };

    ui.edt_end_addr1_1->setText(v(EndAddr1) + u' ' + v(EndAddr2));
    loadText(ui.edt_end_addr1_2, shown.detail, v(EndAddr3), kDetailTypingLimit);
    loadText(ui.edt_end_tel1, shown.telephone, v(EndTel), kLineTypingLimit);
    ui.edt_end_tel1->setToolTip(v(EndTel));
    m_who->setText(
        QStringLiteral("고객전화 %1 · %2")
            .arg(v(EndTel), QString(v(EndAddr1) + u' ' + v(EndAddr2) + u' ' + v(EndAddr3)).trimmed()));
    ui.lbl_end_ansim_tel->setText(v(EndAnsimTel));
    ui.lbl_end_addr1_split->setText(AddressSplit{s(v(EndAddr1)), s(v(EndAddr2))}.labelText());
    ui.lbl_end_xy_latlng1->setText(PlaceLabel{v(EndLat), v(EndLng), v(EndX), v(EndY)}.labelText());
    ui.lbl_end_road1_split->setText(AddressSplit{s(v(EndRoadName)), s(v(EndRoadNo))}.labelText());
    ui.edt_shop_name1->setText(v(CompanyName));
    ui.edt_shop_code1->setText(v(CompanyCode));
    ui.edt_shop_addr1->setText(v(StartAddr1) + u' ' + v(StartAddr2) + u' ' + v(StartAddr3));
    ui.lbl_shop_addr1_split->setText(
        ShopAddressSplit{s(v(StartAddr1)), s(v(StartAddr2)), s(v(StartAddr3))}.labelText());
    ui.lbl_shop_xy_latlng1->setText(PlaceLabel{v(StartLat), v(StartLng), v(StartX), v(StartY)}.labelText());
    ui.lbl_shop_vaninfo1->setText(VanInfo{v(VanCompany), v(VanCode)}.labelText());
    ui.lbl_businessno1->setText(v(BusinessNo));
    loadText(ui.edt_shop_tel1, shown.shopTelephone, v(StartTel), kLineTypingLimit);
    loadNumber(ui.edt_delivery_distance1, shown.distance, v(Distance));
    const std::optional<OrderMoment> arrive = readOrderMoment(v(ArriveTime));
    if (!arrive)
        throw DeskError(QStringLiteral("'%1' is not a valid date and time").arg(v(ArriveTime)));
    if (!keepEdits || ui.dtp_time_other1->dateTime() == shown.time) {
        ui.dtp_time_other1->setDateTime(QDateTime(arrive->date, arrive->time));
        shown.time = ui.dtp_time_other1->dateTime();
    }
    loadNumber(ui.edt_amount1, shown.amount, v(Amount));
    if (!keepEdits || paymentShown() == shown.payment) {
        const QString &payment = v(PaymentType);
        if (payment == u"02")
            ui.rdo_payment1_card->setChecked(true);
        else if (payment == u"03")
            ui.rdo_payment1_advance->setChecked(true);
        else
            ui.rdo_payment1_cash->setChecked(true);
        shown.payment = paymentShown();
    }
    loadText(ui.edt_memo1, shown.memo, v(Memo1), kMemoTypingLimit);
    ui.lbl_state2->setText(StatusName(v(State2)));
    ui.lbl_state2->setToolTip(v(State2));
    m_stateRead = true;
    m_record = record;
}

QCoro::Task<Tordereditf::Fresh> Tordereditf::readAgain()
{
    const QPointer<Tordereditf> self(this);
    Fresh fresh;
    const OrderKey key = orderKey();
    OrderService::setUpCommand(*Check_WebPost1, QStringLiteral("ordermasterinfo"),
                               OrderService::keyParams(key));
    QCoro::Task<bool> exchange = Check_WebPost1->Execute();
    const bool posted = co_await std::move(exchange);
    if (!self)
        co_return fresh;
    if (!posted) {
        fresh.reason = reasonOf(Check_WebPost1);
        co_return fresh;
    }
    try {
        const OrderReply reply = OrderReply::read(Check_WebPost1->PostResult());
        if (!reply.succeeded()) {
            fresh.kind = Fresh::NotFound;
            fresh.reason = reply.returnMsg();
            co_return fresh;
        }
        fresh.kind = Fresh::Read;
        readRecord(reply, fresh.record, fresh.stateRead);
        fresh.complete = true;
    } catch (...) {
        swallowError("Tordereditf::readAgain");
        if (!fresh.stateRead)
            fresh.kind = Fresh::Failed;
        fresh.reason = QStringLiteral("주문을 끝까지 읽지 못했습니다");
    }
    co_return fresh;
}

// Separate from draft() because the save needs the telephone first, to find its safe number. An
// untouched box sends the loaded text, whatever the box made of it.
QString Tordereditf::telephoneToSend() const
{
    const QLineEdit *box = m_ui->edt_end_tel1;
    return box->text() == m_shownValues->telephone ? m_record.value(slot(EndTel)) : box->text();
}

OrderDraft Tordereditf::draft() const
{
    const Ui::Tordereditf &ui = *m_ui;
    const Shown &shown = *m_shownValues;
    // A field the agent did not touch goes out exactly as it was loaded.
    const auto untouched = [](const QLineEdit *box, const QString &shownText) {
        return box->text() == shownText;
    };
    OrderDraft draft;
    draft.telephone = telephoneToSend();
    draft.safeNumber = ui.lbl_end_ansim_tel->text();
    draft.address = AddressSplit::fromLabel(ui.lbl_end_addr1_split->text());
    // Only edited text is trimmed. A loaded detail with blanks at its ends goes back unchanged
    // when the agent did not touch it.
    draft.detail = untouched(ui.edt_end_addr1_2, shown.detail) ? m_record.value(slot(EndAddr3))
                                                               : trimBlanks(ui.edt_end_addr1_2->text());
    draft.place = PlaceLabel::fromLabel(ui.lbl_end_xy_latlng1->text());
    draft.road = AddressSplit::fromLabel(ui.lbl_end_road1_split->text());
    draft.memo =
        untouched(ui.edt_memo1, shown.memo) ? m_record.value(slot(Memo1)) : trimBlanks(ui.edt_memo1->text());
    draft.distance = ToInt64Def(ui.edt_delivery_distance1->text());
    draft.van = VanInfo::fromLabel(ui.lbl_shop_vaninfo1->text());
    draft.amount = ToInt64Def(ui.edt_amount1->text());
    draft.payment = paymentOf(ui.rdo_payment1_card->isChecked(), ui.rdo_payment1_advance->isChecked());
    draft.arriveTime = DateTimeText(ui.dtp_time_other1->dateTime(), QStringLiteral("-"));
    draft.businessNo = trimBlanks(ui.lbl_businessno1->text());
    return draft;
}

QStringList Tordereditf::sentRecord(const OrderService::Params &params) const
{
    QStringList record = m_record;
    record.resize(Members::size);
    for (const auto &[member, value] : OrderParams::memberValues(params)) {
        // What the draft sends; the key stays as it was loaded.
        if (OrderParams::carrying(member)->fromDraft)
            record[slot(member)] = value;
    }
    return record;
}

qint64 Tordereditf::stateCode() const
{
    // A code that cannot be read lets the operation go on, as a registered order would.
    try {
        return ToInt64Def(m_ui->lbl_state2->toolTip());
    } catch (...) {
        swallowError("Tordereditf::stateCode");
        return 0;
    }
}

QCoro::Task<> Tordereditf::btn_delivery_saveClick()
{
    if (!maySave())
        co_return;
    const QPointer<Tordereditf> self(this);
    const Busy busy(this, true);
    showNotice(QString());
    // The telephone is taken at the press; the rest of the order once its safe number is known.
    const QString telephone = telephoneToSend();
    QCoro::Task<QString> assigning = safeNumberFor(telephone);
    const QString safeNumber = co_await std::move(assigning);
    if (!self)
        co_return;
    OrderDraft draft = this->draft();
    draft.telephone = telephone;
    draft.safeNumber = safeNumber;
    OrderService::Params params = draftParams(draft);
    params.merge(OrderService::keyParams(orderKey()));

    QCoro::Task<bool> checking = checkBeforeSaving(params);
    const bool send = co_await std::move(checking);
    if (!self || !send)
        co_return;
    QCoro::Task<Posted> posting =
        postChange(QStringLiteral("ordermasteredit"), params, "btn_delivery_saveClick",
                   QStringLiteral("수정 내용을 보내지 못했습니다: %1"));
    const Posted posted = co_await std::move(posting);
    if (posted.gone || posted.nothingSent)
        co_return;
    if (posted.reply && posted.reply->succeeded()) {
        QCoro::Task<> finishing = finishSaved(params);
        co_await std::move(finishing);
        co_return;
    }
    if (posted.reply) {
        ShowAlert(AdvAlert, QStringLiteral("배달입력"), posted.reply->returnMsg());
        co_return;
    }
    QCoro::Task<> settling = settleLostSave(params, posted.reason);
    co_await std::move(settling);
}

bool Tordereditf::maySave()
{
    if (!m_loaded || m_busy)
        return false;
    if (stateCode() >= 4) {
        ShowAlert(AdvAlert, QStringLiteral("배달입력"),
                  QStringLiteral("결제진행, 배달완료 상태에서 배달정보수정을 할 수 없습니다."));
        return false;
    }
    const Ui::Tordereditf &ui = *m_ui;
    // More digits than the service's 32-bit numbers hold would be stored as another number.
    if (MoneyEdit::wholeDigits(ui.edt_amount1->text()) > kMaxNumberDigits) {
        showNotice(QStringLiteral("결제금액이 너무 큽니다. 9자리까지 저장할 수 있습니다."));
        return false;
    }
    if (MoneyEdit::wholeDigits(ui.edt_delivery_distance1->text()) > kMaxNumberDigits) {
        showNotice(QStringLiteral("배달거리가 너무 큽니다. 9자리까지 저장할 수 있습니다."));
        return false;
    }
    return true;
}

QCoro::Task<QString> Tordereditf::safeNumberFor(QString telephone)
{
    const Ui::Tordereditf &ui = *m_ui;
    const QString loaded = ui.lbl_end_ansim_tel->text();
    if (telephone == ui.edt_end_tel1->toolTip())
        co_return loaded;
    if (telephone.startsWith(QLatin1String("050")))
        co_return telephone;
    // The number was assigned for the earlier attempt whose outcome is not known.
    if (m_pendingParams && OrderParams::value(*m_pendingParams, OrderMember::EndTel) == telephone)
        co_return OrderParams::value(*m_pendingParams, OrderMember::EndAnsimTel);
    QCoro::Task<QString> assign = AssignSafeNumber(telephone, loaded);
    co_return co_await std::move(assign);
}

QCoro::Task<bool> Tordereditf::checkBeforeSaving(OrderService::Params params)
{
    const QPointer<Tordereditf> self(this);
    // Just before sending, the order is read again: a save must not overwrite another desk's change.
    QCoro::Task<Fresh> check = readAgain();
    const Fresh before = co_await std::move(check);
    if (!self)
        co_return false;
    if (before.kind == Fresh::NotFound) {
        showNotice(QStringLiteral("주문을 찾을 수 없어 보내지 않았습니다: %1").arg(before.reason));
        co_return false;
    }
    if (before.kind != Fresh::Read || !before.complete) {
        showNotice(
            QStringLiteral("보내기 전에 주문을 다시 확인하지 못해 보내지 않았습니다: %1. 다시 누르세요.")
                .arg(before.reason));
        co_return false;
    }
    if (m_pendingSave && sameSavedFields(before.record, *m_pendingSave)) {
        // The earlier attempt whose answer was lost has arrived: the order holds it now.
        const bool sameAgain = sameSavedFields(sentRecord(params), *m_pendingSave);
        m_record = before.record;
        if (sameAgain) {
            succeed(1);
            co_return false;
        }
        m_pendingSave.reset();
        m_pendingParams.reset();
    } else if (isCancelledState(before.record[slot(State2)])) {
        showNotice(QStringLiteral("다른 곳에서 이 배달을 취소해 수정 내용을 보내지 않았습니다."));
        co_return false;
    } else if (const QStringList changes = changedFields(m_record, before.record); !changes.isEmpty()) {
        showNotice(QStringLiteral("다른 곳에서 이 주문을 바꾸어 수정 내용을 보내지 않았습니다. "
                                  "'다시 읽기'를 누른 뒤 확인하고 다시 저장하세요.\n") +
                   changes.join(u'\n'));
        m_ui->btn_reload->show();
        co_return false;
    }
    co_return true;
}

QCoro::Task<> Tordereditf::finishSaved(OrderService::Params params)
{
    const QPointer<Tordereditf> self(this);
    // Another desk's save may have crossed this one: the order as it now reads names what is not as sent,
    // a field the agent left alone as much as one the agent changed.
    QCoro::Task<Fresh> reread = readAgain();
    const Fresh saved = co_await std::move(reread);
    if (!self)
        co_return;
    if (saved.kind == Fresh::Read && saved.complete)
        m_overlapped = differingFields(sentRecord(params), saved.record);
    else
        m_overlapUnknown = true;
    succeed(1);
}

QCoro::Task<> Tordereditf::settleLostSave(OrderService::Params params, QString reason)
{
    const QPointer<Tordereditf> self(this);
    // The answer was lost or unreadable: the order itself says whether the change was applied.
    const QStringList sent = sentRecord(params);
    m_pendingSave = sent;
    m_pendingParams = params;
    QCoro::Task<Fresh> verify = readAgain();
    const Fresh after = co_await std::move(verify);
    if (!self)
        co_return;
    if (after.kind == Fresh::Read && after.complete) {
        if (sameSavedFields(after.record, sent)) {
            succeed(1);
            co_return;
        }
        if (sameSavedFields(after.record, m_record)) {
            showNotice(QStringLiteral("수정 내용이 저장되지 않았습니다 (%1). 다시 누르면 다시 보냅니다.")
                           .arg(reason));
            co_return;
        }
        showNotice(QStringLiteral("수정 결과를 확인하지 못했습니다: 주문이 다른 내용으로 바뀌어 있습니다. "
                                  "'다시 읽기'로 확인하세요.\n") +
                   changedFields(m_record, after.record).join(u'\n'));
        m_ui->btn_reload->show();
        co_return;
    }
    showNotice(
        QStringLiteral("수정 결과를 확인하지 못했습니다 (%1). 배달현황에서 주문을 확인한 뒤 다시 누르세요.")
            .arg(after.kind == Fresh::NotFound ? after.reason : reason));
}

QCoro::Task<> Tordereditf::btn_delivery_cancelClick()
{
    if (!m_stateRead || m_busy)
        co_return;
    if (stateCode() > 2) {
        ShowAlert(AdvAlert, QStringLiteral("배달취소"),
                  QStringLiteral("상품픽업, 결제진행, 배달완료 상태에서 배달취소는 불가능 합니다."));
        co_return;
    }
    const QPointer<Tordereditf> self(this);

    // The agent confirms with the order in view; "아니오" is the default and Escape's answer.
    bool confirmed = false;
    {
        const Busy asking(this, false);
        const auto value = [this](OrderMember member) {
            return trimBlanks(m_record.value(slot(member)));
        };
        const QString question =
            QStringLiteral("이 배달을 취소하시겠습니까?\n\n매장: %1\n고객전화: %2\n배달주소: %3")
                .arg(value(CompanyName), value(EndTel),
                     trimBlanks(value(EndAddr1) + u' ' + value(EndAddr2) + u' ' + value(EndAddr3)));
        auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("배달취소"), question,
                                    QMessageBox::NoButton, this);
        QPushButton *yes = box->addButton(QStringLiteral("예"), QMessageBox::YesRole);
        QPushButton *no = box->addButton(QStringLiteral("아니오"), QMessageBox::NoRole);
        box->setDefaultButton(no);
        box->setEscapeButton(no);
        m_question = box;
        box->open();
        co_await DialogEnd{box};
        if (!self)
            co_return;
        confirmed = m_question && m_question->clickedButton() == yes;
        if (m_question)
            m_question->deleteLater();
    }
    if (!confirmed)
        co_return;

    const Busy busy(this, true);
    showNotice(QString());
    const OrderKey key = orderKey();
    QCoro::Task<Posted> posting =
        postChange(QStringLiteral("ordermastercancel"), OrderService::keyParams(key),
                   "btn_delivery_cancelClick", QStringLiteral("배달취소를 보내지 못했습니다: %1"));
    const Posted posted = co_await std::move(posting);
    if (posted.gone || posted.nothingSent)
        co_return;
    const std::optional<OrderReply> &reply = posted.reply;
    if (reply && reply->succeeded()) {
        succeed(2);
        co_return;
    }
    // A refusal stands unless an earlier attempt's outcome is unknown: "already cancelled" may then be
    // that attempt's doing.
    if (reply && !m_pendingCancel) {
        ShowAlert(AdvAlert, QStringLiteral("배달취소"), reply->returnMsg());
        co_return;
    }

    const QString reason = reply ? reply->returnMsg() : posted.reason;
    if (!reply)
        m_pendingCancel = true;
    QCoro::Task<Fresh> verify = readAgain();
    const Fresh after = co_await std::move(verify);
    if (!self)
        co_return;
    if (after.stateRead && isCancelledState(after.record[slot(State2)])) {
        succeed(2);
        co_return;
    }
    if (reply) {
        ShowAlert(AdvAlert, QStringLiteral("배달취소"), reply->returnMsg());
        co_return;
    }
    if (after.stateRead) {
        const QString state = after.record[slot(State2)];
        qint64 code = 0;
        try {
            code = ToInt64Def(state);
        } catch (...) {
            swallowError("btn_delivery_cancelClick state");
        }
        showNotice(code > 2
                       ? QStringLiteral("배달취소가 처리되지 않았습니다. 지금 상태는 '%1'입니다.")
                             .arg(StatusName(state))
                       : QStringLiteral("배달취소가 처리되지 않았습니다 (%1). 다시 누르면 다시 보냅니다.")
                             .arg(reason));
        co_return;
    }
    showNotice(QStringLiteral(
                   "배달취소 결과를 확인하지 못했습니다 (%1). 배달현황에서 주문을 확인한 뒤 다시 누르세요.")
                   .arg(after.kind == Fresh::NotFound ? after.reason : reason));
}

QCoro::Task<Tordereditf::Posted> Tordereditf::postChange(QString command, OrderService::Params params,
                                                         const char *context, QString notSent)
{
    const QPointer<Tordereditf> self(this);
    OrderService::setUpCommand(*Update_WebPost1, command, params);
    QCoro::Task<bool> exchange = Update_WebPost1->Execute();
    Posted result;
    const bool answered = co_await std::move(exchange);
    if (!self) {
        result.gone = true;
        co_return result;
    }
    if (!answered) {
        result.nothingSent = provesNothingSent(Update_WebPost1);
        result.reason = reasonOf(Update_WebPost1);
        if (result.nothingSent)
            showNotice(notSent.arg(result.reason));
        co_return result;
    }
    try {
        result.reply = OrderReply::read(Update_WebPost1->PostResult());
    } catch (...) {
        swallowError(context);
        result.reason = QStringLiteral("응답을 읽지 못했습니다");
    }
    co_return result;
}

QCoro::Task<> Tordereditf::btn_reloadClick()
{
    if (!m_loaded || m_busy)
        co_return;
    const QPointer<Tordereditf> self(this);
    const Busy busy(this, false);
    QCoro::Task<Fresh> read = readAgain();
    const Fresh fresh = co_await std::move(read);
    if (!self)
        co_return;
    if (fresh.kind != Fresh::Read || !fresh.complete) {
        showNotice(QStringLiteral("주문을 다시 읽지 못했습니다: %1").arg(fresh.reason));
        co_return;
    }
    if (!readOrderMoment(fresh.record[slot(ArriveTime)])) {
        showNotice(QStringLiteral("다시 읽은 주문의 요청시간을 읽을 수 없습니다: %1")
                       .arg(fresh.record[slot(ArriveTime)]));
        co_return;
    }
    const QStringList changes = changedFields(m_record, fresh.record);
    fill(fresh.record, true);
    m_ui->btn_reload->hide();
    if (isCancelledState(fresh.record[slot(State2)]))
        showNotice(QStringLiteral("주문을 다시 읽었습니다. 이 배달은 취소되었습니다."));
    else if (changes.isEmpty())
        showNotice(QStringLiteral("주문을 다시 읽었습니다. 바뀐 내용이 없습니다."));
    else
        showNotice(QStringLiteral("주문을 다시 읽었습니다. 고친 칸은 그대로 두었습니다. 바뀐 내용:\n") +
                   changes.join(u'\n'));
}

QString Tordereditf::shopName() const
{
    return m_ui->edt_shop_name1->text();
}
