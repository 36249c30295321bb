// The three health indicators and the stale-board band, each through a broken path to the real devserver:
// refused, reset, silent and a refused secure channel, then the path back.

#include "../board/BoardTestSupport.h"
#include "RailedWindow.h"
#include "support/DevServer.h"
#include "support/Eventually.h"
#include "support/FaultRelay.h"
#include "support/LoopbackServers.h"
#include "support/QStringPrinter.h"
#include "support/TaskWait.h"

#include "app/GuardRails.h"
#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "board/StaleBoardBand.h"
#include "common/DeployConfig.h"
#include "geo/XmlFetch.h"
#include "link/ManagerLink.h"
#include "service/OrderService.h"
#include "service/WebPost.h"
#include "widgets/HealthIndicator.h"
#include "widgets/StringGrid.h"

#include <QSignalSpy>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace std::chrono_literals;
using Health = ExchangeWatch::Health;

namespace {

// The cases change the settings, so the fixture's members are public.
class HealthTest : public DevServerSuite
{
public:
    void SetUp() override
    {
        DevServerSuite::SetUp();
        config = server().deployConfig();
    }
    void TearDown() override { DeployConfig::setCurrent(DeployConfig()); }

    // One exchange of the order service's command through the current settings.
    bool post(const QString &command, int timeOutMs = 0)
    {
        DeployConfig::setCurrent(config);
        TWebPost client;
        client.OnError = TWebPost::ignoreErrors;
        OrderService::setUpCommand(client, command, {{1, QString()}});
        if (timeOutMs > 0)
            client.setTimeOut(timeOutMs);
        return awaitResult(client.Execute(), 60s).value_or(false);
    }

    DeployConfig config;
};

struct PathCase
{
    const char *name;
    QString command;
    // Sets the path up and returns the time-out to post with (0: the command's own).
    std::function<int(HealthTest &, FaultRelay &, FaultRelay &)> breakPath;
    Health health;
    const char *failureSays;
};

TEST_F(HealthTest, OrderServiceIndicatorFollowsEveryPostThroughBrokenPathsAndBack)
{
    RailedWindow desk;
    HealthIndicator *indicator = desk.rails->orderServiceIndicator();
    EXPECT_EQ(indicator->accessibleName(), QStringLiteral("주문 서버"));
    EXPECT_EQ(indicator->parentWidget(), &desk.statusBar);

    const PathCase cases[] = {
        {"refused", QStringLiteral("ordermasterlist"),
         [](HealthTest &t, FaultRelay &, FaultRelay &) {
             t.config.orderPort = refusedPort();
             return 0;
         },
         Health::Down, "ordermasterlist"},
        // A read goes again on a fresh connection when its own ends before the answer; every try is lost.
        {"reset", QStringLiteral("ordermasterlist"),
         [](HealthTest &, FaultRelay &plain, FaultRelay &) {
             plain.addRule(FaultRelay::command(QStringLiteral("ordermasterlist")),
                           FaultRelay::Fault::LoseRequest, 5);
             return 0;
         },
         Health::Trouble, "ordermasterlist"},
        {"silent", QStringLiteral("ordermasterlist"),
         [](HealthTest &, FaultRelay &plain, FaultRelay &) {
             plain.addRule(FaultRelay::command(QStringLiteral("ordermasterlist")), FaultRelay::Fault::Hold);
             return 500;
         },
         Health::Trouble, "응답 시간"},
        {"TLS refused", QStringLiteral("companyload"),
         [](HealthTest &t, FaultRelay &, FaultRelay &) {
             t.config.tlsCaFile.clear(); // the devserver's own authority is not trusted
             return 0;
         },
         Health::Down, "companyload"},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.name);
        FaultRelay plain;
        plain.setTarget(quint16(server().httpPort()));
        FaultRelay secure(FaultRelay::Framing::Raw);
        secure.setTarget(quint16(server().httpsPort()));
        config = server().deployConfig();
        config.orderPort = plain.port();
        config.orderTlsPort = secure.port();

        // A good exchange first: the indicator is well and says when.
        EXPECT_TRUE(post(QStringLiteral("ordermasterlist")));
        EXPECT_EQ(indicator->health(), Health::Good);
        EXPECT_EQ(indicator->accessibleDescription(), QStringLiteral("정상"));
        const QDateTime lastGood = indicator->lastGood();
        ASSERT_TRUE(lastGood.isValid());
        EXPECT_TRUE(indicator->toolTipText().contains(lastGood.toString(QStringLiteral("HH:mm:ss"))));
        EXPECT_FALSE(indicator->toolTipText().contains(QStringLiteral("실패")));

        const int timeOut = c.breakPath(*this, plain, secure);
        EXPECT_FALSE(post(c.command, timeOut));
        EXPECT_EQ(indicator->health(), c.health);
        EXPECT_EQ(indicator->accessibleDescription(), HealthIndicator::stateWord(c.health));
        EXPECT_TRUE(indicator->text().contains(HealthIndicator::stateWord(c.health)))
            << indicator->text().toStdString();
        const QString tip = indicator->toolTipText();
        EXPECT_TRUE(tip.contains(QStringLiteral("실패: "))) << tip.toStdString();
        EXPECT_TRUE(tip.contains(QString::fromUtf8(c.failureSays))) << tip.toStdString();
        EXPECT_TRUE(tip.contains(lastGood.toString(QStringLiteral("HH:mm:ss")))) << tip.toStdString();
        plain.release();

        // The path back: the next good exchange makes it well again.
        config = server().deployConfig();
        config.orderPort = plain.port();
        plain.clearRules();
        EXPECT_TRUE(post(QStringLiteral("ordermasterlist")));
        EXPECT_EQ(indicator->health(), Health::Good);
        EXPECT_FALSE(indicator->toolTipText().contains(QStringLiteral("실패")));
    }
}

