// The board through reloads that fail or wait, against the real devserver through a path that loses or
// holds them: the rows stay for every guard that reads them and the load is tried again until one fills
// the board; the duplicate question says since when the board may miss changes; and a notice that lacked
// a field loses no refresh of another order in the request line.

#include "../devserver/DevServerTestUtil.h"
#include "RailedWindow.h"
#include "support/DevServer.h"
#include "support/Eventually.h"
#include "support/FaultRelay.h"
#include "support/LoopbackServers.h"
#include "support/QStringPrinter.h"
#include "support/TaskWait.h"

#include "app/GuardRails.h"
#include "board/BoardGuards.h"
#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "board/StaleBoardBand.h"
#include "common/DeployConfig.h"
#include "link/ManagerLink.h"
#include "orders/DuplicateWarning.h"
#include "platform/AppClock.h"
#include "service/WebPost.h"
#include "widgets/StringGrid.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The guard rails' window, where a connection made again reloads the whole board and a notice refreshes
// what it names, as in the main window.
struct KeptBoardDesk : RailedWindow
{
    explicit KeptBoardDesk(ManagerLink *link) : RailedWindow(link)
    {
        QObject::connect(link, &ManagerLink::reconnected, &board,
                         [this] { board.refreshQuietly(OrderKey{}); });
        QObject::connect(link, &ManagerLink::orderNotice, &board, &OrderBoard::refreshQuietly);
    }

    // Column 11 and 12 of every data row, "K/N".
    QStringList rows() const
    {
        QStringList shown;
        for (int row = 1; row < grid.rowCount(); ++row)
            shown << grid.cell(OrderBoard::ColCompanyId, row) + u'/' + grid.cell(OrderBoard::ColOrderNo, row);
        return shown;
    }
};

class BoardKeptTest : public DevServerSuite
{
protected:
    void SetUp() override
    {
        DevServerSuite::SetUp();
        if (HasFatalFailure())
            return;
        boardPath.setTarget(quint16(server().httpPort()));
        DeployConfig config = server().deployConfig();
        config.orderPort = boardPath.port();
        DeployConfig::setCurrent(config);
        managerPath.setTarget(quint16(server().managerPort()));
        port = managerPath.port();
        link.setRetryDelays(50ms, 200ms);
        link.setStableAfter(50ms);
    }
    void TearDown() override
    {
        link.stop();
        DeployConfig::setCurrent(DeployConfig());
    }

    // A new order of the devserver, with a telephone of its own; its "company/order".
    QString registerOrder(const std::string &telephone)
    {
        const Row shop = anyShop(server());
        EXPECT_FALSE(shop.empty());
        if (shop.empty())
            return {};
        const std::string somNo = nextOrderNumber();
        DevServer::Form form = orderForm(shop, somNo);
        setField(form, "param15", telephone);
        const DevServer::Reply reply = server().command("ordermasteradd", form);
        EXPECT_TRUE(reply.succeeded()) << reply.body;
        return QString::fromStdString(shop.at("company_id") + "/" + somNo);
    }

    static OrderDraft draftFor(const QString &telephone)
    {
        OrderDraft draft;
        draft.telephone = telephone;
        draft.address = {QStringLiteral("부산 해운대구 우동"), QStringLiteral("1")};
        draft.detail = QStringLiteral("2층");
        return draft;
    }

    // Takes the link down and brings it back, as a blip in the network does; the reload that follows
    // meets the board's path as the test set it.
    void blipTheLink(StaleBoardBand *band)
    {
        port = refusedPort();
        link.IPPort_Manager()->abort();
        ASSERT_EVENTUALLY(band->isRaised(), 15000);
        port = managerPath.port();
        ASSERT_EVENTUALLY(link.isConnected() || (link.elapsePause(), false), 15000);
    }

    FaultRelay boardPath;
    TcpRelay managerPath;
    quint16 port = 0;
    ManagerLink link{[this] {
        return ManagerSession{QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("G01"),
                              QStringLiteral("demo"),      QStringLiteral("1"),   false};
    }};
};

