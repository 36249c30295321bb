#include "OrderEntry.h"

#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/Async.h"
#include "common/SupportLog.h"
#include "common/func.h"
#include "link/ManagerLink.h"
#include "platform/AppClock.h"
#include "safenumber/SafeNumber.h"
#include "service/OrderMembers.h"
#include "service/OrderParams.h"
#include "service/OrderReply.h"
#include "service/WebPost.h"
#include "widgets/AlertWindow.h"
#include "widgets/CircularGauge.h"
#include "widgets/MoneyEdit.h"
#include "widgets/uifunc.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>

#include <exception>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// Failures that end before the request leaves the desk: the order cannot have reached the service.
// Everything else (a time-out, a dropped connection, a reply cut off) may have registered it.
bool surelyNotSent(int errorCode)
{
    return errorCode == TWebPost::ErrInvalidUrl || errorCode == TWebPost::ErrNameNotResolved ||
           errorCode == TWebPost::ErrCannotConnect;
}

// The boxes take at most nine digits, so the number always fits the 32 bits the service reads.
qint64 numberOf(const MoneyEdit *box)
{
    return static_cast<qint32>(ToInt64Def(box->text()));
}

// Whether the order the service lists is the one sent: another desk's order for the same shop in the same
// second has the same key, but not the same customer, address, amount and payment.
bool isSentOrder(const OrderReply::Row &row, const OrderKey &key, const OrderService::Params &sent)
{
    using OrderMembers::name;
    if (row.text(name(OrderMember::CompanyId)) != trimBlanks(key.K) ||
        row.text(name(OrderMember::SomNo)) != trimBlanks(key.N))
        return false;
    const auto sentValue = [&sent](OrderMember member) {
        return trimBlanks(OrderParams::value(sent, member));
    };
    for (const OrderMember member : {OrderMember::EndTel, OrderMember::EndAddr1, OrderMember::EndAddr2,
                                     OrderMember::EndAddr3, OrderMember::PaymentType}) {
        if (row.text(name(member)) != sentValue(member))
            return false;
    }
    return ToInt64Def(row.text(name(OrderMember::Amount))) == ToInt64Def(sentValue(OrderMember::Amount));
}

// Whether two registrations carry the same order, apart from what each press makes anew: the order
// number, the safe number and the requested time.
bool sameRegistration(const OrderService::Params &a, const OrderService::Params &b)
{
    OrderService::Params left = a;
    OrderService::Params right = b;
    for (const OrderMember made : {OrderMember::SomNo, OrderMember::EndAnsimTel, OrderMember::ArriveTime}) {
        OrderParams::erase(left, made);
        OrderParams::erase(right, made);
    }
    return left == right;
}

} // namespace

// Holds the panel as it was at the press while a registration runs: the text boxes read-only, the
// choices and the picker disabled. Each control gets back the state it had, on every way out.
class OrderEntry::PanelLock
{
public:
    explicit PanelLock(const OrderEntry::Controls &c)
    {
        for (QLineEdit *edit :
             {c.edt_end_addr1_1, c.edt_end_addr1_2, c.edt_end_tel1, c.edt_shop_name1, c.edt_shop_code1,
              c.edt_shop_addr1, c.edt_shop_tel1, static_cast<QLineEdit *>(c.edt_delivery_distance1),
              static_cast<QLineEdit *>(c.edt_amount1), c.edt_memo1}) {
            if (!edit)
                continue;
            m_edits.emplace_back(edit, edit->isReadOnly());
            edit->setReadOnly(true);
        }
        for (QWidget *choice : std::initializer_list<QWidget *>{
                 c.rdo_time_60, c.rdo_time_90, c.rdo_time_120, c.rdo_time_other1, c.dtp_time_other1,
                 c.rdo_payment1_cash, c.rdo_payment1_card, c.rdo_payment1_advance}) {
            if (!choice)
                continue;
            m_choices.emplace_back(choice, choice->isEnabled());
            choice->setEnabled(false);
        }
    }
    ~PanelLock()
    {
        for (const auto &[edit, readOnly] : m_edits)
            if (edit)
                edit->setReadOnly(readOnly);
        for (const auto &[choice, enabled] : m_choices)
            if (choice)
                choice->setEnabled(enabled);
    }
    PanelLock(const PanelLock &) = delete;
    PanelLock &operator=(const PanelLock &) = delete;

