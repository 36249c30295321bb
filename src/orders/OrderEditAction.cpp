#include "OrderEditAction.h"

#include "common/Async.h"
#include "common/DialogEnd.h"
#include "common/SupportLog.h"
#include "platform/AppClock.h"

OrderEditAction::OrderEditAction(QWidget *owner, OrderBoard *board, ManagerLink *link,
                                 AlertWindow *ownerAlert, QObject *parent)
    : QObject(parent), m_owner(owner), m_board(board), m_link(link), m_ownerAlert(ownerAlert)
{}

void OrderEditAction::open(const OrderKey &key)
{
    Async::start(run(key), Async::OnError::Swallow, "edit action");
}

QCoro::Task<> OrderEditAction::run(OrderKey key)
{
    if (!key.isComplete() || m_dialog)
        co_return;
    const QPointer<OrderEditAction> self(this);
    // A fresh dialog for each opening, owned by the main window and gone once it has been read.
    QPointer<Tordereditf> dialog = new Tordereditf(m_owner, m_ownerAlert);
    m_dialog = dialog;
    dialog->setOrderKey(key);
    dialog->setTag(0);
    // Another desk's change or cancel of this very order while it is open: the dialog says so, and its
    // save checks the order again before it sends.
    if (m_link) {
        Tordereditf *const open = dialog.data();
        connect(m_link, &ManagerLink::orderNoticeCode, open,
                [open, key](const QString &code, const OrderKey &noticed) {
                    if (noticed != key)
                        return;
                    if (code == u"MR0002")
                        open->orderChangedElsewhere(false);
                    else if (code == u"MR0003")
                        open->orderChangedElsewhere(true);
                });
    }
    dialog->open();
    emit dialogOpened(dialog);
    co_await DialogEnd{dialog.data()};
    const int tag = dialog ? dialog->tag() : 0;
    const QString shop = dialog ? dialog->shopName() : QString();
    const QStringList overlapped = dialog ? dialog->overlappedFields() : QStringList();
    const bool overlapUnknown = dialog && dialog->overlapUnknown();
    if (dialog)
        dialog->deleteLater();
    if (!self)
        co_return;

    const char *code = tag == 1 ? "MR0002" : tag == 2 ? "MR0003" : nullptr;
    if (!code)
        co_return;
    // The agent sees the change went through, with the shop and the moment, as after a registration.
    const QString moment = AppClock::now().toString(QStringLiteral("HH:mm:ss"));
    QString line = tag == 1 ? QStringLiteral("주문이 수정되었습니다: %1, %2").arg(shop, moment)
                            : QStringLiteral("배달이 취소되었습니다: %1, %2").arg(shop, moment);
    // One of the two values is gone from the service; the agent learns that the saves crossed.
    if (!overlapped.isEmpty())
        line += QStringLiteral(". 다른 상담원의 변경과 겹쳤습니다: ") + overlapped.join(QStringLiteral(", "));
    else if (overlapUnknown)
        line +=
            QStringLiteral(". 저장 뒤 주문을 다시 읽지 못해 다른 상담원의 변경과 겹쳤는지 알 수 없습니다");
    emit statusMessage(line);
    try {
        if (m_link)
            m_link->sendOrderNotice(QLatin1String(code), key);
    } catch (...) {
        swallowError("OrderEditAction notice");
    }
    if (!m_board)
        co_return;
    try {
        QCoro::Task<> refresh = m_board->RefreshOrderBoard(key);
        co_await std::move(refresh);
    } catch (...) {
        swallowError("OrderEditAction refresh");
    }
}
