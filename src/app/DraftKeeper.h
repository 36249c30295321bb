#pragma once

#include <QFuture>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <optional>

#include "DraftFile.h"
#include "orders/OrderEntry.h"

class AddressEntry;
class HeldOrders;
class QBoxLayout;
class QGroupBox;
class QTableView;
class ShopChoice;

// Nothing the agent typed is lost. The order panel is copied into the kept-orders file at most once a
// second after a change (at once when it is emptied), encrypted and written on a worker of its own, so the
// window never waits for the disk. F9 puts the panel on hold in "보류 중인 주문"; Shift+F9 or a double
// click brings a held order back, asking first when the panel holds another, which takes its place.
//
// After the next sign-in a kept panel or held orders bring the question "작성 중이던 주문이 있습니다.
// 되살릴까요?"; nothing is written before it is answered, so a start never overwrites what the last one
// kept. A registration whose outcome may be unknown is written before its post leaves, and the next start
// settles it before anything else is sent, so an order is never registered twice, even across a crash.
class DraftKeeper : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        // Owner of the questions and of the keys.
        QWidget *window = nullptr;
        OrderEntry *entry = nullptr;
        OrderEntry::Controls panel;
        // Whatever writes the hidden labels without touching a box.
        AddressEntry *address = nullptr;
        ShopChoice *shop = nullptr;
        // The held list goes into `layout` right after `beside`.
        QBoxLayout *layout = nullptr;
        QWidget *beside = nullptr;
    };

    static constexpr int kWriteDelayMs = 1000;

    DraftKeeper(const Parts &parts, QObject *parent = nullptr);
    // Every write handed to the worker is finished before the keeper goes.
    ~DraftKeeper() override;
    // The window closes: a change not yet written goes now, while the panel is still there to read.
    void windowClosing();

    // Reads the file and asks the question; from then on the panel is kept.
    QCoro::Task<> restoreAfterSignIn();

    // F9.
    void holdPanel();
    // Shift+F9 and the double click: the held order of `row` back on the panel.
    QCoro::Task<> bringBack(int row);

    HeldOrders *held() const { return m_held; }
    QTableView *heldView() const { return m_view; }
    // The restore or the swap question while it is open, or null.
    QMessageBox *question() const { return m_question; }

    // Seams for tests: whether the panel is kept yet, the pending write's timer, the last write handed to
    // the worker, and a write of the present state now.
    bool isKeeping() const { return m_keeping; }
    const QTimer &writeTimer() const { return m_timer; }
    QFuture<bool> lastWrite() const { return m_lastWrite; }
    int writesStarted() const { return m_writesStarted; }
    void writeNow();

signals:
    void statusMessage(const QString &text);

private:
    // The keys work while the first page, with the panel, is in view.
    bool panelInView() const;
    KeptDrafts current() const;
    // The order entry's attempt whose outcome may be unknown, written before its post leaves.
    QCoro::Task<> keepAttempt(std::optional<OrderEntry::Attempt> attempt);
    void changed();
    QCoro::Task<bool> ask(QString title, QString text, QString yes, QString no);

    Parts m_p;
    HeldOrders *m_held = nullptr;
    QGroupBox *m_box = nullptr;
    QTableView *m_view = nullptr;
    QPointer<QMessageBox> m_question;
    QTimer m_timer;
    QThreadPool m_worker;
    QFuture<bool> m_lastWrite;
    std::optional<KeptDrafts> m_written;
    std::optional<OrderEntry::Attempt> m_attempt;
    QString m_path;
    QString m_password;
    int m_writesStarted = 0;
    bool m_keeping = false;
    bool m_writeFailed = false;
};
