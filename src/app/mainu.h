#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>

namespace Ui {
class Tmainf;
}
class ConnectTrigger;
class MinuteClock;

// The desk's main window: the order pages, the status bar and the update progress bar, and the
// components the session runs on (the sign-in delay, the manager link's connect worker, the minute clock).
class Tmainf : public QWidget
{
    Q_OBJECT
public:
    explicit Tmainf(QWidget *parent = nullptr);
    ~Tmainf() override;

    // Service keys of the address services, from the deployment settings.
    QString daumMapKey;
    QString jusoApiKey;

    QTimer Timer1;
    ConnectTrigger *VrThread1 = nullptr;
    MinuteClock *VrClock1 = nullptr;

    // Runs the update check the first time the window becomes active.
    void FormActivate();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormCloseQuery();

    std::unique_ptr<Ui::Tmainf> m_ui;
    bool m_activatedOnce = false;
};

// The one main window of the program, for the dialogs that write into it.
Tmainf *mainf();