TEST_F(HealthTest, AddressIndicatorFollowsTheSearchAndTheGeocodingThroughBrokenPathsAndBack)
{
    RailedWindow desk;
    HealthIndicator *indicator = desk.rails->addressIndicator();
    EXPECT_EQ(indicator->accessibleName(), QStringLiteral("주소 서비스"));
    EXPECT_EQ(indicator->health(), Health::Unknown);

    struct AddressCase
    {
        const char *name;
        bool geocoding;
        std::function<void(FaultRelay &)> breakPath;
        bool refused;
        bool untrusted;
        Health health;
        const char *what;
    } cases[] = {
        {"refused", false, [](FaultRelay &) {}, true, false, Health::Down, "주소 검색"},
        // The network layer sends a GET again on a fresh connection once; every try is lost.
        {"reset", false,
         [](FaultRelay &p) { p.addRule(FaultRelay::any(), FaultRelay::Fault::LoseRequest, 5); }, false, false,
         Health::Trouble, "주소 검색"},
        {"silent", false, [](FaultRelay &p) { p.addRule(FaultRelay::any(), FaultRelay::Fault::Hold); }, false,
         false, Health::Trouble, "주소 검색"},
        {"TLS refused", true, [](FaultRelay &) {}, false, true, Health::Down, "좌표 찾기"},
    };
    const auto url = [](bool geocoding, quint16 port) {
        return geocoding
                   ? QUrl(QStringLiteral("https://127.0.0.1:%1/local/geo/addr2coord?apikey=%2&q=x")
                              .arg(port)
                              .arg(QString::fromLatin1(DevServer::kGeocodeKey)))
                   : QUrl(QStringLiteral("http://127.0.0.1:%1/addrlink/addrLinkApi.do?confmKey=%2&keyword=x")
                              .arg(port)
                              .arg(QString::fromLatin1(DevServer::kJusoKey)));
    };
    const DeployConfig trusted = server().deployConfig();
    for (const AddressCase &c : cases) {
        SCOPED_TRACE(c.name);
        const quint16 target = quint16(c.geocoding ? server().httpsPort() : server().httpPort());
        const auto framing = c.geocoding ? FaultRelay::Framing::Raw : FaultRelay::Framing::Http;
        FaultRelay good(framing);
        good.setTarget(target);
        // The broken exchange has a path of its own: a connection kept open from a good exchange would
        // carry it past the fault.
        FaultRelay broken(framing);
        broken.setTarget(target);
        DeployConfig::setCurrent(trusted);
        const auto first = awaitResult(XmlFetch::get(url(c.geocoding, good.port())), 30s);
        ASSERT_TRUE(first.has_value());
        EXPECT_TRUE(first->received()) << first->httpStatus;
        EXPECT_EQ(indicator->health(), Health::Good);

        c.breakPath(broken);
        if (c.untrusted) {
            DeployConfig untrusted = trusted;
            untrusted.tlsCaFile.clear();
            DeployConfig::setCurrent(untrusted);
        }
        const auto failed =
            awaitResult(XmlFetch::get(url(c.geocoding, c.refused ? refusedPort() : broken.port())), 30s);
        ASSERT_TRUE(failed.has_value());
        EXPECT_FALSE(failed->received());
        EXPECT_EQ(indicator->health(), c.health);
        EXPECT_EQ(indicator->accessibleDescription(), HealthIndicator::stateWord(c.health));
        const QString tip = indicator->toolTipText();
        EXPECT_TRUE(tip.contains(QStringLiteral("실패: ") + QString::fromUtf8(c.what))) << tip.toStdString();
        broken.release();

        DeployConfig::setCurrent(trusted);
        const auto back = awaitResult(XmlFetch::get(url(c.geocoding, good.port())), 30s);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(indicator->health(), Health::Good);
        EXPECT_FALSE(indicator->toolTipText().contains(QStringLiteral("실패")));
    }
}