    std::optional<bool> enabledBefore(const QWidget *choice) const
    {
        for (const auto &[held, enabled] : m_choices)
            if (held == choice)
                return enabled;
        return std::nullopt;
    }

private:
    std::vector<std::pair<QPointer<QLineEdit>, bool>> m_edits;
    std::vector<std::pair<QPointer<QWidget>, bool>> m_choices;
};

OrderEntry::OrderEntry(const Controls &controls, TWebPost *insertPost, OrderBoard *board, ManagerLink *link,
                       AlertWindow *alert, QObject *parent)
    : QObject(parent), m_c(controls), m_post(insertPost), m_board(board), m_link(link), m_alert(alert),
      m_timeGroup(new QButtonGroup(this)), m_paymentGroup(new QButtonGroup(this))
{
    for (QRadioButton *option : {m_c.rdo_time_60, m_c.rdo_time_90, m_c.rdo_time_120, m_c.rdo_time_other1}) {
        m_timeGroup->addButton(option);
        connect(option, &QRadioButton::clicked, this, &OrderEntry::rdo_time_other1Click);
    }
    for (QRadioButton *option : {m_c.rdo_payment1_cash, m_c.rdo_payment1_card, m_c.rdo_payment1_advance})
        m_paymentGroup->addButton(option);
    m_c.rdo_payment1_cash->setChecked(true);

    m_c.dtp_time_other1->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (MoneyEdit *box : {m_c.edt_delivery_distance1, m_c.edt_amount1})
        box->setMaxDigits(kMaxNumberDigits);
    m_c.edt_delivery_distance1->setSuffix(QStringLiteral("m"));
    // Whole metres: the computed straight line has a fraction the order never carries.
    m_c.edt_delivery_distance1->setWholeNumbers(true);
    // Enter in the distance box goes to the amount, not to the next control in the chain.
    m_c.edt_delivery_distance1->setEnterMovesFocus(false);
    m_c.edt_delivery_distance1->installEventFilter(this);
    for (QLineEdit *edit : {m_c.edt_end_addr1_1, m_c.edt_end_addr1_2, m_c.edt_end_tel1, m_c.edt_shop_name1,
                            m_c.edt_shop_code1, m_c.edt_shop_addr1, m_c.edt_shop_tel1, m_c.edt_memo1})
        edit->installEventFilter(this);

    connect(m_c.btn_cancel1, &QPushButton::clicked, this, &OrderEntry::btn_cancel1Click);
    updateButtons();
}

OrderEntry::~OrderEntry() = default;

bool OrderEntry::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return QObject::eventFilter(watched, event);
    if (watched == m_c.edt_delivery_distance1) {
        edt_delivery_distance1KeyPress(13);
        return true;
    }
    // Enter acts as Tab in the plain text boxes, as the agents type the form top to bottom.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(watched, &tab);
    return true;
}

bool OrderEntry::enabledUnlocked(const QWidget *choice) const
{
    if (!choice)
        return false;
    const std::optional<bool> before = m_lock ? m_lock->enabledBefore(choice) : std::nullopt;
    return before.value_or(choice->isEnabled());
}

void OrderEntry::edt_delivery_distance1KeyPress(int key)
{
    if (key == 13)
        m_c.edt_amount1->setFocus(Qt::TabFocusReason);
}

int OrderEntry::chosenTimeSeconds() const
{
    if (m_c.rdo_time_60->isChecked())
        return 3600;
    if (m_c.rdo_time_90->isChecked())
        return 5400;
    if (m_c.rdo_time_120->isChecked())
        return 7200;
    if (m_c.rdo_time_other1->isChecked())
        return 0;
    return -1;
}

