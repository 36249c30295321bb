#pragma once

#include <QDialog>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <memory>

namespace Ui {
class Tordereditf;
}
class AlertWindow;
class TWebPost;

// The order edit and cancel dialog: loads one order ("ordermasterinfo") when shown, saves a change
// ("ordermasteredit") or cancels the delivery ("ordermastercancel") within the state rules, and tells its
// opener through Tag what happened: 0 closed without change, 1 saved (also when the order could not be
// found), 2 cancelled.
//
// A dialog whose loading stopped halfway keeps what it read on screen but never saves or cancels: a save
// would overwrite the stored order with the fields it did not read. While a request of the dialog runs,
// "배달입력" and "배달취소" are disabled, so two requests never overlap.
class Tordereditf : public QDialog
{
    Q_OBJECT
public:
    // `ownerAlert` shows the alert of an order that cannot be loaded, which outlives the dialog; without
    // one the dialog's own alert window shows it.
    explicit Tordereditf(QWidget *parent = nullptr, AlertWindow *ownerAlert = nullptr);
    ~Tordereditf() override;

    Ui::Tordereditf *ui() const { return m_ui.get(); }

    int Tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // The opening key: lbl_center_id1, lbl_company_id1 and lbl_saleno.
    void setOrderKey(const QString &centerId, const QString &companyId, const QString &orderNo);

    TWebPost *Select_WebPost1 = nullptr;
    TWebPost *Update_WebPost1 = nullptr;
    AlertWindow *AdvAlert = nullptr;

    // Loading, run once when the dialog is first shown.
    QCoro::Task<> FormShow();
    QCoro::Task<> btn_delivery_saveClick();
    QCoro::Task<> btn_delivery_cancelClick();
    void btn_closeClick();

    // The order was read whole; only then may it be saved or cancelled.
    bool isLoaded() const { return m_loaded; }
    // A request of the dialog is under way.
    bool isBusy() const { return m_busy; }
    // The dialog's one line about what did not happen and why.
    QString noticeText() const;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    class Busy;
    friend class Busy;

    void fill(const class OrderReply &reply);
    void showNotice(const QString &text);
    void updateButtons();
    qint64 stateCode() const;

    std::unique_ptr<Ui::Tordereditf> m_ui;
    QPointer<AlertWindow> m_ownerAlert;
    int m_tag = 0;
    bool m_shown = false;
    bool m_loaded = false;
    bool m_busy = false;
    // A save or a cancel is on its way: the dialog stays until its answer says whether the order changed.
    bool m_changing = false;
};
