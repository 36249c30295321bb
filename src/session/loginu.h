#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <memory>

namespace Ui {
class Tloginf;
}
class AlertWindow;
class TWebPost;

// The agent sign-in window: sends the identifier and password with "companyload", fills the session
// values on success, writes the settings file and closes. A failed try leaves it open for another.
class Tloginf : public QDialog
{
    Q_OBJECT
public:
    explicit Tloginf(QWidget *parent = nullptr);
    ~Tloginf() override;

    TWebPost *WebPost1 = nullptr;
    AlertWindow *AdvAlert = nullptr;

    void btn_loginClick();
    void btn_cancelClick();
    bool isSigningIn() const { return m_signingIn; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    QCoro::Task<> signIn();
    // After a failed sign-in: the focus back on the password, its text selected.
    void passwordAgain();

    std::unique_ptr<Ui::Tloginf> m_ui;
    bool m_signingIn = false;
};