// The board's requests the path saw: the connection each came on and whether it was held.
std::string describeSeen(const FaultRelay &path)
{
    std::string text;
    for (const FaultRelay::Seen &seen : path.seen())
        text += "[" + seen.request.field(QStringLiteral("key1")).toStdString() + " on " +
                std::to_string(seen.connection) + (seen.fault == FaultRelay::Fault::Hold ? ", held] " : "] ");
    return text;
}

// A link to the devserver's manager server through a path the test can silence, or to a refused port.
class LinkHealthTest : public HealthTest
{
protected:
    void SetUp() override
    {
        HealthTest::SetUp();
        managerPath.setTarget(quint16(server().managerPort()));
        port = managerPath.port();
        link.setRetryDelays(50ms, 200ms);
        link.setStableAfter(50ms);
    }
    void TearDown() override
    {
        link.stop();
        HealthTest::TearDown();
    }

    // The board reads the devserver's orders through `path`, which can hold or lose them.
    void boardThrough(FaultRelay &path)
    {
        path.setTarget(quint16(server().httpPort()));
        config.orderPort = path.port();
        DeployConfig::setCurrent(config);
    }

    TcpRelay managerPath;
    quint16 port = 0;
    ManagerLink link{[this] {
        return ManagerSession{QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("G01"),
                              QStringLiteral("demo"),      QStringLiteral("1"),   false};
    }};
};

TEST_F(LinkHealthTest, LinkIndicatorStaysGoodThroughQuietAndFollowsRefusedAndBack)
{
    RailedWindow desk(&link);
    HealthIndicator *indicator = desk.rails->linkIndicator();
    EXPECT_EQ(indicator->accessibleName(), QStringLiteral("실시간 연결"));
    // Every state the indicator showed, in order.
    QList<Health> shown;
    QObject::connect(&link, &ManagerLink::stateChanged, indicator, [&] { shown << indicator->health(); });

    link.start();
    ASSERT_EVENTUALLY(link.isConnected(), 15000);
    EXPECT_EQ(indicator->health(), Health::Good);

    // The path goes silent: a quiet link is not a broken one, and the indicator says nothing of it.
    managerPath.goSilent();
    link.sendShopChosen(QStringLiteral("C0"), QStringLiteral("K0"));
    ASSERT_EVENTUALLY(managerPath.withheldBytes() > 0, 15000);
    EXPECT_EQ(indicator->health(), Health::Good);
    EXPECT_EQ(shown, QList<Health>{Health::Good});
    EXPECT_LT(link.retryRemaining(), 0ms);
    managerPath.comeBack();

    // Refused: nothing listens where the link goes now.
    port = refusedPort();
    link.IPPort_Manager()->abort();
    ASSERT_EVENTUALLY(indicator->health() == Health::Down && !link.isConnected(), 15000);
    EXPECT_EQ(indicator->accessibleDescription(), QStringLiteral("끊김"));

    // Back.
    port = managerPath.port();
    ASSERT_EVENTUALLY(
        (link.isConnected() || (link.elapsePause(), false)) && indicator->health() == Health::Good, 15000);
    EXPECT_FALSE(indicator->toolTipText().contains(QStringLiteral("실패")));
}