void OrderEntry::rdo_time_other1Click()
{
    const int seconds = chosenTimeSeconds();
    // A reservation keeps the moment the agent set on the picker.
    if (seconds > 0)
        m_c.dtp_time_other1->setDateTime(AppClock::now().addSecs(seconds));
}

void OrderEntry::btn_cancel1Click()
{
    ClearOrderInput();
}

void OrderEntry::ClearOrderInput()
{
    const QString telephone = m_c.edt_end_tel1->text();
    for (QLineEdit *edit : {m_c.edt_end_addr1_1, m_c.edt_end_addr1_2, m_c.edt_end_tel1, m_c.edt_shop_name1,
                            m_c.edt_shop_code1, m_c.edt_shop_addr1})
        edit->clear();
    // An exclusive group never lets its last choice go; it is opened for the moment of un-choosing.
    m_timeGroup->setExclusive(false);
    for (QAbstractButton *option : m_timeGroup->buttons())
        option->setChecked(false);
    m_timeGroup->setExclusive(true);
    m_c.dtp_time_other1->setEnabled(true);
    m_c.dtp_time_other1->setDateTime(AppClock::now());
    m_c.edt_shop_tel1->clear();
    m_c.edt_delivery_distance1->setText(QStringLiteral("0"));
    m_c.edt_amount1->setText(QStringLiteral("0"));
    m_c.edt_memo1->clear();
    for (QLabel *label :
         {m_c.lbl_end_addr1_split, m_c.lbl_end_road1_split, m_c.lbl_end_xy_latlng1, m_c.lbl_shop_addr1_split,
          m_c.lbl_shop_xy_latlng1, m_c.lbl_shop_vaninfo1, m_c.lbl_center_id1, m_c.lbl_company_id1})
        label->clear();
    m_c.rdo_payment1_card->setEnabled(true);
    if (m_c.cp_center1) {
        showCentreLoad(m_c.cp_center1, 0);
    }
    emit panelCleared(telephone);
}

OrderDraft OrderEntry::draft(const QString &safeNumber, const QString &arriveTime) const
{
    OrderDraft d;
    d.telephone = m_c.edt_end_tel1->text();
    d.safeNumber = safeNumber;
    d.address = AddressSplit::fromLabel(m_c.lbl_end_addr1_split->text());
    d.detail = trimBlanks(m_c.edt_end_addr1_2->text());
    d.place = PlaceLabel::fromLabel(m_c.lbl_end_xy_latlng1->text());
    d.road = AddressSplit::fromLabel(m_c.lbl_end_road1_split->text());
    d.memo = trimBlanks(m_c.edt_memo1->text());
    d.distance = numberOf(m_c.edt_delivery_distance1);
    d.van = VanInfo::fromLabel(m_c.lbl_shop_vaninfo1->text());
    d.amount = numberOf(m_c.edt_amount1);
    d.payment = paymentOf(m_c.rdo_payment1_card->isChecked(), m_c.rdo_payment1_advance->isChecked());
    d.arriveTime = arriveTime;
    d.businessNo = trimBlanks(m_c.lbl_businessno1->text());
    return d;
}

ShopPick OrderEntry::shopPick() const
{
    ShopPick shop;
    shop.centerId = m_c.lbl_center_id1->text();
    shop.companyId = m_c.lbl_company_id1->text();
    shop.address = ShopAddressSplit::fromLabel(m_c.lbl_shop_addr1_split->text());
    shop.place = PlaceLabel::fromLabel(m_c.lbl_shop_xy_latlng1->text());
    shop.van = VanInfo::fromLabel(m_c.lbl_shop_vaninfo1->text());
    shop.businessNo = m_c.lbl_businessno1->text();
    return shop;
}

