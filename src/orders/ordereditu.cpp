#include "ordereditu.h"
#include "ui_ordereditu.h"

#include "OrderTime.h"
#include "common/Async.h"
#include "common/DeskError.h"
#include "common/SupportLog.h"
#include "common/func.h"
#include "safenumber/SafeNumber.h"
#include "service/OrderReply.h"
#include "service/OrderService.h"
#include "service/WebPost.h"
#include "widgets/AlertWindow.h"
#include "widgets/uifunc.h"

#include <QCloseEvent>
#include <QScreen>

#include <array>
#include <optional>

namespace {

const QString kCaption = QStringLiteral("배달정보 수정 및 배달취소");

// The members of "ordermasterinfo" in the order they are read.
enum Member {
    MState2,
    MCompanyName,
    MCompanyCode,
    MStartTel,
    MStartAddr1,
    MStartAddr2,
    MStartAddr3,
    MStartX,
    MStartY,
    MStartLat,
    MStartLng,
    MRegdate,
    MArriveTime,
    MEndTel,
    MEndAnsimTel,
    MEndAddr1,
    MEndAddr2,
    MEndAddr3,
    MEndX,
    MEndY,
    MEndLat,
    MEndLng,
    MEndRoadName,
    MEndRoadNo,
    MDistance,
    MBusinessNo,
    MVanCompany,
    MVanCode,
    MMemo1,
    MCompanyPart,
    MCenterId,
    MCompanyId,
    MSomNo,
    MPickupTime,
    MAmount,
    MPaymentType,
    MemberCount
};

constexpr std::array<const char *, MemberCount> kMembers{
    "state2",      "company_name", "company_code",  "start_tel",   "start_addr1",   "start_addr2",
    "start_addr3", "start_x",      "start_y",       "start_lat",   "start_lng",     "regdate",
    "arrive_time", "end_tel",      "end_ansim_tel", "end_addr1",   "end_addr2",     "end_addr3",
    "end_x",       "end_y",        "end_lat",       "end_lng",     "end_road_name", "end_road_no",
    "distance",    "businessno",   "vancompany",    "vancode",     "memo1",         "company_part",
    "center_id",   "company_id",   "som_no",        "pickup_time", "amount",        "payment_type",
};

bool isCoordinate(int member)
{
    switch (member) {
    case MStartX:
    case MStartY:
    case MStartLat:
    case MStartLng:
    case MEndX:
    case MEndY:
    case MEndLat:
    case MEndLng:
        return true;
    default:
        return false;
    }
}

// The why of a failed exchange in the agent's words: the client's own text when it has one.
QString reasonOf(const TWebPost *post)
{
    const QString text = post ? post->lastErrorText().trimmed() : QString();
    return text.isEmpty() ? QStringLiteral("서버가 응답하지 않습니다") : text;
}

} // namespace

// Marks a request of the dialog as under way for as long as it lives; the buttons follow. It holds the
// dialog weakly: the dialog may be gone by the time the request ends.
class Tordereditf::Busy
{
public:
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
        if (m_changing)
            m_dialog->m_changing = false;
        m_dialog->updateButtons();
    }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

private:
    QPointer<Tordereditf> m_dialog;
    bool m_changing;
};

Tordereditf::Tordereditf(QWidget *parent, AlertWindow *ownerAlert)
    : QDialog(parent), m_ui(std::make_unique<Ui::Tordereditf>()), m_ownerAlert(ownerAlert)
{
    m_ui->setupUi(this);
    setFixedSize(672, 521);
    m_ui->edt_delivery_distance1->setSuffix(QStringLiteral("m"));
    m_ui->edt_end_addr1_2->setMaxLength(255);
    m_ui->edt_memo1->setMaxLength(1000);

    Select_WebPost1 = new TWebPost(this); // no error handler: a failed load shows the client's error box
    Update_WebPost1 = new TWebPost(this);
    Update_WebPost1->OnError = [](TWebPost *, const QString &, int) {
    };
    AdvAlert = new AlertWindow(this);

    connect(m_ui->btn_delivery_save, &QPushButton::clicked, this, [this] {
        Async::start(btn_delivery_saveClick(), Async::OnError::Report, "btn_delivery_saveClick");
    });
    connect(m_ui->btn_delivery_cancel, &QPushButton::clicked, this, [this] {
        Async::start(btn_delivery_cancelClick(), Async::OnError::Report, "btn_delivery_cancelClick");
    });
    connect(m_ui->btn_close, &QPushButton::clicked, this, &Tordereditf::btn_closeClick);
    updateButtons();
}

