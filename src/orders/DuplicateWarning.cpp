/*
 * Asks the agent before an order goes that may already be on the board. confirm() collects the
 * alike orders from the board's grid and the stale moment from the band; with neither it lets the
 * order pass at once, otherwise it opens a message box and returns its answer. The same two
 * findings shape the question's text, and whether orders were found is remembered for the status
 * line shown after a refusal.
 */
#include "DuplicateWarning.h"

#include "SendQuestion.h"
#include "board/OrderBoard.h"
#include "board/StaleBoardBand.h"
#include "platform/AppClock.h"
#include "widgets/StringGrid.h"

#include <QMessageBox>

DuplicateWarning::DuplicateWarning(OrderBoard *board, QWidget *owner, QObject *parent, StaleBoardBand *band)
    : QObject(parent), m_board(board), m_owner(owner), m_band(band)
{}

std::vector<BoardGuards::SameCustomerOrder> DuplicateWarning::sameCustomer(const OrderDraft &draft) const
{
    // Without a board or grid the list is empty, which confirm() takes as nothing alike.
    if (!m_board || !m_board->grid())
        return {};
    // The board joins the road-name address, its number and the detail with blanks; blanks do not count.
    const BoardGuards::NewOrder order{draft.telephone,
                                      draft.address.name + u' ' + draft.address.number + u' ' + draft.detail};
    return BoardGuards::findSameCustomer(*m_board->grid()->gridModel(), order, AppClock::now());
}

QString DuplicateWarning::questionText(const std::vector<BoardGuards::SameCustomerOrder> &orders,
                                       const QDateTime &staleSince)
{
    QString text = orders.empty()
                       ? QStringLiteral("목록에서 같은 고객의 진행 중인 주문을 찾지 못했습니다.\n")
                       : QStringLiteral("같은 고객의 진행 중인 주문이 1시간 안에 등록되어 있습니다.\n");
    int named = 0;
    for (const auto &order : orders) {
        // Stops at the sixth order. With seven alike orders five are named, and the line after the
        // loop counts the other two.
        if (named++ == kNamedOrders)
            break;
        const QString alike = order.sameTelephone && order.sameAddress
                                  ? QStringLiteral("같은 전화번호, 같은 주소")
                              : order.sameTelephone ? QStringLiteral("같은 전화번호")
                                                    : QStringLiteral("같은 주소");
        text += QStringLiteral("\n• %1, 주문시간 %2, %3 (%4)")
                    .arg(order.shop, order.orderTime, order.state, alike);
    }
    if (orders.size() > size_t(kNamedOrders))
        text += QStringLiteral("\n• 그 밖에 %1건").arg(orders.size() - size_t(kNamedOrders));
    if (staleSince.isValid()) {
        text += QStringLiteral("\n\n주문 목록에 %1 이후의 변경이 빠져 있을 수 있습니다.")
                    .arg(staleSince.toString(QStringLiteral("HH:mm")));
    }
    text += QStringLiteral("\n\n그래도 입력하시겠습니까?");
    return text;
}

QString DuplicateWarning::declinedText(bool foundOrders)
{
    return foundOrders
               ? QStringLiteral("주문을 보내지 않았습니다: 같은 고객의 주문이 이미 있어 입력을 멈췄습니다.")
               : QStringLiteral(
                     "주문을 보내지 않았습니다: 주문 목록이 최신이 아닐 수 있어 입력을 멈췄습니다.");
}

QCoro::Task<bool> DuplicateWarning::confirm(OrderDraft draft)
{
    const std::vector<BoardGuards::SameCustomerOrder> orders = sameCustomer(draft);
    // An invalid time stands for a board that is up to date, both here and in questionText.
    const QDateTime staleSince = m_band && m_band->isRaised() ? m_band->since() : QDateTime();
    if (orders.empty() && !staleSince.isValid())
        co_return true;
    // The answer is no while a box is still open. This comes before m_lastFoundOrders is set, so
    // the open question's finding is not overwritten.
    if (m_question)
        co_return false; // one question at a time; a second press waits for the first answer
    // Stored because the status line is asked for later, when the list of orders is gone.
    m_lastFoundOrders = !orders.empty();
    m_question = SendQuestion::open(m_owner, QStringLiteral("중복 주문 확인"),
                                    questionText(orders, staleSince), QStringLiteral("btn_duplicate_cancel"));
    // Emitted before the wait, so a listener gets the box while it is still unanswered.
    emit questionOpened(m_question);
    QCoro::Task<bool> answer = SendQuestion::answer(m_question);
    co_return co_await std::move(answer);
}
