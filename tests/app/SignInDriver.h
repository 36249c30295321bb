#pragma once

// Driving the desk's start from the main window to a signed-in session, for the tests of the whole
// program (test_app and the fault suite).

#include "app/mainu.h"
#include "session/loginu.h"

#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

namespace signin {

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
    login->findChild<QLineEdit *>(QStringLiteral("edt_manager_id"))->setText(QStringLiteral("demo"));
    login->findChild<QLineEdit *>(QStringLiteral("edt_manager_pass"))->setText(password);
    login->btn_loginClick();
    return window;
}

} // namespace signin
