#pragma once

#include <QDateTime>
#include <QDialog>
#include <QMessageBox> // QPointer members need the whole type
#include <QPointer>
#include <QStringList>

#include <QCoro/QCoroTask>

#include "common/OrderKey.h"
#include "service/OrderService.h"

class QLabel;

#include <map>
#include <memory>
#include <optional>

namespace Ui {
class Tordereditf;
}
class AlertWindow;
struct OrderDraft;
class TWebPost;

// The order edit and cancel dialog: loads one order ("ordermasterinfo") when shown, saves a change
// ("ordermasteredit") or cancels the delivery ("ordermastercancel") within the state rules, and tells its
// opener through tag() what happened: 0 closed without change, 1 saved (also when the order could not be
// found), 2 cancelled.
//
// A dialog whose loading stopped halfway keeps what it read on screen and never saves: a save would
// overwrite the stored order with the fields it did not read. It may still cancel once the state was
// read, since a cancel needs only the key and the state. While a request of the dialog runs, "배달입력"
// and "배달취소" are disabled, so two requests never overlap.
//
// Nothing is overwritten blindly and no outcome is guessed:
// - Just before a save the order is read again; when another desk changed it since it was loaded,
//   nothing is sent, the dialog lists what changed, one line per field, and "다시 읽기" brings the
//   other desk's values in while keeping the fields the agent edited.
// - A save or cancel whose answer was lost or unreadable is decided by reading the order again: an order
//   already holding what was sent, or already cancelled, is a success; an order as it was loaded was not
//   changed; anything else is said in one line and the dialog stays open with the agent's changes.
// - A field the agent did not touch is sent exactly as it was loaded; amounts and distances over nine
//   digits are refused instead of wrapping.
// - The service has no version to compare, so another desk's change can still cross a save. After a
//   save the order is read once more, and the fields that are not what this desk sent are named
//   (overlappedFields()) for the opener's status line.
class Tordereditf : public QDialog
{
    Q_OBJECT
public:
    // `ownerAlert` shows the alert of an order that cannot be loaded, which outlives the dialog; without
    // one the dialog's own alert window shows it.
    explicit Tordereditf(QWidget *parent = nullptr, AlertWindow *ownerAlert = nullptr);
    ~Tordereditf() override;

    Ui::Tordereditf *ui() const { return m_ui.get(); }

    int tag() const { return m_tag; }
    // The loaded order's shop name, as shown.
    QString shopName() const;
    void setTag(int tag) { m_tag = tag; }
    // The opening key, written once into lbl_center_id1, lbl_company_id1 and lbl_saleno and read back
    // from them.
    void setOrderKey(const OrderKey &key);
    OrderKey orderKey() const;

    TWebPost *Select_WebPost1 = nullptr;
    TWebPost *Update_WebPost1 = nullptr;
    // Reads the order again around a save or a cancel; its failures are told in the dialog's line, never
    // in an error box.
    TWebPost *Check_WebPost1 = nullptr;
    AlertWindow *AdvAlert = nullptr;

    // Loading, run once when the dialog is first shown.
    QCoro::Task<> FormShow();
    QCoro::Task<> btn_delivery_saveClick();
    QCoro::Task<> btn_delivery_cancelClick();
    void btn_closeClick();
    // Reads the order again: the other desk's values come in, the fields the agent edited stay.
    QCoro::Task<> btn_reloadClick();

    // Another desk changed ("MR0002", cancelled false) or cancelled ("MR0003") this order.
    void orderChangedElsewhere(bool cancelled);

    // The order was read whole; only then may it be saved.
    bool isLoaded() const { return m_loaded; }
    // The state code was read; with the key that is all a cancel needs.
    bool isStateRead() const { return m_stateRead; }
    // A request of the dialog, or the cancel question, is under way.
    bool isBusy() const { return m_busy; }
    // The question before a cancel while it is open.
    QMessageBox *cancelQuestion() const { return m_question.data(); }
    // The order as a save would send it: the fields the agent did not touch as loaded, the others trimmed,
    // the safe number as shown.
    OrderDraft draft() const;
    // The dialog's lines about what did not happen and why.
    QString noticeText() const;
    // After a save: the fields the order read once more holds otherwise than this desk sent them, by
    // their labels; empty when none. `overlapUnknown()`: that reading failed, so nobody can tell.
    QStringList overlappedFields() const { return m_overlapped; }
    bool overlapUnknown() const { return m_overlapUnknown; }

    // The most digits an amount or a distance may have, as on the order panel.
    static const int kMaxNumberDigits;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    class Busy;
    friend class Busy;
    struct Fresh;
    struct Shown;
    struct Posted;

    static void readRecord(const class OrderReply &reply, QStringList &record, bool &stateRead);
    void fill(const QStringList &record, bool keepEdits);
    QCoro::Task<Fresh> readAgain();
    // Sends a change or a cancel. When it surely never reached the service, the dialog's line says so with
    // `notSent`, whose %1 is the reason.
    QCoro::Task<Posted> postChange(QString command, OrderService::Params params, const char *context,
                                   QString notSent);
    QStringList sentRecord(const OrderService::Params &params) const;
    // The steps of a save, in the order btn_delivery_saveClick takes them. Whether the save may start
    // (the alert or the dialog's line says why not).
    bool maySave();
    // The safe number to send with the telephone: the loaded one while the telephone is unchanged.
    QCoro::Task<QString> safeNumberFor(QString telephone);
    // The order read again just before sending: false when the save ends here (the line says why, or an
    // earlier attempt whose answer was lost turns out to have saved the same).
    QCoro::Task<bool> checkBeforeSaving(OrderService::Params params);
    // After the service took the change: what another desk's save crossed, then the dialog closes.
    QCoro::Task<> finishSaved(OrderService::Params params);
    // The answer to the change was lost (`reason`): the order itself says whether it was applied.
    QCoro::Task<> settleLostSave(OrderService::Params params, QString reason);
    void succeed(int tag);
    void showNotice(const QString &text);
    void updateButtons();
    qint64 stateCode() const;
    QString paymentShown() const;
    QString telephoneToSend() const;

    std::unique_ptr<Ui::Tordereditf> m_ui;
    QLabel *m_who = nullptr;
    QPointer<AlertWindow> m_ownerAlert;
    QPointer<QMessageBox> m_question;
    int m_tag = 0;
    bool m_shown = false;
    bool m_loaded = false;
    bool m_stateRead = false;
    bool m_busy = false;
    // A save or a cancel is on its way: the dialog stays until its answer says whether the order changed.
    bool m_changing = false;
    // The order as loaded (or last read again), member by member in the order "ordermasterinfo" is read.
    QStringList m_record;
    // The editable fields as they were filled, to tell the agent's edits from loaded values.
    std::unique_ptr<Shown> m_shownValues;
    // A save whose outcome is not known yet, as the order would read after it.
    std::optional<QStringList> m_pendingSave;
    std::optional<OrderService::Params> m_pendingParams;
    // A cancel whose outcome is not known yet.
    bool m_pendingCancel = false;
    QStringList m_overlapped;
    bool m_overlapUnknown = false;
};
