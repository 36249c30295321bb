/*
 * Ties a telephone number to the order panel: rings, typed numbers and chosen calls go through
 * show(), which fills the card and starts the history request. m_generation rises with each show()
 * and clear(), so a reply that arrives for an earlier number is recognised and dropped. Requests
 * run as coroutines on the select queue, and each holds m_alive to learn after a wait whether the
 * desk still exists. A second path, repeatOrder(), fetches a past order and writes its address
 * into the panel. The agent's own typing is kept throughout, unless F6 asks for the caller's
 * number.
 */
#include "CallerDesk.h"

#include "CallBook.h"
#include "CallerCard.h"
#include "CallerHistory.h"
#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/Async.h"
#include "common/SupportLog.h"
#include "common/Telephone.h"
#include "geo/AddressEntry.h"
#include "geo/RoadAddress.h"
#include "orders/CompletedSearch.h"
#include "platform/AppClock.h"
#include "service/OrderMembers.h"
#include "service/OrderReply.h"
#include "service/OrderService.h"
#include "service/WebPost.h"
#include "widgets/MoneyEdit.h"
#include "widgets/StringGrid.h"
#include "widgets/uifunc.h"

#include <QCoro/QCoroFuture>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopeGuard>
#include <QShortcut>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The board's rows of one order are re-read now and then; the card follows them at most this often.
constexpr int kBoardFollowMs = 250;

// The arguments are taken by value, so the coroutine's frame keeps them through the wait. The
// outcome goes into the three shared holders, which exchange() reads once the queue has run this.
QCoro::Task<> postOnLine(QPointer<PostQueue> select, std::function<void(TWebPost &)> setUp,
                         std::shared_ptr<QByteArray> bytes, std::shared_ptr<QString> why,
                         std::shared_ptr<bool> answered)
{
    // Without a post the holders stay untouched: not answered and no reason, for which exchange()
    // puts in its general text.
    QPointer<TWebPost> post = select ? select->post() : nullptr;
    if (!post)
        co_return;
    setUp(*post);
    QCoro::Task<bool> sent = post->Execute();
    const bool ok = co_await std::move(sent);
    // The post may have been destroyed during the wait; the QPointer is then null and its result
    // must not be read.
    if (!post)
        co_return;
    if (ok) {
        *answered = true;
        *bytes = post->PostResult();
    } else {
        *why = post->lastErrorText();
    }
}

QString memberText(const OrderReply::Row &row, OrderMember member)
{
    return row.text(OrderMembers::name(member));
}

} // namespace

CallerDesk::CallerDesk(const Controls &controls, OrderBoard *board, PostQueue *select, OrderEntry *entry,
                       AddressEntry *address, QObject *parent)
    : QObject(parent), m_c(controls), m_card(controls.card), m_board(board), m_select(select), m_entry(entry),
      m_address(address)
{
    m_forget.setSingleShot(true);
    // Precise, so that the number is gone by the minute said, not a coarse timer's slack later.
    m_forget.setTimerType(Qt::PreciseTimer);
    m_forget.setInterval(kForgetAfter);
    connect(&m_forget, &QTimer::timeout, this, &CallerDesk::clear);

    m_boardChanged.setSingleShot(true);
    m_boardChanged.setInterval(kBoardFollowMs);
    connect(&m_boardChanged, &QTimer::timeout, this, &CallerDesk::refreshInProgress);
    if (StringGrid *grid = board ? board->grid() : nullptr) {
        const auto follow = [this] {
            // A running timer is not restarted, so a steady stream of changes cannot put the
            // refresh off: changes at 0, 100 and 200 ms give one refresh at about 250 ms.
            if (!m_digits.isEmpty() && !m_boardChanged.isActive())
                m_boardChanged.start();
        };
        StringGridModel *model = grid->gridModel();
        connect(model, &QAbstractItemModel::modelReset, this, follow);
        connect(model, &QAbstractItemModel::dataChanged, this, follow);
        connect(model, &QAbstractItemModel::rowsInserted, this, follow);
        connect(model, &QAbstractItemModel::rowsRemoved, this, follow);
    }

    if (m_c.panel.edt_end_tel1)
        m_c.panel.edt_end_tel1->installEventFilter(this);
    if (m_card)
        connect(m_card, &CallerCard::pastOrderActivated, this, [this](int row) {
            Async::start(repeatOrder(row), Async::OnError::Swallow, "CallerDesk::repeat");
        });
    if (m_c.shortcutHost) {
        m_f6 = new QShortcut(QKeySequence(Qt::Key_F6), m_c.shortcutHost);
        m_f6->setContext(Qt::WindowShortcut);
        connect(m_f6, &QShortcut::activated, this, &CallerDesk::useNumber);
        m_f7 = new QShortcut(QKeySequence(Qt::Key_F7), m_c.shortcutHost);
        m_f7->setContext(Qt::WindowShortcut);
        connect(m_f7, &QShortcut::activated, this, &CallerDesk::repeatSelected);
    }
    if (entry) {
        // The call is over for the desk: its number leaves the screen with its order.
        connect(entry, &OrderEntry::orderRegistered, this,
                [this](const OrderKey &, const QString &telephone) { callEnded(telephone); });
        connect(entry, &OrderEntry::panelCleared, this, &CallerDesk::callEnded);
    }
}

