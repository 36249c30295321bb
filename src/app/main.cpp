#include "app/MessageBoxes.h"
#include "app/UpdateLog.h"
#include "app/WebUpdate.h"
#include "app/mainu.h"
#include "common/DeployConfig.h"
#include "common/DeskError.h"
#include "common/SupportLog.h"
#include "geo/jusou.h"
#include "geo/shopu.h"
#include "orders/ordereditu.h"
#include "platform/AppPaths.h"
#include "platform/SingleInstance.h"
#include "service/WebPost.h"
#include "session/SessionValues.h"
#include "session/loginu.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>

#include <algorithm>
#include <cstring>

namespace {

// The dialogs are created once at start, in this order, and never shown: every use creates a fresh
// instance owned by the main window.
void createDialogs(Tmainf *owner)
{
    new Tjusof(owner);
    new Tshopf(owner);
    new Tloginf(owner);
    new Tordereditf(owner);
}

} // namespace

int main(int argc, char **argv)
{
    // A second instance ends at once, without a window; the running one is not touched. The support log
    // beside the program keeps one line, so a start that showed nothing can be explained. The update's
    // restart waits for the copy that started it to close first.
    const bool restarted = std::any_of(argv + 1, argv + argc, [](const char *argument) {
        return std::strcmp(argument, WebUpdate::kRestartArgument) == 0;
    });
    SingleInstanceGuard guard("desk_agent", restarted ? WebUpdate::kRestartWait : std::chrono::seconds(0));
    if (!guard.isFirst()) {
        const QCoreApplication core(argc, argv); // the program's folder, for the log
        SupportLog::write("main",
                          guard.why().empty()
                              ? QStringLiteral("another copy holds the one-copy lock; this start ends")
                              : QString::fromStdString(guard.why()) + QStringLiteral("; this start ends"));
        if (restarted)
            UpdateLog::line(
                QStringLiteral("the restart found the one-copy lock still held after %1 s; it ends")
                    .arg(WebUpdate::kRestartWait.count()));
        return 0;
    }

    QApplication app(argc, argv);
    // The Windows folder carries the desk's own font, so every desk looks as designed whatever the system
    // has; elsewhere the system's fonts serve.
    QString family = QStringLiteral("나눔고딕");
    const QString shipped = QDir(AppPaths::programDir()).filePath(QStringLiteral("fonts/NanumGothic.ttf"));
    if (QFile::exists(shipped)) {
        const QStringList families =
            QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(shipped));
        if (families.isEmpty())
            SupportLog::write("main", QStringLiteral("the font beside the program did not load"));
        else
            family = families.first();
    }
    QFont font(family);
    font.setPixelSize(13);
    QApplication::setFont(font);

    try {
        DeployConfig::setCurrent(
            DeployConfig::load(QDir(AppPaths::programDir()).filePath(DeployConfig::fileName())));
    } catch (const DeskError &e) {
        auto *box = new QMessageBox(QMessageBox::Critical, MessageBoxes::title(), e.text());
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, &app, &QApplication::quit);
        box->open();
        QApplication::exec();
        return 1;
    }

    int rc = 0;
    {
        Tmainf mainWindow;
        MessageBoxes::installErrorReport(&mainWindow);
        TWebPost::setErrorBoxPresenter(
            [&mainWindow](const QString &text, int) { MessageBoxes::showError(&mainWindow, text); });
        // A new version that never reached a sign-in twice gives way to the previous one here.
        if (WebUpdate::startUp(mainWindow.WebUpdate1->programPath(), QCoreApplication::applicationPid()) ==
            WebUpdate::StartOutcome::Restored)
            return 0;
        createDialogs(&mainWindow);
        mainWindow.show();
        rc = QApplication::exec();
    }
    session().clear();
    return rc;
}