OrderService::Params OrderEntry::orderParams(const QString &orderNo, const QString &safeNumber,
                                             const QString &arriveTime) const
{
    const ShopPick shop = shopPick();
    OrderService::Params params = draftParams(draft(safeNumber, arriveTime));
    params.merge(OrderService::keyParams({shop.centerId, shop.companyId, orderNo}));
    using M = OrderMember;
    for (auto &&[member, value] : std::initializer_list<std::pair<OrderMember, QString>>{
             {M::CompanyPart, QStringLiteral("pelora")},
             {M::CompanyCode, m_c.edt_shop_code1->text()},
             {M::CompanyName, m_c.edt_shop_name1->text()},
             {M::StartTel, m_c.edt_shop_tel1->text()},
             {M::StartAddr1, shop.address.addr1},
             {M::StartAddr2, shop.address.addr2},
             {M::StartAddr3, shop.address.addr3},
             {M::StartX, shop.place.x},
             {M::StartY, shop.place.y},
             {M::StartLat, shop.place.lat},
             {M::StartLng, shop.place.lng},
         })
        OrderParams::set(params, member, value);
    return params;
}

void OrderEntry::status(const QString &text)
{
    emit statusMessage(text);
}

void OrderEntry::setAddressPending(bool pending)
{
    m_addressPending = pending;
    updateButtons();
}

void OrderEntry::updateButtons()
{
    const bool free = !m_saving && !m_addressPending;
    for (QAbstractButton *button :
         {static_cast<QAbstractButton *>(m_c.btn_save1), m_c.btn_shop1, m_c.btn_juso1})
        if (button)
            button->setEnabled(free);
    if (m_c.btn_cancel1)
        m_c.btn_cancel1->setEnabled(!m_saving);
}

QCoro::Task<> OrderEntry::btn_save1Click()
{
    const int timeSeconds = chosenTimeSeconds();
    if (!mayStartSave(timeSeconds))
        co_return;
    const QPointer<OrderEntry> self(this);
    const auto done = lockForRun();

    QCoro::Task<bool> asking = agentLetsItGo();
    const bool send = co_await std::move(asking);
    if (!self || !send)
        co_return;
    Attempt attempt = attemptAtPress(timeSeconds);

    // An earlier attempt whose outcome is unknown is settled before anything new is sent.
    if (m_pending) {
        QCoro::Task<bool> settle = settleEarlierAttempt(attempt);
        const bool goOn = co_await std::move(settle);
        if (!self || !goOn)
            co_return;
    }

    // The safe number is asked for exactly the telephone sent; eight characters or fewer are their own.
    const QString telephone = OrderParams::value(attempt.params, OrderMember::EndTel);
    QString safeNumber = telephone;
    if (telephone.size() > 8) {
        QCoro::Task<QString> assign = AssignSafeNumber(telephone, QString());
        safeNumber = co_await std::move(assign);
        if (!self)
            co_return;
    }
    OrderParams::set(attempt.params, OrderMember::EndAnsimTel, safeNumber);

    QCoro::Task<TWebPost *> posting = postAttempt(attempt);
    TWebPost *const answered = co_await std::move(posting);
    if (!self || !answered)
        co_return;
    QCoro::Task<> judging = takeRegistrationReply(attempt, answered->PostResult());
    co_await std::move(judging);
}

bool OrderEntry::mayStartSave(int timeSeconds)
{
    if (m_saving || !m_post) {
        m_lastOutcome = Outcome::Busy;
        return false;
    }
    if (timeSeconds < 0) {
        m_lastOutcome = Outcome::NoDeliveryTime;
        ShowAlert(m_alert, QStringLiteral("배달시간"), QStringLiteral("배달시간을 선택하세요."));
        return false;
    }
    if (m_addressPending) {
        m_lastOutcome = Outcome::WaitingForAddress;
        status(
            QStringLiteral("주문을 보내지 않았습니다: 주소의 좌표를 찾는 중입니다. 끝난 뒤 다시 누르세요."));
        return false;
    }
    if (m_post->isBusy()) {
        m_lastOutcome = Outcome::Busy;
        status(QStringLiteral("주문이 등록되지 않았습니다: 앞의 주문을 아직 등록하는 중입니다."));
        return false;
    }
    return true;
}