// The shared flag goes false first: a coroutine still waiting holds a copy of it and returns on
// waking instead of touching members that are gone.
CallerDesk::~CallerDesk()
{
    *m_alive = false;
    // The shortcuts are children of the host window, not of the desk, and would otherwise outlive
    // it.
    delete m_f6;
    delete m_f7;
}

// Leaving the telephone box looks its number up, and the event goes on to the box. F5 asks for the
// lookup outright and is swallowed, so the box does not handle the key as well.
bool CallerDesk::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_c.panel.edt_end_tel1) {
        if (event->type() == QEvent::FocusOut) {
            telephoneEntered(m_c.panel.edt_end_tel1->text(), false);
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent *>(event)->key() == Qt::Key_F5) {
            telephoneEntered(m_c.panel.edt_end_tel1->text(), true);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void CallerDesk::ring(const RingLine::Ring &ring)
{
    // A repeated ring of the number already on the card passes even while the agent types, since
    // it disturbs no other order. Another number leaves card and panel alone.
    if (typingForCaller() && !sameTelephone(ring.digits, m_digits)) {
        emit statusMessage(
            QStringLiteral("새 전화가 왔습니다. 입력 중인 주문은 그대로 두었습니다 (F4 통화 목록)."));
        return;
    }
    show(ring.digits, Source::Ring);
    // Must follow show(), which clears the card and with it an offer made earlier.
    fillOrOffer(ring.digits, Source::Ring);
}

void CallerDesk::setCallBook(CallBook *book)
{
    m_book = book;
}

void CallerDesk::chooseCaller(const QString &digits)
{
    if (digits.isEmpty())
        return;
    // Choosing the number already on the card does not ask for its history again or restart the
    // forget timer, but it still fills the panel or makes the offer.
    if (digits != m_digits)
        show(digits, Source::Chosen);
    fillOrOffer(digits, Source::Chosen);
}

void CallerDesk::fillOrOffer(const QString &digits, Source source)
{
    QLineEdit *tel = m_c.panel.edt_end_tel1;
    if (!tel)
        return;
    // The number is already in the box, perhaps written differently, so there is nothing to fill
    // or offer.
    if (sameTelephone(tel->text(), digits))
        return;
    if (panelEmpty()) {
        // Setting the text moves no focus, so eventFilter() starts no second lookup of the number.
        tel->setText(telephoneText(digits));
        return;
    }
    // The agent is in the middle of another order: the panel stays as it is.
    if (m_card)
        m_card->setOffer(true);
    emit statusMessage(
        source == Source::Ring
            ? QStringLiteral("새 전화가 왔습니다. 입력 중인 주문은 그대로 두었습니다 (F6 이 번호로 입력).")
            : QStringLiteral("고른 전화의 발신자를 보여 줍니다. 입력 중인 주문은 그대로 두었습니다 (F6 "
                             "이 번호로 입력)."));
}

// Tells whether work for the caller on the card has begun. Unlike panelEmpty(), it does not count
// that caller's own number in the telephone box. With no caller on the card it is false even for a
// filled panel; a ring is then shown, and fillOrOffer() keeps the panel as it is.
bool CallerDesk::typingForCaller() const
{
    if (m_digits.isEmpty())
        return false;
    const OrderEntry::Controls &p = m_c.panel;
    // The number the desk itself wrote into the telephone box is no typing of the agent's.
    if (p.edt_end_tel1 && !p.edt_end_tel1->text().trimmed().isEmpty() &&
        !sameTelephone(p.edt_end_tel1->text(), m_digits))
        return true;
    for (const QLineEdit *edit : {p.edt_end_addr1_1, p.edt_end_addr1_2, p.edt_memo1, p.edt_shop_name1}) {
        if (edit && !edit->text().trimmed().isEmpty())
            return true;
    }
    if (p.edt_amount1 && p.edt_amount1->value() != 0)
        return true;
    // An order being saved or an address being worked on counts as typing, although the boxes may
    // be empty.
    return (m_entry && m_entry->isSaving()) || (m_address && m_address->isBusy());
}

// The lower limit depends on how the text came: F5 uses RingLine::kMinDigits and leaving the box
// uses kTypedDigits. Only F5 explains a refusal, as a message on every focus change would be in
// the way. F5 also repeats the lookup for the number already shown.
void CallerDesk::telephoneEntered(const QString &text, bool byKey)
{
    const QString digits = telephoneDigits(text);
    if (digits.size() < (byKey ? RingLine::kMinDigits : kTypedDigits) ||
        digits.size() > RingLine::kMaxDigits) {
        if (byKey)
            emit statusMessage(QStringLiteral("발신자 정보를 보려면 전화번호를 8자리 이상 입력하세요."));
        return;
    }
    // Leaving the box again with the number already on the card asks nothing new.
    if (!byKey && digits == m_digits)
        return;
    show(digits, Source::Typed);
}

void CallerDesk::show(const QString &digits, Source source)
{
    m_digits = digits;
    // From here on, replies to requests made for the number before are out of date, even when the
    // same digits are shown again.
    ++m_generation;
    m_forget.start();
    if (m_card) {
        m_card->clear();
        const QString time = AppClock::now().toString(QStringLiteral("HH:mm:ss"));
        m_card->setCaller(telephoneText(digits), (source == Source::Ring    ? QStringLiteral("수신 ")
                                                  : source == Source::Typed ? QStringLiteral("조회 ")
                                                                            : QStringLiteral("선택 ")) +
                                                     time);
        // Stands until historyLoop() has an outcome for this number and replaces it.
        m_card->setPastNote(QStringLiteral("지난 주문을 불러오는 중입니다."));
    }
    refreshInProgress();
    // One loop runs at a time. A running one sees the new generation after its present wait and
    // asks for this number next, so a second is not started.
    if (!m_historyRunning)
        Async::start(historyLoop(), Async::OnError::Swallow, "CallerDesk::history");
}

// Stricter than typingForCaller(): any text in the telephone box makes the panel not empty, so a
// number is written by fillOrOffer() only where nothing stands.
bool CallerDesk::panelEmpty() const
{
    const OrderEntry::Controls &p = m_c.panel;
    for (const QLineEdit *edit :
         {p.edt_end_tel1, p.edt_end_addr1_1, p.edt_end_addr1_2, p.edt_memo1, p.edt_shop_name1}) {
        if (edit && !edit->text().trimmed().isEmpty())
            return false;
    }
    if (p.edt_amount1 && p.edt_amount1->value() != 0)
        return false;
    if (m_entry && m_entry->isSaving())
        return false;
    return !(m_address && m_address->isBusy());
}

// Rebuilds the list from the board's present rows without asking the server. Without a caller or a
// board the list is emptied, so orders of the last number do not linger.
void CallerDesk::refreshInProgress()
{
    if (!m_card)
        return;
    StringGrid *board = m_board ? m_board->grid() : nullptr;
    if (m_digits.isEmpty() || !board) {
        m_card->setProgressRows({});
        return;
    }
    using B = OrderBoard;
    using C = CallerCard;
    const StringGridModel *model = board->gridModel();
    std::vector<GridRow> rows;
    for (int row = 1; row < model->gridRowCount(); ++row) {
        // The check for an empty cell comes before the conversion to QString, which saves work on
        // rows without a number. Row 0 is the header and is skipped by the loop.
        const QByteArrayView tel = model->cellUtf8(B::ColCustomerTel, row);
        if (tel.isEmpty() || !sameTelephone(QString::fromUtf8(tel), m_digits))
            continue;
        GridRow line;
        line.reserve(C::ProgColumnCount, 128);
        // Cells are appended by position, so this order must match CallerCard::ProgressColumn from
        // ProgState to ProgArriveFull.
        line.append(model->cellUtf8(B::ColState, row));
        line.append(model->cellUtf8(B::ColShopName, row));
        line.append(model->cellUtf8(B::ColRegTime, row));
        line.append(model->cellUtf8(B::ColArriveTime, row));
        line.append(model->cellUtf8(B::ColPickupTime, row));
        line.append(model->cellUtf8(B::ColMinutes, row));
        line.append(model->cellUtf8(B::ColCompanyId, row));
        line.append(model->cellUtf8(B::ColOrderNo, row));
        line.append(model->cellUtf8(B::ColArriveFull, row));
        rows.push_back(std::move(line));
    }
    m_card->setProgressRows(std::move(rows));
}

// Sends one request and turns its outcome into an Answer; an exception from the queue is swallowed
// and comes out as not answered. After the wait the result is built from the shared holders and
// not from members, since the desk may be gone by then. Callers check m_alive before they go on.
QCoro::Task<CallerDesk::Answer> CallerDesk::exchange(SetUp setUp)
{
    auto bytes = std::make_shared<QByteArray>();
    auto why = std::make_shared<QString>();
    auto answered = std::make_shared<bool>(false);
    QPointer<PostQueue> select = m_select;
    if (!select)
        co_return Answer{false, {}, QStringLiteral("주문 서버에 연결할 수 없습니다")};
    ++m_requests;
    try {
        QCoro::Task<> run = select->run(PostQueue::Scope::Alone, {}, [select, setUp, bytes, why, answered] {
            return postOnLine(select, setUp, bytes, why, answered);
        });
        co_await std::move(run);
    } catch (...) {
        swallowError("CallerDesk::exchange");
    }
    co_return Answer{*answered, *bytes, why->isEmpty() ? QStringLiteral("서버가 응답하지 않습니다") : *why};
}

// Asks for the history of the number on the card until the newest generation has been asked. If 4
// is under way when 5 and then 6 are shown, the reply to 4 is dropped and 6 is asked next; 5 is
// never sent.
QCoro::Task<> CallerDesk::historyLoop()
{
    m_historyRunning = true;
    const std::shared_ptr<bool> alive = m_alive;
    // Runs on every way out, exceptions included; a flag left set would keep show() from starting
    // the loop again. The copy of m_alive guards the member when the desk is gone.
    const auto done = qScopeGuard([this, alive] {
        if (*alive)
            m_historyRunning = false;
    });
    while (*alive && !m_digits.isEmpty() && m_asked != m_generation) {
        const quint64 generation = m_generation;
        m_asked = generation;
        const QString digits = m_digits;
        // The finished-order search as the second page sends it: the whole period, the digits as the word.
        QCoro::Task<Answer> asked = exchange(
            [digits](TWebPost &post) { CompletedList::setUpRequest(post, QString(), QString(), digits); });
        const Answer answer = co_await std::move(asked);
        if (!*alive)
            co_return;
        // The number changed or was cleared during the wait. Back at the top, the loop asks for
        // the new number, or ends when there is none.
        if (generation != m_generation) {
            ++m_dropped;
            continue;
        }
        if (!answer.answered) {
            if (m_card)
                m_card->setPastNote(QStringLiteral("지난 주문을 불러오지 못했습니다: %1").arg(answer.why));
            emit historyShown();
            // No retry: m_asked now equals m_generation, so the loop ends unless another number
            // was shown meanwhile.
            continue;
        }
        // The reply is read on a pool thread to keep the window responsive. The lambda owns copies
        // of the bytes and digits and touches no member of the desk.
        QThreadPool *pool = m_readingPool ? m_readingPool : QThreadPool::globalInstance();
        QFuture<std::shared_ptr<CallerHistory>> reading =
            QtConcurrent::run(pool, [bytes = answer.bytes, digits] {
                return std::make_shared<CallerHistory>(CallerHistory::fromReply(bytes, digits));
            });
        const std::shared_ptr<CallerHistory> history = co_await reading;
        if (!*alive)
            co_return;
        // Checked a second time, as the number can also change while the reply is being read.
        if (generation != m_generation) {
            ++m_dropped;
            continue;
        }
        showHistory(*history);
        emit historyShown();
    }
}

void CallerDesk::showHistory(CallerHistory &history)
{
    if (!m_card)
        return;
    const bool partial = bool(history.past.error);
    const bool any = history.past.succeeded && !history.past.rows.empty();
    // Taken before the rows are moved into the grid below; counting history.past.rows afterwards
    // would not be reliable.
    const int shown = int(history.past.rows.size());
    if (any) {
        try {
            showGridRead(m_card->past()->gridModel(), std::move(history.past));
        } catch (...) {
            // The reason is in the card's line; the support log keeps a trace without the number.
            swallowError("CallerDesk::showHistory");
        }
        m_card->past()->clearSelection();
    }
    // Comes before the test for no rows, so that an unreadable reply is not reported as a caller
    // without past orders.
    if (partial && !any) {
        m_card->setPastNote(QStringLiteral("지난 주문을 읽지 못했습니다: 서버의 응답을 알 수 없습니다."));
        return;
    }
    if (history.refused) {
        m_card->setPastNote(QStringLiteral("지난 주문을 불러오지 못했습니다: 서버가 조회를 거절했습니다."));
        return;
    }
    if (!any) {
        m_card->setPastNote(QStringLiteral("지난 주문이 없습니다."));
        return;
    }
    QString note =
        QStringLiteral("배달완료 %1건 · 배달취소 %2건").arg(history.delivered).arg(history.cancelled);
    // With 12 delivered, 3 cancelled and 10 rows read, 15 is more than 10 and the note adds that
    // the latest 10 are shown.
    if (history.delivered + history.cancelled > shown)
        note += QStringLiteral(" (최근 %1건 표시)").arg(shown);
    if (partial)
        note += QStringLiteral(" · 일부만 읽었습니다");
    m_card->setPastNote(note);
}

// Puts the caller's number into the telephone box over whatever stands there, as the agent asked
// for it by key. While an order is being saved the box is left alone.
void CallerDesk::useNumber()
{
    QLineEdit *tel = m_c.panel.edt_end_tel1;
    if (m_digits.isEmpty() || !tel)
        return;
    if (m_entry && m_entry->isSaving()) {
        emit statusMessage(QStringLiteral("주문을 등록하는 중이라 전화번호를 바꾸지 않았습니다."));
        return;
    }
    tel->setText(telephoneText(m_digits));
    if (m_card)
        m_card->setOffer(false);
    emit statusMessage(QStringLiteral("발신 번호를 고객전화에 넣었습니다."));
}

void CallerDesk::repeatSelected()
{
    if (!m_card)
        return;
    StringGrid *past = m_card->past();
    // Without a selected order, F7 takes the first row, the same fallback the card uses for its
    // timeline.
    int row = past->selectedRow();
    if (row < 1)
        row = 1;
    if (row >= past->rowCount() || past->cell(CallerCard::PastOrderNo, row).isEmpty()) {
        emit statusMessage(QStringLiteral("다시 쓸 지난 주문이 없습니다."));
        return;
    }
    Async::start(repeatOrder(row), Async::OnError::Swallow, "CallerDesk::repeat");
}

// Copies a past order's address into the panel. The parts in the grid serve as a fallback, the
// full record replaces them when it can be read, and the panel is written only after the checks
// that follow the wait.
QCoro::Task<> CallerDesk::repeatOrder(int row)
{
    if (!m_card || m_repeating)
        co_return;
    const auto busy = [this] {
        return (m_entry && m_entry->isSaving()) || (m_address && m_address->isBusy());
    };
    if (busy()) {
        emit statusMessage(
            QStringLiteral("주소 입력이나 주문 등록이 끝난 뒤에 지난 주문을 다시 쓸 수 있습니다."));
        co_return;
    }
    StringGrid *past = m_card->past();
    if (row < 1 || row >= past->rowCount())
        co_return;
    using C = CallerCard;
    // Key and address are copied out of the grid before the wait, during which the grid may be
    // cleared or filled for another caller.
    const OrderKey key{past->cell(C::PastCenterId, row), past->cell(C::PastCompanyId, row),
                       past->cell(C::PastOrderNo, row)};
    QString area = past->cell(C::PastAddr1, row).trimmed();
    QString number = past->cell(C::PastAddr2, row).trimmed();
    QString detail = past->cell(C::PastAddr3, row).trimmed();
    QString roadName, roadNo, memo;
    if (key.N.isEmpty())
        co_return;

    const std::shared_ptr<bool> alive = m_alive;
    const quint64 generation = m_generation;
    // Set before the first wait, so a second F7 or double click returns at once instead of
    // committing two addresses.
    m_repeating = true;
    const auto done = qScopeGuard([this, alive] {
        if (*alive)
            m_repeating = false;
    });
    emit statusMessage(QStringLiteral("지난 주문의 주소를 불러오는 중입니다."));
    // The finished list lacks the other form of the address and the memo: the order's full record has them.
    QCoro::Task<Answer> asked = exchange([key](TWebPost &post) {
        OrderService::setUpCommand(post, QStringLiteral("ordermasterinfo"), OrderService::keyParams(key));
    });
    const Answer answer = co_await std::move(asked);
    if (!*alive)
        co_return;
    bool whole = false;
    if (answer.answered) {
        try {
            const OrderReply reply = OrderReply::read(answer.bytes);
            if (reply.succeeded() && reply.rowCount() > 0) {
                const OrderReply::Row record = reply.row(0);
                const QString a = memberText(record, OrderMember::EndAddr1);
                const QString n = memberText(record, OrderMember::EndAddr2);
                const QString d = memberText(record, OrderMember::EndAddr3);
                const QString o = memberText(record, OrderMember::EndRoadName);
                const QString m = memberText(record, OrderMember::EndRoadNo);
                const QString text = memberText(record, OrderMember::Memo1);
                // The fallback is overwritten only after all six members have been read. If one of
                // the reads throws, the address from the list stays whole and is not mixed with
                // parts of the record.
                area = a;
                number = n;
                detail = d;
                roadName = o;
                roadNo = m;
                memo = text;
                whole = true;
            }
        } catch (...) {
            swallowError("CallerDesk::repeatOrder");
        }
    }
    // The past order belongs to the number shown when the repeat began; written now, its address
    // would land in another caller's order.
    if (generation != m_generation) {
        emit statusMessage(QStringLiteral("다른 전화로 바뀌어 지난 주문을 다시 쓰지 않았습니다."));
        co_return;
    }
    // Asked again, because an address entry or a save can have started during the wait.
    if (busy()) {
        emit statusMessage(
            QStringLiteral("주소 입력이나 주문 등록이 끝난 뒤에 지난 주문을 다시 쓸 수 있습니다."));
        co_return;
    }
    if (area.isEmpty()) {
        emit statusMessage(QStringLiteral("지난 주문에 주소가 없어 다시 쓰지 않았습니다."));
        co_return;
    }
    // commitAddress() can refuse. It comes before the telephone and memo are written, so a refusal
    // leaves those two as they were.
    if (!m_address || !m_address->commitAddress(makeAddressCommit(area, number, detail, roadName, roadNo))) {
        emit statusMessage(QStringLiteral("주소 입력이 끝난 뒤에 지난 주문을 다시 쓸 수 있습니다."));
        co_return;
    }
    const OrderEntry::Controls &p = m_c.panel;
    // Fills an empty box only; a number the agent has typed is kept, even if it differs from the
    // caller's.
    if (p.edt_end_tel1 && p.edt_end_tel1->text().trimmed().isEmpty() && !m_digits.isEmpty())
        p.edt_end_tel1->setText(telephoneText(m_digits));
    bool memoKept = false;
    if (p.edt_memo1 && !memo.isEmpty()) {
        // A memo the agent already typed for this call is theirs; it is not overwritten.
        if (p.edt_memo1->text().trimmed().isEmpty())
            p.edt_memo1->setText(memo);
        else
            memoKept = true;
    }
    QString line =
        whole ? QStringLiteral("지난 주문의 주소를 넣었습니다. 매장선택과 금액을 입력하세요.")
              : QStringLiteral("지난 주문의 정보를 불러오지 못해 주소만 넣었습니다. 매장선택과 금액을 "
                               "입력하세요.");
    if (memoKept)
        line += QStringLiteral(" (입력한 메모는 그대로 두었습니다)");
    emit statusMessage(line);
}

void CallerDesk::callEnded(const QString &telephone)
{
    // A newer caller who rang while that order was on the panel stays on the card.
    if (m_digits.isEmpty() || !sameTelephone(telephone, m_digits))
        return;
    // Clears before the search below, so the card is empty when no other call is ringing.
    clear();
    // One who rang while the agent was typing waits in the call panel; still ringing, it takes the card
    // and is offered (F6), the agent choosing when to start its order.
    if (!m_book)
        return;
    for (const CallBook::Call &call : m_book->calls()) {
        // Passes over calls that are not ringing and those of the number just finished; the first
        // one left, in the order of the call book, takes the card.
        if (call.state != CallBook::State::Ringing || sameTelephone(call.digits, telephone))
            continue;
        show(call.digits, Source::Ring);
        // After show(), which hides the offer. The number is not written into the panel here, even
        // if the panel is empty.
        if (m_card)
            m_card->setOffer(true);
        return;
    }
}

// Raising the generation makes a history request or a repeat still under way drop its result
// instead of putting it on the empty card or into the panel. Both timers stop, since there is no
// number left to forget or follow.
void CallerDesk::clear()
{
    ++m_generation;
    m_digits.clear();
    m_forget.stop();
    m_boardChanged.stop();
    if (m_card)
        m_card->clear();
}