TEST_F(BoardKeptTest, AReloadWithoutAnAnswerKeepsTheRowsForEveryGuardAndIsTriedAgainUntilOneFills)
{
    KeptBoardDesk desk(&link);
    desk.window.show();
    // Long pauses, ended by the test: what is checked is the schedule, not the clock.
    desk.board.setWholeLoadRetryDelays(10min, 40min);
    StaleBoardBand *band = desk.rails->band();
    const QString mine = registerOrder("010-7100-0001");
    ASSERT_TRUE(finish(launch(desk.board.RefreshOrderBoard({}, {}, {}))));
    const QStringList before = desk.rows();
    ASSERT_TRUE(before.contains(mine)) << before.join(u' ').toStdString();
    link.start();
    ASSERT_EVENTUALLY(link.isConnected(), 15000);
    ASSERT_FALSE(band->isRaised());

    // The link drops and comes back while the order service does not answer: every read is lost.
    boardPath.addRule(FaultRelay::command(QStringLiteral("ordermasterlist")), FaultRelay::Fault::LoseRequest,
                      1000);
    blipTheLink(band);
    ASSERT_EVENTUALLY(desk.board.wholeLoadRetry() == 10min, 30000);
    EXPECT_GT(desk.board.wholeLoadRetryRemaining(), 9min);
    EXPECT_TRUE(band->isVisible());
    EXPECT_TRUE(band->text().startsWith(QStringLiteral("주문 목록을 불러오지 못했습니다.")))
        << band->text().toStdString();

    // The rows are the board's as they were, and every guard reads them.
    EXPECT_EQ(desk.rows(), before);
    const auto same = desk.rails->duplicateWarning()->sameCustomer(draftFor(QStringLiteral("01071000001")));
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(desk.grid.cell(OrderBoard::ColOrderNo, same[0].row), mine.section(u'/', 1));
    const ShopLoads loads = BoardGuards::countShopLoads(*desk.grid.gridModel(), AppClock::now());
    EXPECT_GE(loads.value(mine.section(u'/', 0, 0)).inProgress, 1);

    // A notice without fields is a whole load too: it fails the same way, and the try that waits is not
    // put off by it.
    desk.board.refreshQuietly(OrderKey{});
    ASSERT_EVENTUALLY(!desk.queue.isRunning() && desk.queue.waitingCount() == 0, 30000);
    EXPECT_EQ(desk.rows(), before);
    EXPECT_EQ(desk.board.wholeLoadRetry(), 10min);

    // The try fails as well: the next waits twice as long.
    const int readsBefore = int(boardPath.seen().size());
    desk.board.elapseWholeLoadRetry();
    ASSERT_EVENTUALLY(desk.board.wholeLoadRetry() == 20min, 30000);
    EXPECT_GT(int(boardPath.seen().size()), readsBefore) << "the try went to the service";
    EXPECT_EQ(desk.rows(), before);
    EXPECT_TRUE(band->isVisible());

    // The service answers again: the next try fills the board, the band goes and no try waits.
    boardPath.clearRules();
    const QString later = registerOrder("010-7100-0002");
    desk.board.elapseWholeLoadRetry();
    ASSERT_EVENTUALLY(desk.rows().contains(later), 30000);
    EXPECT_EQ(desk.board.wholeLoadRetry(), 0ms);
    EXPECT_EQ(desk.board.wholeLoadRetryRemaining(), -1ms);
    EXPECT_FALSE(band->isVisible());
    EXPECT_TRUE(desk.rows().contains(mine));
    desk.window.hide();
}