TEST_F(LinkHealthTest, AFirstConnectionAfterFailedAttemptsAsksForTheWholeBoard)
{
    // Notices sent while the link could not connect at all never reached this desk either.
    QSignalSpy reconnected(&link, &ManagerLink::reconnected);
    port = refusedPort();
    link.start();
    ASSERT_EVENTUALLY(link.retryPause() >= 0ms, 15000);
    EXPECT_EQ(reconnected.count(), 0);
    port = managerPath.port();
    ASSERT_EVENTUALLY(link.isConnected() || (link.elapsePause(), false), 15000);
    EXPECT_EQ(reconnected.count(), 1);
}

TEST_F(LinkHealthTest, BandStandsWhileTheLinkIsDownAndGoesOnlyAfterTheReloadFilledTheBoard)
{
    // The board reads the devserver's orders through a path that can hold the reload.
    FaultRelay boardPath;
    boardThrough(boardPath);
    RailedWindow desk(&link);
    desk.window.show();
    StaleBoardBand *band = desk.rails->band();
    // As the main window wires it: a connection made again reloads the whole board.
    QObject::connect(&link, &ManagerLink::reconnected, &desk.board,
                     [&desk] { desk.board.refreshQuietly(OrderKey{}); });

    ASSERT_TRUE(finish(launch(desk.board.RefreshOrderBoard({}, {}, {}))));
    ASSERT_FALSE(desk.grid.cell(OrderBoard::ColOrderNo, 1).isEmpty()) << "the devserver has orders";
    link.start();
    ASSERT_EVENTUALLY(link.isConnected(), 15000);
    EXPECT_FALSE(band->isVisible());
    EXPECT_FALSE(band->isRaised());

    // The link goes down: refused from now on.
    port = refusedPort();
    link.IPPort_Manager()->abort();
    ASSERT_EVENTUALLY(band->isVisible(), 15000);
    EXPECT_TRUE(band->isRaised());
    EXPECT_EQ(band->text(), StaleBoardBand::bandText(band->since()));
    EXPECT_TRUE(band->text().startsWith(QStringLiteral("실시간 연결이 끊겼습니다.")));
    EXPECT_EQ(band->accessibleDescription(), band->text());
    // The band sits directly above the board.
    auto *layout = qobject_cast<QVBoxLayout *>(desk.window.layout());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->indexOf(band) + 1, layout->indexOf(&desk.grid));

    // The link comes back, and the reload that follows is held on its way.
    boardPath.addRule(FaultRelay::command(QStringLiteral("ordermasterlist")), FaultRelay::Fault::Hold);
    port = managerPath.port();
    // A pause only ends early while the link waits in it; an attempt at the refused port may be under
    // way at this moment, and the pause after it would outlast the wait.
    const bool held = QTest::qWaitFor(
        [&] { return (link.isConnected() || (link.elapsePause(), false)) && boardPath.held() == 1; }, 15000);
    // When the reload never came: what the board's path saw and where the request line stood.
    ASSERT_TRUE(held) << "connected " << link.isConnected() << ", board requests seen "
                      << boardPath.seen().size() << ", held " << boardPath.held() << ", line running "
                      << desk.queue.isRunning() << ", waiting " << desk.queue.waitingCount()
                      << ", holding a whole load " << desk.queue.isHoldingWholeBoard();
    EXPECT_TRUE(band->isVisible()) << "not before the reload has filled the board";

    boardPath.release();
    ASSERT_EVENTUALLY(!band->isVisible(), 30000);
    EXPECT_FALSE(band->isRaised());
    EXPECT_FALSE(desk.grid.cell(OrderBoard::ColOrderNo, 1).isEmpty());
    desk.window.hide();
}

