#pragma once

// Driving the desk's start from the main window to a signed-in session, for the tests of the whole
// program (test_app and the fault suite).

#include "Controls.h"
#include "Eventually.h"

#include "app/mainu.h"
#include "common/DeployConfig.h"
#include "common/ErrorReport.h"
#include "platform/AppPaths.h"
#include "session/SessionValues.h"
#include "session/loginu.h"

#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace signin {

// A test of whole windows: no session before it, the general error reports it raises collected, and
// every window closed after it, with the settings it changed put back.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session().clear();
        m_previousSink = ErrorReport::setSink([this](const QString &text) { m_reported << text; });
    }
    void TearDown() override
    {
        ErrorReport::setSink(m_previousSink);
        AppPaths::setProgramDirForTesting(QString());
        DeployConfig::setCurrent(DeployConfig());
        session().clear();
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        ASSERT_EVENTUALLY(visibleTopLevels() == 0, 5000);
    }
    static int visibleTopLevels()
    {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += w->isVisible() ? 1 : 0;
        return n;
    }

    QTemporaryDir m_dir;
    QStringList m_reported;
    ErrorReport::Sink m_previousSink;
};

// The sign-in window now on screen, or null.
inline Tloginf *loginWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *login = qobject_cast<Tloginf *>(w); login && login->isVisible())
            return login;
    return nullptr;
}

// A main window past its update check whose sign-in window was given "demo" and the password and asked
// to sign in; that window too, or null when it never came. The main window goes when it closes.
inline Tmainf *startSigningIn(const QString &password, Tloginf **signIn = nullptr)
{
    auto *window = new Tmainf;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->WebUpdate1Status(1);
    EXPECT_TRUE(QTest::qWaitFor([] { return loginWindow() != nullptr; }, 15000));
    Tloginf *login = loginWindow();
    if (signIn)
        *signIn = login;
    if (!login)
        return window;
    requireChild<QLineEdit>(login, "edt_manager_id")->setText(QStringLiteral("demo"));
    requireChild<QLineEdit>(login, "edt_manager_pass")->setText(password);
    login->btn_loginClick();
    return window;
}

} // namespace signin