QCoro::Task<bool> OrderEntry::agentLetsItGo()
{
    const QPointer<OrderEntry> self(this);
    const std::vector<AskedFirst> questions = m_sendQuestions;
    for (const AskedFirst &asked : questions) {
        QCoro::Task<bool> asking = asked.question(draft(QString(), QString()));
        const bool send = co_await std::move(asking);
        if (!self)
            co_return false;
        if (!send) {
            m_lastOutcome = Outcome::Declined;
            status(asked.declined());
            co_return false;
        }
    }
    co_return true;
}

OrderEntry::Attempt OrderEntry::attemptAtPress(int timeSeconds)
{
    if (timeSeconds > 0)
        m_c.dtp_time_other1->setDateTime(AppClock::now().addSecs(timeSeconds));
    Attempt attempt;
    attempt.key = {m_c.lbl_center_id1->text(), m_c.lbl_company_id1->text(),
                   AppClock::now().toString(QStringLiteral("yyMMddHHmmss"))};
    attempt.params = orderParams(attempt.key.N, QString(),
                                 DateTimeText(m_c.dtp_time_other1->dateTime(), QStringLiteral("-")));
    return attempt;
}

QCoro::Task<TWebPost *> OrderEntry::postAttempt(Attempt &attempt)
{
    const QPointer<OrderEntry> self(this);
    TWebPost *post = m_post;
    if (!post) {
        m_lastOutcome = Outcome::NotSent;
        co_return nullptr;
    }
    OrderService::setUpCommand(*post, QStringLiteral("ordermasteradd"), attempt.params);
    attempt.wholeLimitMs = post->effectiveWholeLimit();
    attempt.sentAt = AppClock::now();
    // Kept before it leaves: a desk that dies while the order is on its way knows of it at its next
    // start. The moment kept is a write earlier than the send, which the margin covers.
    if (m_attemptKeeper) {
        QCoro::Task<> keeping = m_attemptKeeper(attempt);
        co_await std::move(keeping);
        if (!self || !m_post)
            co_return nullptr;
        attempt.sentAt = AppClock::now();
    }
    QCoro::Task<bool> exchange = post->Execute();
    const bool posted = co_await std::move(exchange);
    if (!self)
        co_return nullptr;
    if (posted)
        co_return post;
    const QString why = post->lastErrorText().isEmpty()
                            ? QStringLiteral("서버의 응답을 끝까지 받지 못했습니다.")
                            : post->lastErrorText();
    if (surelyNotSent(post->lastErrorCode())) {
        m_lastOutcome = Outcome::NotSent;
        status(QStringLiteral("주문이 등록되지 않았습니다: %1 입력한 내용은 그대로 있습니다.").arg(why));
        co_return nullptr;
    }
    QCoro::Task<> settle = settleUncertainPost(attempt, why);
    co_await std::move(settle);
    co_return nullptr;
}

QCoro::Task<> OrderEntry::takeRegistrationReply(const Attempt &attempt, QByteArray bytes)
{
    // A reply that cannot be read leaves here for the general error report; the panel stays as typed.
    const OrderReply reply = OrderReply::read(bytes);
    if (!reply.succeeded()) {
        m_lastOutcome = Outcome::Refused;
        ShowAlert(m_alert, QStringLiteral("배달입력"), QStringLiteral("입력되지 않았습니다."));
        co_return;
    }
    // The agent hangs up on a word that the order is in, naming the shop and the moment it went.
    status(QStringLiteral("주문이 등록되었습니다: %1, %2")
               .arg(OrderParams::value(attempt.params, OrderMember::CompanyName),
                    attempt.sentAt.toString(QStringLiteral("HH:mm:ss"))));
    QCoro::Task<> finish =
        finishRegistered(attempt.key, OrderParams::value(attempt.params, OrderMember::EndTel), true);
    co_await std::move(finish);
}

