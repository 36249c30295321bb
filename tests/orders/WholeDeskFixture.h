/*
 * Runs each case between a SetUp that replaces state shared by the whole process, namely the
 * session values, the error sink, the deployment settings and the program folder, and a TearDown
 * that puts it back. The server has to be running before its host and ports are read into the
 * settings. Cases then find a window by its type and a control in it by its name.
 */
#pragma once

// The whole desk against the real devserver: a fresh service, the deployment settings pointing at it,
// a program folder of its own, and every window closed after each case.

#include "Controls.h"
#include "DevServer.h"
#include "Eventually.h"
#include "common/DeployConfig.h"
#include "common/ErrorReport.h"
#include "platform/AppPaths.h"
#include "session/SessionValues.h"

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

class WholeDeskFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session().clear();
        m_previousSink = ErrorReport::setSink([this](const QString &text) { m_reported << text; });
        ASSERT_TRUE(m_server.start()) << m_server.errorText().toStdString();
        DeployConfig config = m_server.deployConfig();
        config.codecPassword = QStringLiteral("test-codec");
        config.safeNumberServer = m_server.host();
        config.safeNumberPort = m_server.httpPort();
        DeployConfig::setCurrent(config);
        // A failed copy ends the setup here, before the program folder is redirected.
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(DESK_AGENT_PATH), m_dir.path() + QStringLiteral("/desk_agent")));
        AppPaths::setProgramDirForTesting(m_dir.path());
    }

    void TearDown() override
    {
        // Windows go first, while the case's settings and sink are still in place, and the wait
        // allows for those that close late.
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        EXPECT_EVENTUALLY(visibleTopLevels() == 0, 5000);
        ErrorReport::setSink(m_previousSink);
        AppPaths::setProgramDirForTesting(QString());
        DeployConfig::setCurrent(DeployConfig());
        session().clear();
    }

    static int visibleTopLevels()
    {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += w->isVisible() ? 1 : 0;
        return n;
    }

    // Hidden windows of the type are passed over; null when none is visible.
    template <typename W> static W *visibleWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<W *>(w); found && found->isVisible())
                return found;
        return nullptr;
    }

    // The default for `where` is evaluated at the call, so a failure names the test's own line.
    template <typename W>
    static W *control(QWidget *window, const char *name,
                      std::source_location where = std::source_location::current())
    {
        return requireChild<W>(window, name, where);
    }

    DevServer m_server;
    QTemporaryDir m_dir;
    QStringList m_reported;
    ErrorReport::Sink m_previousSink;
};
