#include "mainu.h"
#include "ui_mainu.h"

#include "SessionValues.h"
#include "common/DeployConfig.h"
#include "common/func.h"
#include "platform/AppPaths.h"
#include "platform/ConnectTrigger.h"
#include "platform/MinuteClock.h"

#include <QCloseEvent>
#include <QDir>
#include <QPointer>
#include <QScreen>

namespace {
QPointer<Tmainf> g_mainf;

// The fixed name of the program file whose version the caption shows; a copy under another name
// shows an empty version.
QString programFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("desk_agent.exe");
#else
    return QStringLiteral("desk_agent");
#endif
}
} // namespace

Tmainf *mainf()
{
    return g_mainf.data();
}

Tmainf::Tmainf(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::Tmainf>())
{
    g_mainf = this;
    m_ui->setupUi(this);
    Timer1.setParent(this);
    Timer1.setInterval(1000);
    Timer1.setSingleShot(false);
    VrThread1 = new ConnectTrigger(this);
    VrClock1 = new MinuteClock(this);
    FormCreate();
}

Tmainf::~Tmainf() = default;

void Tmainf::FormCreate()
{
    // Every step of the window's creation is allowed to fail without stopping the program; the steps
    // after a failure are skipped.
    try {
        Session().SignInState = QStringLiteral("0");
        VrThread1->setEnabled(false);
        daumMapKey = DeployConfig::current().daumMapKey;
        jusoApiKey = DeployConfig::current().jusoApiKey;
        const QString version = FileVersionText(QDir(AppPaths::programDir()).filePath(programFileName()));
        setWindowTitle(windowTitle() + QStringLiteral(" (Ver:") + version + QStringLiteral(")"));
    } catch (...) {
    }
    setFixedSize(1264, 729);
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void Tmainf::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void Tmainf::FormShow()
{
    m_ui->pager->setCurrentWidget(m_ui->page1);
}

void Tmainf::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void Tmainf::FormActivate()
{
    // Only the first activation counts: returning from the program's own dialogs starts nothing.
    if (m_activatedOnce)
        return;
    m_activatedOnce = true;
}

void Tmainf::closeEvent(QCloseEvent *event)
{
    FormCloseQuery();
    event->accept();
}

void Tmainf::FormCloseQuery()
{
    Session().AppClosing = true;
    VrThread1->setEnabled(false);
}