void OrderEntry::keepPendingAttempt()
{
    if (m_attemptKeeper)
        Async::start(m_attemptKeeper(m_pending), Async::OnError::Swallow, "OrderEntry::keepPendingAttempt");
}

QScopeGuard<std::function<void()>> OrderEntry::lockForRun()
{
    m_saving = true;
    m_lock = std::make_unique<PanelLock>(m_c);
    updateButtons();
    const QPointer<OrderEntry> self(this);
    return qScopeGuard(std::function<void()>([self] {
        if (!self)
            return;
        self->m_saving = false;
        self->m_lock.reset();
        self->updateButtons();
        // What is kept beyond the run is what is still unknown when it ends.
        self->keepPendingAttempt();
    }));
}

QCoro::Task<> OrderEntry::settleKeptAttempt()
{
    if (!m_pending || m_saving || !m_post || m_post->isBusy())
        co_return;
    const QPointer<OrderEntry> self(this);
    const auto done = lockForRun();
    // The panel as it stands is compared with the attempt as a press would compare it.
    const Attempt earlier = *m_pending;
    Attempt panel;
    panel.key = earlier.key;
    panel.params = orderParams(earlier.key.N, QString(), QString());
    QCoro::Task<bool> settle = settleEarlierAttempt(panel);
    const bool neverRegistered = co_await std::move(settle);
    if (!self || !neverRegistered)
        co_return;
    m_lastOutcome = Outcome::NotSent;
    const bool onPanel = !m_c.edt_end_tel1->text().isEmpty() || !m_c.lbl_end_addr1_split->text().isEmpty();
    status(QStringLiteral("앞서 보낸 주문(주문번호 %1)은 등록되지 않았습니다.%2")
               .arg(earlier.key.N, onPanel
                                       ? QStringLiteral(" 입력창의 주문을 확인한 뒤 '배달입력'을 누르세요.")
                                       : QString()));
}

QCoro::Task<bool> OrderEntry::settleEarlierAttempt(Attempt attempt)
{
    const QPointer<OrderEntry> self(this);
    const Attempt earlier = *m_pending;
    QCoro::Task<Found> look = findAttempt(earlier);
    const Found found = co_await std::move(look);
    if (!self)
        co_return false;
    if (found == Found::Ours) {
        m_pending.reset();
        const bool samePanel = sameRegistration(earlier.params, attempt.params);
        status(samePanel
                   ? QStringLiteral(
                         "앞서 보낸 주문이 등록된 것을 확인했습니다. 같은 주문을 다시 보내지 않았습니다.")
                   : QStringLiteral("앞서 보낸 주문(주문번호 %1)이 등록된 것을 확인했습니다. 입력창의 내용은 "
                                    "그 주문과 달라 보내지 않고 그대로 두었습니다.")
                         .arg(earlier.key.N));
        QCoro::Task<> finish =
            finishRegistered(earlier.key, OrderParams::value(earlier.params, OrderMember::EndTel), samePanel);
        co_await std::move(finish);
        co_return false;
    }
    const QDateTime surelyOver = earlier.surelyOverAt();
    if (found == Found::CannotAsk) {
        m_lastOutcome = Outcome::Unknown;
        status(
            QStringLiteral("주문을 보내지 않았습니다: 앞서 보낸 주문의 등록 여부를 서버에 묻지 못했습니다. "
                           "두 번 등록되지 않도록 확인될 때까지 보내지 않습니다."));
        co_return false;
    }
    if (AppClock::now() < surelyOver) {
        m_lastOutcome = Outcome::Unknown;
        status(
            QStringLiteral("주문을 보내지 않았습니다: 앞서 보낸 주문이 아직 서버에 늦게 도착할 수 있습니다. "
                           "%1 이후에 다시 누르세요.")
                .arg(surelyOver.toString(QStringLiteral("HH:mm:ss"))));
        co_return false;
    }
    // The limit has passed and it is not there: it never registered.
    m_pending.reset();
    co_return true;
}