TEST_F(BoardKeptTest, DuplicateQuestionDuringAHeldReloadNamesTheOrdersItSeesAndSaysSinceWhen)
{
    KeptBoardDesk desk(&link);
    desk.window.show();
    desk.board.setWholeLoadRetryDelays(10min, 40min);
    StaleBoardBand *band = desk.rails->band();
    DuplicateWarning *warning = desk.rails->duplicateWarning();
    const QString mine = registerOrder("010-7200-0001");
    ASSERT_TRUE(finish(launch(desk.board.RefreshOrderBoard({}, {}, {}))));
    ASSERT_TRUE(desk.rows().contains(mine));
    link.start();
    ASSERT_EVENTUALLY(link.isConnected(), 15000);

    // The link drops; when it is back, the reload that follows waits in the path.
    boardPath.addRule(FaultRelay::command(QStringLiteral("ordermasterlist")), FaultRelay::Fault::Hold);
    blipTheLink(band);
    ASSERT_EVENTUALLY(boardPath.held() == 1, 15000);
    ASSERT_TRUE(band->isRaised());
    const QString since = QStringLiteral("주문 목록에 %1 이후의 변경이 빠져 있을 수 있습니다.")
                              .arg(band->since().toString(QStringLiteral("HH:mm")));
    EXPECT_TRUE(desk.rows().contains(mine)) << "the board is kept while the reload is on its way";

    // The same customer again: the question names the order it sees and says since when.
    QStringList texts;
    QObject::connect(warning, &DuplicateWarning::questionOpened, warning, [&texts](QMessageBox *box) {
        texts << box->text();
        QTimer::singleShot(
            0, box, [box] { box->findChild<QPushButton *>(QStringLiteral("btn_enter_anyway"))->click(); });
    });
    TaskResult<bool> sameCustomer(warning->confirm(draftFor(QStringLiteral("010-7200-0001"))));
    ASSERT_TRUE(sameCustomer.wait(20s).value_or(false)) << "그래도 입력 lets the order go";
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("같은 전화번호"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(since)) << texts[0].toStdString();

    // A customer the board does not show: on a board that may be stale that proves nothing, so the
    // question comes all the same, and the agent decides.
    TaskResult<bool> otherCustomer(warning->confirm(draftFor(QStringLiteral("010-7200-9999"))));
    ASSERT_TRUE(otherCustomer.wait(20s).value_or(false));
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[1].contains(QStringLiteral("찾지 못했습니다"))) << texts[1].toStdString();
    EXPECT_TRUE(texts[1].contains(since)) << texts[1].toStdString();

    // The reload fills the board and the band goes: a customer the board does not show is not asked about.
    boardPath.release();
    // On a slow machine the held reload may have outlasted its time-out; the try after it fills then.
    ASSERT_EVENTUALLY(!band->isRaised() || (desk.board.elapseWholeLoadRetry(), false), 30000);
    TaskResult<bool> current(warning->confirm(draftFor(QStringLiteral("010-7200-9999"))));
    ASSERT_TRUE(current.wait(20s).value_or(false));
    EXPECT_EQ(texts.size(), 2);
    desk.window.hide();
}

// A manager server on loopback that greets nobody and, once a desk has announced itself, sends it the
// lines it was given in one write.
class OneWriteManager : public QObject
{
public:
    explicit OneWriteManager(QByteArray lines) : m_lines(std::move(lines))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (socket->readAll().contains("CONN") && !m_sent) {
                        m_sent = true;
                        socket->write(m_lines);
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    QByteArray m_lines;
    bool m_sent = false;
};

TEST_F(BoardKeptTest, ANoticeThatLackedAFieldLosesNoRefreshOfAnotherCompanysOrder)
{
    const QString mine = registerOrder("010-7300-0001");
    const QString company = mine.section(u'/', 0, 0);
    const QString orderNo = mine.section(u'/', 1);
    // A change, a notice whose centre is missing (its fields move up: a company-only whole load of
    // "270104013800"), and a change of the order just registered, all in one write.
    OneWriteManager manager(QStringLiteral("MR0002|C1100|S10004|270104010000\n"
                                           "MR0004||S10002|270104013800\n"
                                           "MR0002|C1100|%1|%2\n")
                                .arg(company, orderNo)
                                .toUtf8());
    port = manager.port();
    KeptBoardDesk desk(&link);
    link.start();

    const auto sentFor = [this](const QString &param1, const QString &param2) {
        for (const FaultRelay::Seen &seen : boardPath.seen()) {
            if (seen.request.field(QStringLiteral("key1")) == QLatin1String("ordermasterlist") &&
                seen.request.field(QStringLiteral("param1")) == param1 &&
                seen.request.field(QStringLiteral("param2")) == param2)
                return true;
        }
        return false;
    };
    ASSERT_EVENTUALLY(desk.rows().contains(mine), 30000)
        << "requests seen: " << boardPath.seen().size() << ", line running " << desk.queue.isRunning()
        << ", waiting " << desk.queue.waitingCount();
    EXPECT_TRUE(sentFor(QStringLiteral("S10004"), QStringLiteral("270104010000")));
    EXPECT_TRUE(sentFor(QStringLiteral("270104013800"), QString())) << "the company-only load";
    EXPECT_TRUE(sentFor(company, orderNo));
}

} // namespace
