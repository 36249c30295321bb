// What the sign-in window tells the agent when the sign-in fails for a reason other than the identifier
// or the password, against the real devserver.

#include "support/Controls.h"
#include "support/DevServer.h"
#include "support/Eventually.h"
#include "support/LoopbackServers.h"

#include "common/DeployConfig.h"
#include "platform/AppPaths.h"
#include "session/SessionValues.h"
#include "session/loginu.h"
#include "widgets/AlertWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Signs in through a real Tloginf window against the running devserver, once per table row, and
// checks what the agent is left with after each failure. A row alters its own copy of the server's
// deploy configuration, which becomes the global current one before the window is built. SetUp
// points the program directory at a temporary folder, and TearDown puts back that directory, the
// configuration and the session, since all three outlive a test.
class SignInFailureTest : public DevServerSuite
{
protected:
    void SetUp() override
    {
        DevServerSuite::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        AppPaths::setProgramDirForTesting(m_dir.path());
    }
    void TearDown() override
    {
        AppPaths::setProgramDirForTesting(QString());
        DeployConfig::setCurrent(DeployConfig());
        session().clear();
    }

    QTemporaryDir m_dir;
};

TEST_F(SignInFailureTest, StatusLineSaysWhatHappenedAndOnlyABadPasswordGetsTheIdentifierAlert)
{
    const struct
    {
        const char *name;
        std::function<void(DeployConfig &)> deploy;
        const char *password;
        QString statusPart; // empty: the line stays empty
        bool identifierAlert;
    } cases[] = {
        {"wrong password", [](DeployConfig &) {}, "wrong", QString(), true},
        // Two days off: within two minutes of midnight the service also takes the neighbouring day's key.
        {"refused request key", [](DeployConfig &c) { c.requestKeyAddend += 2; }, "demo1234",
         QStringLiteral("요청키가 올바르지 않습니다"), false},
        {"service unreachable", [](DeployConfig &c) { c.orderTlsPort = refusedPort(); }, "demo1234",
         QStringLiteral("주문 서버에 연결할 수 없습니다"), false},
    };
    // Every row gets a fresh configuration and a fresh window, so no status text or alert carries
    // over from the row before.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeployConfig config = server().deployConfig();
        config.codecPassword = QStringLiteral("test-codec");
        c.deploy(config);
        DeployConfig::setCurrent(config);
        // A known starting value lets the check after the attempt show that a failed sign-in left
        // the state alone.
        session().SignInState = QStringLiteral("0");

        Tloginf login;
        login.show();
        requireChild<QLineEdit>(&login, "edt_manager_id")->setText(QStringLiteral("demo"));
        login.findChild<QLineEdit *>(QStringLiteral("edt_manager_pass"))
            ->setText(QString::fromUtf8(c.password));
        login.btn_loginClick();
        // The click only begins the sign-in; the status line and alerts are settled once
        // isSigningIn turns false.
        ASSERT_EVENTUALLY(!login.isSigningIn(), 15000);

        const QString status = requireChild<QLabel>(&login, "lbl_status")->text();
        // QString::contains is true for an empty argument, so an expected empty line needs its own
        // check.
        if (c.statusPart.isEmpty())
            EXPECT_TRUE(status.isEmpty()) << status.toStdString();
        else
            EXPECT_TRUE(status.contains(c.statusPart)) << status.toStdString();
        // Comparing with the flag also fails a row where the alert appears but should not.
        EXPECT_EQ(login.AdvAlert->messages().join(QString()).contains(
                      QStringLiteral("아이디, 비밀번호를 확인하세요.")),
                  c.identifierAlert);
        EXPECT_EQ(session().SignInState, QStringLiteral("0"));
        EXPECT_TRUE(login.isVisible()) << "the window stays open for another try";
        login.close();
    }
}

} // namespace