TEST_F(LinkHealthTest, ALoadThatStartedWhileTheLinkWasDownDoesNotLowerTheBand)
{
    FaultRelay boardPath;
    boardThrough(boardPath);
    RailedWindow desk(&link);
    desk.window.show();
    StaleBoardBand *band = desk.rails->band();
    QObject::connect(&link, &ManagerLink::reconnected, &desk.board,
                     [&desk] { desk.board.refreshQuietly(OrderKey{}); });
    QSignalSpy loadsEnded(&desk.board, &OrderBoard::wholeLoadEnded);
    ASSERT_TRUE(finish(launch(desk.board.RefreshOrderBoard({}, {}, {}))));
    link.start();
    ASSERT_EVENTUALLY(link.isConnected(), 15000);

    port = refusedPort();
    link.IPPort_Manager()->abort();
    ASSERT_EVENTUALLY(band->isVisible(), 15000);

    // A whole load starts while the link is down and is held; so is the one after it.
    boardPath.addRule(FaultRelay::command(QStringLiteral("ordermasterlist")), FaultRelay::Fault::Hold, 2);
    desk.board.refreshQuietly(OrderKey{});
    ASSERT_EVENTUALLY(boardPath.held() == 1, 15000);

    // The link comes back and asks for a load of its own, which waits behind the held one.
    port = managerPath.port();
    ASSERT_EVENTUALLY((link.isConnected() || (link.elapsePause(), false)) && desk.queue.waitingCount() == 1,
                      15000);

    // Only the load from before the reconnection fills the board: notices sent while it was on its way
    // may still be missing.
    const int ended = loadsEnded.count();
    boardPath.release();
    const bool firstEnded =
        QTest::qWaitFor([&] { return loadsEnded.count() == ended + 1 && boardPath.held() == 1; }, 15000);
    ASSERT_TRUE(firstEnded) << "loads ended " << loadsEnded.count() - ended << ", held " << boardPath.held()
                            << ", board requests " << describeSeen(boardPath);
    EXPECT_TRUE(loadsEnded.last().at(0).toBool()) << "the first load filled the board";
    EXPECT_TRUE(band->isVisible());
    EXPECT_TRUE(band->isRaised());

    // The load asked for by the reconnection fills it: now the band goes.
    boardPath.release();
    ASSERT_EVENTUALLY(loadsEnded.count() == ended + 2, 15000);
    EXPECT_FALSE(band->isVisible());
    EXPECT_FALSE(band->isRaised());
    desk.window.hide();
}

TEST_F(LinkHealthTest, BandStandsAfterAFailedWholeLoadUntilOneFillsTheBoard)
{
    FaultRelay boardPath;
    boardThrough(boardPath);
    RailedWindow desk(&link);
    desk.window.show();
    StaleBoardBand *band = desk.rails->band();
    link.start();
    ASSERT_EVENTUALLY(link.isConnected(), 15000);

    // The load goes again on a fresh connection when its own ends before the answer; every try is lost.
    boardPath.addRule(FaultRelay::command(QStringLiteral("ordermasterlist")), FaultRelay::Fault::LoseRequest,
                      5);
    ASSERT_TRUE(finish(launch(desk.board.RefreshOrderBoard({}, {}, {}))));
    boardPath.clearRules();
    EXPECT_TRUE(band->isVisible());
    EXPECT_EQ(band->text(), StaleBoardBand::bandText(band->since(), false));

    // A one-order refresh is no whole load: the band stays.
    ASSERT_TRUE(finish(launch(
        desk.board.RefreshOrderBoard(QStringLiteral("C1"), QStringLiteral("K1"), QStringLiteral("N1")))));
    EXPECT_TRUE(band->isVisible());

    ASSERT_TRUE(finish(launch(desk.board.RefreshOrderBoard({}, {}, {}))));
    // The band's text tells a link that went down from a load that failed.
    EXPECT_FALSE(band->isVisible()) << band->text().toStdString() << " link up: " << link.isConnected()
                                    << ", board filled: "
                                    << !desk.grid.cell(OrderBoard::ColOrderNo, 1).isEmpty();
    desk.window.hide();
}

} // namespace
