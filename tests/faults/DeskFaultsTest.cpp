// The signed-in desk against broken paths to the real devserver, and the manager link against a manager
// server that accepts and drops every connection: the board fills and stays whole, the link backs off.

#include "../devserver/DevServerTestUtil.h"
#include "app/SignInDriver.h"
#include "support/Controls.h"
#include "support/DevServer.h"
#include "support/Eventually.h"
#include "support/LoopbackServers.h"
#include "support/QStringPrinter.h"

#include "app/mainu.h"
#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/DeployConfig.h"
#include "common/ErrorReport.h"
#include "link/ManagerLink.h"
#include "platform/AppPaths.h"
#include "platform/ConnectTrigger.h"
#include "platform/MinuteClock.h"
#include "session/SessionValues.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The board rows as "company/order" texts, top to bottom.
QStringList boardRows(const StringGrid *grid)
{
    QStringList rows;
    for (int row = 1; row < grid->rowCount(); ++row)
        rows << grid->cell(OrderBoard::ColCompanyId, row) + u'/' + grid->cell(OrderBoard::ColOrderNo, row);
    return rows;
}

bool boardHasAll(const StringGrid *grid, const QStringList &orders)
{
    const QStringList rows = boardRows(grid);
    return std::all_of(orders.begin(), orders.end(), [&rows](const QString &o) { return rows.contains(o); });
}

// A desk signing in to the real devserver, its board's requests and its manager connection each through
// a path on loopback the test can break. The devserver tells desks the manager path's port.
class BrokenPathDesk : public signin::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.errorText().toStdString();
        m_managerPath.setTarget(quint16(m_server.managerPort()));
        m_boardPath.setTarget(quint16(m_server.httpPort()));
        DeployConfig config = m_server.deployConfig();
        config.codecPassword = QStringLiteral("test-codec");
        config.orderPort = m_boardPath.port();
        DeployConfig::setCurrent(config);
        AppPaths::setProgramDirForTesting(m_dir.path());
    }
    TcpRelay m_managerPath;
    TcpRelay m_boardPath;
    DevServer m_server{{QStringLiteral("--manager-port-for-desks"), QString::number(m_managerPath.port())}};
};

TEST_F(BrokenPathDesk, ResetInTheMiddleOfTheFirstBoardLoadIsTriedAgainUntilTheBoardFills)
{
    m_boardPath.cutNextReplyAfter(40);
    Tmainf *window = signin::startSigningIn(QStringLiteral("demo1234"));
    auto *grid = requireChild<StringGrid>(window, "grid_master_now");
    auto *status = requireChild<QStatusBar>(window, "StatusBar1");

    // The first load is cut 40 bytes into its reply's body: the window says it will try again.
    ASSERT_EVENTUALLY(window->board()->wholeLoadRetry() == OrderBoard::kWholeLoadRetryFirst, 15000);
    EXPECT_EQ(m_boardPath.cuts(), 1);
    EXPECT_TRUE(status->currentMessage().contains(QStringLiteral("다시 시도합니다")))
        << status->currentMessage().toStdString();

    // The next try goes through: the board fills, the retries end and the status line says so.
    ASSERT_EVENTUALLY(!grid->cell(OrderBoard::ColOrderNo, 1).isEmpty(), 30000);
    ASSERT_EVENTUALLY(window->board()->wholeLoadRetry() == std::chrono::milliseconds::zero(), 5000);
    EXPECT_EQ(status->currentMessage(), QStringLiteral("주문 목록을 불러왔습니다."));
    EXPECT_EQ(m_boardPath.cuts(), 1);
    EXPECT_TRUE(m_reported.isEmpty()) << m_reported.join(u'\n').toStdString();
    window->close();
}

