// The manager link against desk_devserver's manager server, with the board reading from its order
// service: the greeting puts the desk in its company group, a notice from another desk of the group
// makes the board re-read exactly the order it names, and the centre load lands on the gauge.

#include "support/DevServer.h"

#include "GaugeOnLink.h"
#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/DeployConfig.h"
#include "link/ManagerLink.h"
#include "service/WebPost.h"
#include "widgets/CircularGauge.h"
#include "widgets/StringGrid.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

namespace {

// One desk: its board on the order service and its link to the manager server.
struct Desk
{
    Desk(const DevServer &server, const QString &group, const QString &agent)
    {
        session.ManagerHost = server.host();
        session.ManagerPort = QString::number(server.managerPort());
        session.CompanyGroup = group;
        session.AgentId = agent;
        session.ManagerType = QStringLiteral("1");
        gauge.setRange(0, 60);
        gauge.setAnimationFactor(0);
        link = std::make_unique<ManagerLink>([this] { return session; });
        showLoadOn(link.get(), &gauge);
        QObject::connect(link.get(), &ManagerLink::orderNotice, &board, &OrderBoard::refreshQuietly);
        QObject::connect(link.get(), &ManagerLink::orderNotice, &board, [this](const OrderKey &key) {
            notices << QStringList{key.C, key.K, key.N};
        });
    }

    QStringList rows() const
    {
        QStringList texts;
        for (int row = 1; row < grid.rowCount(); ++row)
            texts << grid.cell(OrderBoard::ColCompanyId, row) + u'/' + grid.cell(OrderBoard::ColOrderNo, row);
        return texts;
    }

    ManagerSession session;
    CircularGauge gauge;
    StringGrid grid;
    TWebPost post;
    PostQueue queue{&post};
    OrderBoard board{&grid, &queue};
    std::unique_ptr<ManagerLink> link;
    QList<QStringList> notices;
};

class LinkDevServerTest : public DevServerSuite
{
protected:
    void SetUp() override
    {
        DevServerSuite::SetUp();
        if (!HasFatalFailure())
            DeployConfig::setCurrent(server.deployConfig());
    }

    // Connects the desk and waits until the server has read its greeting: the server answers a
    // centre-load line only after the lines before it on the same connection.
    static void connectDesk(Desk &desk)
    {
        desk.link->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return desk.link->isConnected(); }, 10000));
        catchUp(desk);
    }

    // Asks for a centre load and waits for the answer, which the server writes after every line it wrote
    // to this desk before reading the question: once it is in, the desk has heard all it was sent so far.
    static void catchUp(Desk &desk)
    {
        QSignalSpy loads(desk.link.get(), &ManagerLink::centreLoad);
        desk.link->sendShopChosen(QStringLiteral("C0"), QStringLiteral("K0"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return loads.size() == 1; }, 10000));
    }

    DevServer &server = DevServerSuite::server();
};

TEST_F(LinkDevServerTest, NoticeFromAnotherDeskRereadsThatOrder)
{
    Desk here(server, QStringLiteral("G1"), QStringLiteral("agent1"));
    Desk there(server, QStringLiteral("G1"), QStringLiteral("agent2"));
    Desk elsewhere(server, QStringLiteral("G2"), QStringLiteral("agent3"));
    connectDesk(here);
    connectDesk(there);
    connectDesk(elsewhere);

    here.board.refreshQuietly(OrderKey{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return here.grid.rowCount() > 3; }, 10000));
    QStringList before = here.rows();

    // The other desk cancels the order of row 2 and tells its group.
    const QString C = here.grid.cell(OrderBoard::ColCenterId, 2);
    const QString K = here.grid.cell(OrderBoard::ColCompanyId, 2);
    const QString N = here.grid.cell(OrderBoard::ColOrderNo, 2);
    const DevServer::Reply cancelled = server.command(
        "ordermastercancel",
        {{"param1", K.toStdString()}, {"param2", N.toStdString()}, {"param3", C.toStdString()}});
    ASSERT_TRUE(cancelled.succeeded()) << cancelled.body;
    there.link->sendOrderNotice(QStringLiteral("MR0003"), {C, K, N});

    ASSERT_TRUE(QTest::qWaitFor([&] { return here.rows().size() == before.size() - 1; }, 10000));
    before.removeAt(1);
    EXPECT_EQ(here.rows(), before);
    EXPECT_EQ(here.notices, (QList<QStringList>{{C, K, N}}));
    // The sender is not told its own notice; another group is not told at all. The server relayed the
    // notice before here heard it, so whatever it sent the others came before their next answer.
    catchUp(there);
    catchUp(elsewhere);
    EXPECT_TRUE(there.notices.isEmpty());
    EXPECT_TRUE(elsewhere.notices.isEmpty());
}