QCoro::Task<> OrderEntry::settleUncertainPost(Attempt attempt, QString why)
{
    const QPointer<OrderEntry> self(this);
    // The request may have reached the service: ask for the order before the panel is left as typed,
    // since a second press would register it again under a new order number.
    QCoro::Task<Found> look = findAttempt(attempt);
    const Found found = co_await std::move(look);
    if (!self)
        co_return;
    if (found == Found::Ours) {
        status(QStringLiteral("서버의 응답이 끊겼지만 주문이 등록된 것을 확인했습니다."));
        QCoro::Task<> finish =
            finishRegistered(attempt.key, OrderParams::value(attempt.params, OrderMember::EndTel), true);
        co_await std::move(finish);
        co_return;
    }
    m_lastOutcome = Outcome::Unknown;
    // Without a company and an order number the service cannot be asked for it later either.
    if (attempt.key.K.isEmpty() || attempt.key.N.isEmpty()) {
        status(QStringLiteral("주문 등록 여부를 확인하지 못했습니다: %1 배달현황에서 주문을 확인한 뒤 "
                              "다시 입력하세요.")
                   .arg(why));
        co_return;
    }
    // "Not there" is no proof yet: the service may store the request a few seconds later.
    m_pending = attempt;
    status(QStringLiteral("주문 등록 여부를 아직 알 수 없습니다: %1 %2까지는 '배달입력'을 누르면 이 "
                          "주문부터 확인하고, 두 번 보내지 않습니다.")
               .arg(why, attempt.surelyOverAt().toString(QStringLiteral("HH:mm:ss"))));
}

QCoro::Task<> OrderEntry::finishRegistered(OrderKey key, QString telephone, bool clearPanel)
{
    const QPointer<OrderEntry> self(this);
    m_lastOutcome = clearPanel ? Outcome::Registered : Outcome::EarlierRegistered;
    emit orderRegistered(key, telephone);
    if (!self)
        co_return;
    if (m_link)
        m_link->sendOrderNotice(QStringLiteral("MR0001"), key);
    // The order is the service's now: whatever the refresh raises, the panel is emptied so that a second
    // press cannot register it again, and only then is the error reported.
    std::exception_ptr refreshError;
    if (m_board) {
        try {
            QCoro::Task<> refresh = m_board->RefreshOrderBoard(key);
            co_await std::move(refresh);
        } catch (...) {
            refreshError = std::current_exception();
        }
    }
    if (!self)
        co_return;
    // The panel gets its own states back before it is emptied, so the emptied panel keeps the emptying's.
    m_lock.reset();
    if (clearPanel)
        ClearOrderInput();
    if (refreshError)
        std::rethrow_exception(refreshError);
}

QCoro::Task<OrderEntry::Found> OrderEntry::findAttempt(Attempt attempt)
{
    const QPointer<OrderEntry> self(this);
    TWebPost *post = m_post;
    // Without a company and an order number the list would be the whole board, which says nothing.
    if (!post || attempt.key.K.isEmpty() || attempt.key.N.isEmpty())
        co_return Found::CannotAsk;
    OrderService::setUpCommand(*post, QStringLiteral("ordermasterlist"),
                               OrderService::keyParams(attempt.key));
    QCoro::Task<bool> exchange = post->Execute();
    const bool posted = co_await std::move(exchange);
    if (!self || !posted)
        co_return Found::CannotAsk;
    try {
        const OrderReply reply = OrderReply::read(post->PostResult());
        if (reply.succeeded()) {
            for (int row = 0; row < reply.rowCount(); ++row) {
                if (isSentOrder(reply.row(row), attempt.key, attempt.params))
                    co_return Found::Ours;
            }
            co_return Found::NotOurs;
        }
        if (reply.results() > 0 && reply.records() == 0)
            co_return Found::NotThere;
    } catch (...) {
        swallowError("OrderEntry::findAttempt");
    }
    co_return Found::CannotAsk;
}
