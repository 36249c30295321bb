#include "loginu.h"
#include "ui_loginu.h"

#include "LoginSettings.h"
#include "common/Async.h"
#include "common/SupportLog.h"
#include "service/OrderParams.h"
#include "service/OrderReply.h"
#include "service/OrderService.h"
#include "service/WebPost.h"
#include "session/SessionValues.h"
#include "widgets/AlertWindow.h"
#include "widgets/uifunc.h"

#include <QKeyEvent>
#include <QPointer>

Tloginf::Tloginf(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::Tloginf>())
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(400, 300);
    m_ui->edt_manager_pass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    setStyleSheet(QStringLiteral("Tloginf { border: 1px solid rgb(38, 84, 160); background: white; }"));

    WebPost1 = new TWebPost(this);
    // A transport failure opens no box: the window stays open for another try, and its status line says
    // what went wrong (see signIn).
    WebPost1->OnError = TWebPost::ignoreErrors;
    AdvAlert = new AlertWindow(this);

    m_ui->edt_manager_id->installEventFilter(this);
    m_ui->edt_manager_pass->installEventFilter(this);
    connect(m_ui->btn_login, &QPushButton::clicked, this, &Tloginf::btn_loginClick);
    connect(m_ui->btn_cancel, &QPushButton::clicked, this, &Tloginf::btn_cancelClick);
}

Tloginf::~Tloginf() = default;

void Tloginf::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (const QWidget *owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    FormShow();
}

void Tloginf::FormShow()
{
    m_ui->edt_manager_id->clear();
    m_ui->edt_manager_pass->clear();
    m_ui->edt_manager_id->setFocus();
    const QString id = LoginSettings::readAgentId();
    m_ui->edt_manager_id->setText(id);
    if (!id.isEmpty())
        m_ui->edt_manager_pass->setFocus();
}

bool Tloginf::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == m_ui->edt_manager_id) {
                m_ui->edt_manager_pass->setFocus();
                return true;
            }
            if (watched == m_ui->edt_manager_pass) {
                btn_loginClick();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tloginf::btn_cancelClick()
{
    reject();
}

void Tloginf::btn_loginClick()
{
    // A click or an Enter while a request runs starts nothing: the one request keeps WebPost1 to itself.
    if (m_signingIn || WebPost1->isBusy())
        return;
    Async::start(signIn(), Async::OnError::Swallow, "sign-in");
}

QCoro::Task<> Tloginf::signIn()
{
    QPointer<Tloginf> self(this);
    m_signingIn = true;
    m_ui->btn_login->setEnabled(false);
    m_ui->lbl_status->clear();
    const QString id = m_ui->edt_manager_id->text().trimmed();
    const QString password = m_ui->edt_manager_pass->text().trimmed();

    OrderService::setUpCommand(*WebPost1, QStringLiteral("companyload"),
                               OrderParams::signInParams(id, password));
    QCoro::Task<bool> exchange = WebPost1->Execute();
    const bool posted = co_await std::move(exchange);
    if (!self)
        co_return;
    m_signingIn = false;
    m_ui->btn_login->setEnabled(true);
    if (!posted) {
        // Not the identifier or the password: the agent must not retype them in vain.
        m_ui->lbl_status->setText(
            QStringLiteral("주문 서버에 연결할 수 없습니다: %1").arg(WebPost1->lastErrorText()));
        passwordAgain();
        co_return;
    }

    SessionValues &values = session();
    // Everything from reading the reply on may fail without a word; the window closes when the sign-in
    // state was set before the failure.
    try {
        const OrderReply reply = OrderReply::read(WebPost1->PostResult());
        if (!reply.succeeded()) {
            // A refused request key is the desk's clock or deployment, not the agent's typing: the service
            // says so in "returnmsg", and the identifier alert would send the agent the wrong way.
            if (reply.returnMsg().contains(QStringLiteral("요청키")))
                m_ui->lbl_status->setText(reply.returnMsg());
            else
                ShowAlert(AdvAlert, QStringLiteral("상담원 인증"),
                          QStringLiteral("아이디, 비밀번호를 확인하세요."));
        } else {
            const OrderReply::Row row = reply.row(0);
            values.AgentId = id;
            values.SignInState = QStringLiteral("1");
            values.ManagerHost = row.text("tcp_server_ip");
            values.ManagerPort = row.text("tcp_server_port");
            values.CompanyGroup = row.text("company_group");
            values.ManagerType = row.text("manager_type");
            LoginSettings::write(values.AgentId, values.ManagerHost, values.ManagerPort);
        }
    } catch (...) {
        swallowError("sign-in reply");
        if (values.SignInState != QLatin1String("1"))
            m_ui->lbl_status->setText(QStringLiteral("주문 서버의 응답을 읽을 수 없습니다."));
    }
    if (values.SignInState == QLatin1String("1"))
        accept();
    else
        passwordAgain();
}

void Tloginf::passwordAgain()
{
    // The login button was off during the request, which moved the focus on to "취 소". The password is
    // the usual mistake: it waits selected, to be typed over.
    m_ui->edt_manager_pass->setFocus(Qt::OtherFocusReason);
    m_ui->edt_manager_pass->selectAll();
}