Tordereditf::~Tordereditf() = default;

void Tordereditf::setOrderKey(const QString &centerId, const QString &companyId, const QString &orderNo)
{
    m_ui->lbl_center_id1->setText(centerId);
    m_ui->lbl_company_id1->setText(companyId);
    m_ui->lbl_saleno->setText(orderNo);
}

QString Tordereditf::noticeText() const
{
    return m_ui->lbl_notice->text();
}

void Tordereditf::showNotice(const QString &text)
{
    m_ui->lbl_notice->setText(text);
}

void Tordereditf::updateButtons()
{
    const bool ready = m_loaded && !m_busy;
    m_ui->btn_delivery_save->setEnabled(ready);
    m_ui->btn_delivery_cancel->setEnabled(ready);
    m_ui->btn_close->setEnabled(!m_changing);
}

void Tordereditf::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    Async::start(FormShow(), Async::OnError::Report, "Tordereditf::FormShow");
}

void Tordereditf::closeEvent(QCloseEvent *event)
{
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

QCoro::Task<> Tordereditf::FormShow()
{
    const QPointer<Tordereditf> self(this);
    const QString centerId = m_ui->lbl_center_id1->text();
    const QString companyId = m_ui->lbl_company_id1->text();
    const QString orderNo = m_ui->lbl_saleno->text();

    bool found = false;
    if (!companyId.isEmpty() && !orderNo.isEmpty()) {
        const Busy busy(this, false);
        OrderService::setUpCommand(*Select_WebPost1, QStringLiteral("ordermasterinfo"),
                                   {{1, companyId}, {2, orderNo}, {3, centerId}});
        QCoro::Task<bool> exchange = Select_WebPost1->Execute();
        const bool posted = co_await std::move(exchange);
        if (!self)
            co_return;
        if (posted) {
            try {
                const OrderReply reply = OrderReply::read(Select_WebPost1->PostResult());
                found = reply.succeeded();
                if (found) {
                    fill(reply);
                    m_loaded = true;
                }
            } catch (...) {
                // The order was read only in part: what was read stays on screen, and neither button
                // may act on it. The error itself goes to the general error report.
                showNotice(QStringLiteral("주문을 끝까지 읽지 못해 수정하거나 취소할 수 없습니다."));
                throw;
            }
        }
    }
    if (!found) {
        ShowAlert(m_ownerAlert ? m_ownerAlert.data() : AdvAlert, kCaption,
                  QStringLiteral("존재하지 않는 자료입니다."));
        m_tag = 1;
        accept();
    }
}

void Tordereditf::fill(const OrderReply &reply)
{
    std::array<QString, MemberCount> m;
    for (int i = 0; i < MemberCount; ++i) {
        const QString text = reply.text(0, kMembers[static_cast<size_t>(i)]);
        m[static_cast<size_t>(i)] = isCoordinate(i) ? NumText(text, QStringLiteral("0")) : text;
    }
    const auto v = [&m](Member member) -> const QString & {
        return m[static_cast<size_t>(member)];
    };
    const auto s = [](const QString &text) {
        return StripSeparators(text);
    };
    Ui::Tordereditf &ui = *m_ui;

    ui.edt_end_addr1_1->setText(v(MEndAddr1) + u' ' + v(MEndAddr2));
    ui.edt_end_addr1_2->setText(v(MEndAddr3));
    ui.edt_end_tel1->setText(v(MEndTel));
    ui.edt_end_tel1->setToolTip(v(MEndTel));
    ui.lbl_end_ansim_tel->setText(v(MEndAnsimTel));
    ui.lbl_end_addr1_split->setText(s(v(MEndAddr1)) + u'|' + s(v(MEndAddr2)));
    ui.lbl_end_xy_latlng1->setText(v(MEndLat) + u'|' + v(MEndLng) + u'|' + v(MEndX) + u'|' + v(MEndY));
    ui.lbl_end_road1_split->setText(s(v(MEndRoadName)) + u'|' + s(v(MEndRoadNo)));
    ui.edt_shop_name1->setText(v(MCompanyName));
    ui.edt_shop_code1->setText(v(MCompanyCode));
    ui.edt_shop_addr1->setText(v(MStartAddr1) + u' ' + v(MStartAddr2) + u' ' + v(MStartAddr3));
    ui.lbl_shop_addr1_split->setText(s(v(MStartAddr1)) + u'|' + s(v(MStartAddr2)) + u'|' + s(v(MStartAddr3)));
    ui.lbl_shop_xy_latlng1->setText(v(MStartLat) + u'|' + v(MStartLng) + u'|' + v(MStartX) + u'|' +
                                    v(MStartY));
    ui.lbl_shop_vaninfo1->setText(v(MVanCompany) + u'|' + v(MVanCode));
    ui.lbl_businessno1->setText(v(MBusinessNo));
    ui.edt_shop_tel1->setText(v(MStartTel));
    ui.edt_delivery_distance1->setText(v(MDistance));
    const std::optional<OrderMoment> arrive = ReadOrderMoment(v(MArriveTime));
    if (!arrive)
        throw DeskError(QStringLiteral("'%1' is not a valid date and time").arg(v(MArriveTime)));
    ui.dtp_time_other1->setDateTime(QDateTime(arrive->date, arrive->time));
    ui.edt_amount1->setText(v(MAmount));
    const QString &payment = v(MPaymentType);
    if (payment == u"02")
        ui.rdo_payment1_card->setChecked(true);
    else if (payment == u"03")
        ui.rdo_payment1_advance->setChecked(true);
    else
        ui.rdo_payment1_cash->setChecked(true);
    ui.edt_memo1->setText(v(MMemo1));
    ui.lbl_state2->setText(StatusName(v(MState2)));
    ui.lbl_state2->setToolTip(v(MState2));
}

qint64 Tordereditf::stateCode() const
{
    // A code that cannot be read lets the operation go on, as a registered order would.
    try {
        return ToInt64Def(m_ui->lbl_state2->toolTip());
    } catch (...) {
        SwallowError("Tordereditf::stateCode");
        return 0;
    }
}

QCoro::Task<> Tordereditf::btn_delivery_saveClick()
{
    if (!m_loaded || m_busy)
        co_return;
    if (stateCode() >= 4) {
        ShowAlert(AdvAlert, QStringLiteral("배달입력"),
                  QStringLiteral("결제진행, 배달완료 상태에서 배달정보수정을 할 수 없습니다."));
        co_return;
    }
    const QPointer<Tordereditf> self(this);
    const Busy busy(this, true);
    showNotice(QString());
    Ui::Tordereditf &ui = *m_ui;

    QString safeNumber = ui.lbl_end_ansim_tel->text();
    const QString telephone = ui.edt_end_tel1->text();
    if (telephone != ui.edt_end_tel1->toolTip()) {
        if (telephone.startsWith(QLatin1String("050"))) {
            safeNumber = telephone;
        } else {
            QCoro::Task<QString> assign = AssignSafeNumber(telephone, safeNumber);
            safeNumber = co_await std::move(assign);
            if (!self)
                co_return;
        }
    }

    const QString addr = ui.lbl_end_addr1_split->text();
    const QString xy = ui.lbl_end_xy_latlng1->text();
    const QString road = ui.lbl_end_road1_split->text();
    const QString van = ui.lbl_shop_vaninfo1->text();
    const QString payment = ui.rdo_payment1_card->isChecked()      ? QStringLiteral("02")
                            : ui.rdo_payment1_advance->isChecked() ? QStringLiteral("03")
                                                                   : QStringLiteral("01");
    const OrderService::Params params{
        {1, ui.lbl_company_id1->text()},
        {2, ui.lbl_saleno->text()},
        {3, ui.lbl_center_id1->text()},
        {15, telephone},
        {16, safeNumber},
        {17, GetToken(addr, 0, u'|')},
        {18, GetToken(addr, 1, u'|')},
        {19, ui.edt_end_addr1_2->text().trimmed()},
        {20, GetToken(xy, 2, u'|')},
        {21, GetToken(xy, 3, u'|')},
        {22, GetToken(xy, 0, u'|')},
        {23, GetToken(xy, 1, u'|')},
        {24, GetToken(road, 0, u'|')},
        {25, GetToken(road, 1, u'|')},
        {26, ui.edt_memo1->text().trimmed()},
        {27, QString::number(static_cast<qint32>(ToInt64Def(ui.edt_delivery_distance1->text())))},
        {28, GetToken(van, 0, u'|').trimmed()},
        {29, GetToken(van, 1, u'|').trimmed()},
        {30, QString::number(static_cast<qint32>(ToInt64Def(ui.edt_amount1->text())))},
        {31, QStringLiteral("4500")},
        {32, payment},
        {33, DateTimeText(ui.dtp_time_other1->dateTime(), QStringLiteral("-"))},
        {34, ui.lbl_businessno1->text().trimmed()},
    };
    OrderService::setUpCommand(*Update_WebPost1, QStringLiteral("ordermasteredit"), params);
    QCoro::Task<bool> exchange = Update_WebPost1->Execute();
    const bool posted = co_await std::move(exchange);
    if (!self)
        co_return;
    if (!posted) {
        showNotice(QStringLiteral("수정 내용을 보내지 못했습니다: %1").arg(reasonOf(Update_WebPost1)));
        co_return;
    }
    std::optional<OrderReply> reply;
    try {
        reply = OrderReply::read(Update_WebPost1->PostResult());
    } catch (...) {
        SwallowError("btn_delivery_saveClick");
        showNotice(QStringLiteral("수정 결과를 읽지 못했습니다. 배달현황에서 주문을 확인하세요."));
        co_return;
    }
    if (reply->succeeded()) {
        m_tag = 1;
        m_changing = false;
        accept();
    } else {
        ShowAlert(AdvAlert, QStringLiteral("배달입력"), reply->returnMsg());
    }
}

QCoro::Task<> Tordereditf::btn_delivery_cancelClick()
{
    if (!m_loaded || m_busy)
        co_return;
    if (stateCode() > 2) {
        ShowAlert(AdvAlert, QStringLiteral("배달취소"),
                  QStringLiteral("상품픽업, 결제진행, 배달완료 상태에서 배달취소는 불가능 합니다."));
        co_return;
    }
    const QPointer<Tordereditf> self(this);
    const Busy busy(this, true);
    showNotice(QString());
    OrderService::setUpCommand(*Update_WebPost1, QStringLiteral("ordermastercancel"),
                               {{1, m_ui->lbl_company_id1->text()},
                                {2, m_ui->lbl_saleno->text()},
                                {3, m_ui->lbl_center_id1->text()}});
    QCoro::Task<bool> exchange = Update_WebPost1->Execute();
    const bool posted = co_await std::move(exchange);
    if (!self)
        co_return;
    if (!posted) {
        showNotice(QStringLiteral("배달취소를 보내지 못했습니다: %1").arg(reasonOf(Update_WebPost1)));
        co_return;
    }
    // A reply that cannot be read goes to the general error report.
    const OrderReply reply = OrderReply::read(Update_WebPost1->PostResult());
    if (reply.succeeded()) {
        m_tag = 2;
        m_changing = false;
        accept();
    } else {
        ShowAlert(AdvAlert, QStringLiteral("배달취소"), reply.returnMsg());
    }
}
