/*
 * Asks the agent before an order is sent when the board already shows recent orders in progress
 * for the same customer. confirm gathers the matches from the board's rows, lets the order through
 * at once if there are none, and otherwise opens a message box and waits for its answer. Only a
 * press of the enter button yields true after a question.
 */
#include "DuplicateWarning.h"

#include "OrderBoard.h"
#include "common/DialogEnd.h"
#include "platform/AppClock.h"
#include "widgets/StringGrid.h"

#include <QMessageBox>
#include <QPushButton>

DuplicateWarning::DuplicateWarning(OrderBoard *board, QWidget *owner, QObject *parent)
    : QObject(parent), m_board(board), m_owner(owner)
{}

std::vector<BoardGuards::SameCustomerOrder> DuplicateWarning::sameCustomer(const OrderDraft &draft) const
{
    // Without a board or grid there is nothing to compare, so confirm finds no match and lets the
    // order pass unasked.
    if (!m_board || !m_board->grid())
        return {};
    // The board joins the road-name address, its number and the detail with blanks; blanks do not count.
    const BoardGuards::NewOrder order{draft.telephone,
                                      draft.address.name + u' ' + draft.address.number + u' ' + draft.detail};
    return BoardGuards::findSameCustomer(*m_board->grid()->gridModel(), order, AppClock::now());
}

QString DuplicateWarning::questionText(const std::vector<BoardGuards::SameCustomerOrder> &orders)
{
    QString text = QStringLiteral("같은 고객의 진행 중인 주문이 1시간 안에 등록되어 있습니다.\n");
    int named = 0;
    for (const auto &order : orders) {
        if (named++ == kNamedOrders)
            break;
        // The last case is reached when the telephone does not match; it relies on each entry
        // having at least one of the two flags set.
        const QString alike = order.sameTelephone && order.sameAddress
                                  ? QStringLiteral("같은 전화번호, 같은 주소")
                              : order.sameTelephone ? QStringLiteral("같은 전화번호")
                                                    : QStringLiteral("같은 주소");
        text += QStringLiteral("\n• %1, 주문시간 %2, %3 (%4)")
                    .arg(order.shop, order.orderTime, order.state, alike);
    }
    // The test also keeps the unsigned subtraction from wrapping. If kNamedOrders were 3, five
    // matches would name three and report 2 more.
    if (orders.size() > size_t(kNamedOrders))
        text += QStringLiteral("\n• 그 밖에 %1건").arg(orders.size() - size_t(kNamedOrders));
    text += QStringLiteral("\n\n그래도 입력하시겠습니까?");
    return text;
}

QCoro::Task<bool> DuplicateWarning::confirm(OrderDraft draft)
{
    // Matches are looked up before the open question is considered, so an order without matches
    // passes even while another one is being asked about.
    const std::vector<BoardGuards::SameCustomerOrder> orders = sameCustomer(draft);
    if (orders.empty())
        co_return true;
    if (m_question)
        co_return false; // one question at a time; a second press waits for the first answer
    // Opened with open() and awaited: the window's thread keeps running while the agent decides.
    QPointer<QMessageBox> box = new QMessageBox(m_owner);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("중복 주문 확인"));
    box->setText(questionText(orders));
    box->setAccessibleName(QStringLiteral("중복 주문 확인"));
    QPushButton *enter = box->addButton(QStringLiteral("그래도 입력"), QMessageBox::AcceptRole);
    enter->setObjectName(QStringLiteral("btn_enter_anyway"));
    QPushButton *cancel = box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btn_duplicate_cancel"));
    // Cancel is both default and escape button, so a hasty Enter or Escape does not send the
    // duplicate.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    m_question = box;
    box->open();
    emit questionOpened(box);
    co_await DialogEnd{box.data()};
    // The box belongs to m_owner and may be destroyed with it during the wait; the pointer is then
    // null and the answer is no.
    const bool send = box && box->clickedButton() == enter;
    if (box)
        box->deleteLater();
    co_return send;
}
