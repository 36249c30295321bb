#include "OrderEditAction.h"

#include "common/SupportLog.h"

#include <coroutine>
#include <memory>

namespace {

// Resumes its awaiter once the dialog has finished, or once it is gone without finishing (its owner
// closed). The awaiter holds plain pointers only: a trivially destructible awaiter stays clear of the
// compiler that mishandles temporaries with destructors in co_await.
struct DialogEnd
{
    QDialog *dialog;

    bool await_ready() const noexcept { return dialog == nullptr; }
    void await_suspend(std::coroutine_handle<> awaiting) const
    {
        auto resumed = std::make_shared<bool>(false);
        const auto resume = [awaiting, resumed] {
            if (*resumed)
                return;
            *resumed = true;
            awaiting.resume();
        };
        QObject::connect(dialog, &QDialog::finished, dialog, resume, Qt::QueuedConnection);
        QObject::connect(dialog, &QObject::destroyed, dialog, resume);
    }
    void await_resume() const noexcept {}
};

} // namespace

OrderEditAction::OrderEditAction(QWidget *owner, OrderBoard *board, ManagerLink *link,
                                 AlertWindow *ownerAlert, QObject *parent)
    : QObject(parent), m_owner(owner), m_board(board), m_link(link), m_ownerAlert(ownerAlert)
{}

QCoro::Task<> OrderEditAction::run(QString C, QString K, QString N)
{
    if (C.isEmpty() || K.isEmpty() || N.isEmpty() || m_dialog)
        co_return;
    const QPointer<OrderEditAction> self(this);
    // A fresh dialog for each opening, owned by the main window and gone once it has been read.
    QPointer<Tordereditf> dialog = new Tordereditf(m_owner, m_ownerAlert);
    m_dialog = dialog;
    dialog->setOrderKey(C, K, N);
    dialog->setTag(0);
    dialog->open();
    emit dialogOpened(dialog);
    co_await DialogEnd{dialog.data()};
    const int tag = dialog ? dialog->Tag() : 0;
    if (dialog)
        dialog->deleteLater();
    if (!self)
        co_return;

    const char *code = tag == 1 ? "MR0002" : tag == 2 ? "MR0003" : nullptr;
    if (!code)
        co_return;
    try {
        if (m_link)
            m_link->sendOrderNotice(QLatin1String(code), C, K, N);
    } catch (...) {
        SwallowError("OrderEditAction notice");
    }
    if (!m_board)
        co_return;
    try {
        QCoro::Task<> refresh = m_board->RefreshOrderBoard(C, K, N);
        co_await std::move(refresh);
    } catch (...) {
        SwallowError("OrderEditAction refresh");
    }
}