TEST_F(LinkDevServerTest, ChangedOrderNoticeRereadsThatOrderOnly)
{
    Desk here(server, QStringLiteral("G1"), QStringLiteral("agent1"));
    Desk there(server, QStringLiteral("G1"), QStringLiteral("agent2"));
    connectDesk(here);
    connectDesk(there);
    here.board.refreshQuietly(OrderKey{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return here.grid.rowCount() > 3; }, 10000));

    // Marks on two rows that only a re-read of that row can wipe.
    here.grid.setCell(OrderBoard::ColShopName, 1, QStringLiteral("(stale 1)"));
    here.grid.setCell(OrderBoard::ColShopName, 3, QStringLiteral("(stale 3)"));
    const QString C = here.grid.cell(OrderBoard::ColCenterId, 3);
    const QString K = here.grid.cell(OrderBoard::ColCompanyId, 3);
    const QString N = here.grid.cell(OrderBoard::ColOrderNo, 3);
    there.link->sendOrderNotice(QStringLiteral("MR0002"), {C, K, N});

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return here.grid.cell(OrderBoard::ColShopName, 3) != u"(stale 3)"; }, 10000));
    EXPECT_FALSE(here.grid.cell(OrderBoard::ColShopName, 3).isEmpty());
    EXPECT_EQ(here.grid.cell(OrderBoard::ColShopName, 1), QStringLiteral("(stale 1)"));
    EXPECT_EQ(here.grid.cell(OrderBoard::ColCompanyId, 3), K);
    EXPECT_EQ(here.grid.cell(OrderBoard::ColOrderNo, 3), N);
}

TEST_F(LinkDevServerTest, CentreLoadAnswerSetsTheGauge)
{
    Desk here(server, QStringLiteral("G1"), QStringLiteral("agent1"));
    QSignalSpy loads(here.link.get(), &ManagerLink::centreLoad);
    connectDesk(here);
    ASSERT_EQ(loads.size(), 1);
    const qint32 load = loads.at(0).at(0).value<qint32>();
    EXPECT_EQ(here.gauge.digitFormat(), centreLoadFormat(load));
    EXPECT_EQ(here.gauge.position(), std::clamp(load, 0, 60));
}

// A socket option of the link's own connection, as the system holds it; -1 when it cannot be read.
int socketOption(const ManagerLink &link, int level, int name)
{
    int value = -1;
    socklen_t size = sizeof value;
    if (::getsockopt(int(link.IPPort_Manager()->socketDescriptor()), level, name, &value, &size) != 0)
        return -1;
    return value;
}

// A group where nothing happens keeps its connection: the system's keep-alive probes watch it, set on
// the very socket, and nothing of the link's own waits to take it down, however long the quiet lasts.
TEST_F(LinkDevServerTest, AQuietLinkIsKeptAndWatchedByKeepAliveProbes)
{
    Desk here(server, QStringLiteral("G1"), QStringLiteral("agent1"));
    QSignalSpy reconnected(here.link.get(), &ManagerLink::reconnected);
    QSignalSpy states(here.link.get(), &ManagerLink::stateChanged);
    connectDesk(here);
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(states.at(0).at(0).value<ManagerLink::State>(), ManagerLink::State::Connected);

    // A dead peer or a dropped path is found in a minute and a half, with no line of ours.
    EXPECT_EQ(socketOption(*here.link, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(socketOption(*here.link, IPPROTO_TCP, TCP_KEEPIDLE), ManagerLink::kKeepAlive.idleSeconds);
    EXPECT_EQ(socketOption(*here.link, IPPROTO_TCP, TCP_KEEPINTVL), ManagerLink::kKeepAlive.intervalSeconds);
    EXPECT_EQ(socketOption(*here.link, IPPROTO_TCP, TCP_KEEPCNT), ManagerLink::kKeepAlive.probes);
    const auto kept = ManagerLink::kKeepAlive;
    EXPECT_EQ(kept.idleSeconds + kept.probes * kept.intervalSeconds, 90);
    // Windows sends ten probes whatever a program asks.
    EXPECT_EQ(kept.probes, 10);

    // The connection has proved good (a line came); from here on no timer of the link runs, no attempt
    // waits and the worker is off: only the socket's own word can end this connection.
    const QList<QTimer *> timers = here.link->findChildren<QTimer *>();
    for (const QTimer *timer : timers)
        EXPECT_FALSE(timer->isActive()) << timer->interval() << " ms";
    EXPECT_LT(here.link->retryRemaining(), std::chrono::milliseconds::zero());
    EXPECT_LT(here.link->connectRemaining(), std::chrono::milliseconds::zero());
    EXPECT_FALSE(here.link->VrThread1()->enabled());
    EXPECT_TRUE(here.link->isConnected());
    EXPECT_EQ(reconnected.count(), 0);
    EXPECT_EQ(states.size(), 1);
}

} // namespace