TEST_F(BrokenPathDesk, OrdersAddedWhileTheManagerPathIsSilentAllReachTheBoard)
{
    constexpr int kOrders = 3;
    Tmainf *window = signin::startSigningIn(QStringLiteral("demo1234"));
    QSignalSpy reconnected(window->managerLink(), &ManagerLink::reconnected);
    auto *grid = requireChild<StringGrid>(window, "grid_master_now");
    ASSERT_EVENTUALLY(!grid->cell(OrderBoard::ColOrderNo, 1).isEmpty(), 15000);
    ASSERT_EVENTUALLY(window->managerLink()->isConnected(), 15000);
    EXPECT_GE(m_managerPath.connections(), 1) << "the desk goes through the path it was told";
    // Only a whole-board load after a reconnection may bring the new orders: the minute clock's stays out.
    ASSERT_EVENTUALLY(window->VrClock1->isActive(), 5000);
    window->VrClock1->setActive(false);

    // The path goes silent. Another desk of the group adds orders and tells the group of each; the
    // manager server passes every notice on, and none reaches this desk.
    m_managerPath.goSilent();
    ManagerSession other{session().ManagerHost, QString::number(m_server.managerPort()),
                         session().CompanyGroup, QStringLiteral("agent2"), session().ManagerType};
    ManagerLink otherDesk([&other] { return other; });
    otherDesk.start();
    ASSERT_EVENTUALLY(otherDesk.isConnected(), 15000);
    const Row shop = anyShop(m_server);
    ASSERT_FALSE(shop.empty());
    QStringList added;
    qint64 noticeBytes = 0;
    for (int i = 0; i < kOrders; ++i) {
        const std::string somNo = nextOrderNumber();
        const DevServer::Reply reply = m_server.command("ordermasteradd", orderForm(shop, somNo));
        ASSERT_TRUE(reply.succeeded()) << reply.body;
        const QString C = QString::fromStdString(shop.at("center_id"));
        const QString K = QString::fromStdString(shop.at("company_id"));
        const QString N = QString::fromStdString(somNo);
        otherDesk.sendOrderNotice(QStringLiteral("MR0001"), {C, K, N});
        noticeBytes += QStringLiteral("MR0001|%1|%2|%3\n").arg(C, K, N).toUtf8().size();
        added << K + u'/' + N;
    }
    ASSERT_EVENTUALLY(m_managerPath.withheldBytes() >= noticeBytes, 15000);
    // A silent path looks like a quiet group: the desk keeps its connection and waits on nothing.
    EXPECT_TRUE(window->managerLink()->isConnected());
    EXPECT_LT(window->managerLink()->retryRemaining(), 0ms);
    EXPECT_EQ(reconnected.count(), 0);
    const int connectionsWhileSilent = m_managerPath.connections();

    // The keep-alive probes go unanswered and the system ends the connection with an error; the desk
    // connects again once the path is back and reads the whole board.
    m_managerPath.comeBack();
    m_managerPath.breakConnections();
    ASSERT_EVENTUALLY(
        m_managerPath.connections() > connectionsWhileSilent && window->managerLink()->isConnected(), 15000);
    ASSERT_EVENTUALLY(boardHasAll(grid, added), 30000);
    EXPECT_GE(reconnected.count(), 1);
    EXPECT_TRUE(m_reported.isEmpty()) << m_reported.join(u'\n').toStdString();
    otherDesk.stop();
    window->close();
}

// A manager server that accepts every connection and drops it at once, for five minutes of simulated
// time: each pause the link chooses is counted as having passed, then the next attempt starts.
TEST(ManagerServerThatAcceptsAndDrops, AttemptsFallToAFewAMinute)
{
    HangUpServer server;
    const ManagerSession session{QStringLiteral("127.0.0.1"), QString::number(server.port()),
                                 QStringLiteral("G01"), QStringLiteral("demo"), QStringLiteral("1")};
    // The link as the desk has it: pauses from 1 s doubling to 30 s, each spread by 20 %.
    ManagerLink link([&session] { return session; });
    std::chrono::milliseconds now{0};
    std::vector<std::chrono::milliseconds> attempts;
    QObject::connect(link.IPPort_Manager(), &QAbstractSocket::stateChanged, &link,
                     [&](QAbstractSocket::SocketState state) {
                         if (state == QAbstractSocket::ConnectingState)
                             attempts.push_back(now);
                     });
    link.start();
    while (now < 5min) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return link.retryPause() >= 0ms; }, 10000)) << attempts.size();
        // Between attempts the link only waits on its pause: no attempt runs, the worker is off.
        EXPECT_FALSE(link.VrThread1()->enabled());
        EXPECT_LT(link.connectRemaining(), 0ms);
        EXPECT_FALSE(link.isConnected());
        now += link.retryPause();
        link.elapsePause();
    }
    link.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connections() == int(attempts.size()); }, 10000))
        << "every attempt was accepted: " << server.connections() << " of " << attempts.size();

    std::map<int, int> perMinute;
    for (const auto at : attempts)
        ++perMinute[int(at / 1min)];
    EXPECT_GE(perMinute[0], 5) << "the first pauses are short";
    for (int minute = 1; minute < 5; ++minute) {
        EXPECT_GE(perMinute[minute], 1) << "minute " << minute << ": the link keeps trying";
        EXPECT_LE(perMinute[minute], 3) << "minute " << minute;
    }
}

} // namespace
