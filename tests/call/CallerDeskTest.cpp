// The caller on the line on the main window against the real desk_devserver: rings from the devserver's
// own "ring" and from a bridge on loopback, the card's two tables against what the service holds, the
// panel and the focus left to the agent, the typed number, a failing service, a newer call replacing the
// one being looked up, a past order repeated with the same fields the address window writes, and a ring
// during another caller's registration.

#include "../devserver/DevServerTestUtil.h"
#include "Controls.h"
#include "DevServer.h"
#include "Eventually.h"
#include "FaultRelay.h"
#include "LoopbackServers.h"
#include "app/SignInDriver.h"

#include "app/mainu.h"
#include "board/OrderBoard.h"
#include "call/CallBook.h"
#include "call/CallPanel.h"
#include "call/CallSource.h"
#include "call/CallerCard.h"
#include "call/CallerDesk.h"
#include "call/CallerHistory.h"
#include "common/Telephone.h"
#include "geo/AddressEntry.h"
#include "geo/jusou.h"
#include "geo/shopu.h"
#include "orders/OrderEntry.h"
#include "platform/AppClock.h"
#include "widgets/MoneyEdit.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QStatusBar>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

template <typename W>
W *control(QWidget *window, const char *name, std::source_location where = std::source_location::current())
{
    return requireChild<W>(window, name, where);
}

class CallerDeskTest : public signin::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.errorText().toStdString();
        m_boardPath.setTarget(quint16(m_server.httpPort()));
        DeployConfig config = m_server.deployConfig();
        config.codecPassword = QStringLiteral("test-codec");
        config.safeNumberServer = m_server.host();
        config.safeNumberPort = m_server.httpPort();
        // The board, the search and the card's requests go through a path the test can break.
        config.orderPort = m_boardPath.port();
        config.callPort = freePort();
        DeployConfig::setCurrent(config);
        AppPaths::setProgramDirForTesting(m_dir.path());
    }

    // A signed-in desk with its board filled, active so that the focus moves as on a desk.
    Tmainf *signedInDesk()
    {
        Tmainf *window = signin::startSigningIn(QStringLiteral("demo1234"));
        EXPECT_EVENTUALLY(session().SignInState == u"1", 15000);
        auto *grid = control<StringGrid>(window, "grid_master_now");
        EXPECT_EVENTUALLY(!grid->cell(OrderBoard::ColOrderNo, 1).isEmpty(), 15000);
        window->activateWindow();
        EXPECT_EVENTUALLY(QApplication::activeWindow() == window, 5000);
        return window;
    }

    // One line from a bridge on loopback to the desk's call port.
    void ringLine(const QByteArray &line)
    {
        QTcpSocket bridge;
        bridge.connectToHost(QHostAddress::LocalHost, quint16(DeployConfig::current().callPort));
        ASSERT_TRUE(bridge.waitForConnected(5000)) << bridge.errorString().toStdString();
        bridge.write(line);
        ASSERT_TRUE(bridge.waitForBytesWritten(5000));
        bridge.disconnectFromHost();
    }

    // `desk_devserver ring --port N [number]`, as the demo's "./desk ring" runs it; its output line.
    QString ringWithDevserver(const QStringList &number = {})
    {
        QProcess ring;
        ring.start(QStringLiteral(DESK_DEVSERVER_PATH),
                   QStringList{QStringLiteral("ring"), QStringLiteral("--port"),
                               QString::number(DeployConfig::current().callPort)} +
                       number);
        EXPECT_EVENTUALLY(ring.state() == QProcess::NotRunning, 15000);
        EXPECT_EQ(ring.exitCode(), 0) << ring.readAllStandardError().toStdString();
        return QString::fromUtf8(ring.readAllStandardOutput()).trimmed();
    }

    // The service's finished orders of a number, as the search answers them for its digits.
    std::vector<std::map<std::string, std::string>> finishedOrdersOf(const QString &digits)
    {
        const DevServer::Reply reply = m_server.command(
            "completelist", {{"param11", ""}, {"param12", ""}, {"param13", digits.toStdString()}});
        std::vector<std::map<std::string, std::string>> rows;
        for (const auto &row : reply.rows) {
            if (sameTelephone(QString::fromStdString(row.at("end_tel")), digits))
                rows.push_back(row);
        }
        return rows;
    }

    static QString note(Tmainf *window)
    {
        return required(window->findChild<CallerCard *>(), "the caller card")->pastNote();
    }

    TcpRelay m_boardPath;
    DevServer m_server;
};

TEST_F(CallerDeskTest, ARingOnAnEmptyPanelFillsTheTelephoneAndShowsTheCallersPastOrders)
{
    Tmainf *window = signedInDesk();
    auto *card = window->findChild<CallerCard *>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->accessibleName(), QStringLiteral("발신자 정보"));
    ASSERT_NE(window->callSource(), nullptr);
    EXPECT_TRUE(window->callSource()->isListening());
    StringGrid *past = card->past();
    const QStringList headers{u"주문시간"_qs, u"매장명"_qs, u"배달주소"_qs, u"결제금액"_qs, u"구분"_qs};
    for (int col = 0; col < headers.size(); ++col)
        EXPECT_EQ(past->cell(col, 0), headers[col]);

    // The devserver rings as a demo customer who has ordered before.
    const QString said = ringWithDevserver();
    ASSERT_TRUE(said.startsWith(u"rang RING|")) << said.toStdString();
    const QString digits = telephoneDigits(said.mid(10));
    ASSERT_EVENTUALLY(window->callerDesk()->digits() == digits, 10000);
    ASSERT_EVENTUALLY(!window->callerDesk()->isLoadingHistory(), 20000);

    EXPECT_EQ(card->numberText(), telephoneText(digits));
    EXPECT_TRUE(card->whenText().startsWith(u"수신 ")) << card->whenText().toStdString();
    EXPECT_EQ(control<QLineEdit>(window, "edt_end_tel1")->text(), telephoneText(digits));
    EXPECT_FALSE(card->isOffering());

    // The newest orders of this number, as the service holds them, with the counts below.
    std::vector<std::map<std::string, std::string>> expected = finishedOrdersOf(digits);
    ASSERT_GE(expected.size(), 2u) << "the demo customer has a history";
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto &a, const auto &b) { return a.at("regdate") > b.at("regdate"); });
    const int shown = std::min<int>(int(expected.size()), CallerHistory::kShown);
    ASSERT_EQ(past->rowCount(), shown + 1);
    int delivered = 0;
    for (const auto &row : expected)
        delivered += row.at("state2") == "1" ? 1 : 0;
    for (int i = 0; i < shown; ++i) {
        const auto &row = expected[std::size_t(i)];
        EXPECT_EQ(past->cell(CallerCard::PastRegdateFull, i + 1).toStdString(), row.at("regdate")) << i;
        EXPECT_EQ(past->cell(CallerCard::PastRegdate, i + 1).toStdString(), row.at("regdate").substr(5, 11))
            << i;
        EXPECT_EQ(past->cell(CallerCard::PastShop, i + 1).toStdString(), row.at("company_name")) << i;
        EXPECT_EQ(past->cell(CallerCard::PastAmount, i + 1).toStdString(), row.at("amount")) << i;
        EXPECT_EQ(past->cell(CallerCard::PastKind, i + 1),
                  row.at("state2") == "1" ? QStringLiteral("배달완료") : QStringLiteral("배달취소"))
            << i;
        EXPECT_TRUE(past->cell(CallerCard::PastAddress, i + 1)
                        .startsWith(QString::fromStdString(row.at("end_addr1"))));
    }
    EXPECT_TRUE(note(window).startsWith(
        QStringLiteral("배달완료 %1건 · 배달취소 %2건").arg(delivered).arg(int(expected.size()) - delivered)))
        << note(window).toStdString();
    // Nobody of the history has an order in progress.
    EXPECT_EQ(card->inProgress()->rowCount(), 2);
    EXPECT_TRUE(card->inProgress()->cell(CallerCard::ProgOrderNo, 1).isEmpty());

    // The number stays on the screen for ten minutes at most; the card never takes the focus.
    EXPECT_GT(window->callerDesk()->forgetRemainingMs(), 0);
    EXPECT_LE(window->callerDesk()->forgetRemainingMs(),
              int(std::chrono::milliseconds(CallerDesk::kForgetAfter).count()));
    EXPECT_EQ(card->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(past->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(card->inProgress()->focusPolicy(), Qt::NoFocus);
    window->close();
}

TEST_F(CallerDeskTest, ACallerWithAnOrderInProgressAndNoHistorySeesTheBoardRow)
{
    Tmainf *window = signedInDesk();
    auto *grid = control<StringGrid>(window, "grid_master_now");
    const QString tel = grid->cell(OrderBoard::ColCustomerTel, 1);
    const QString digits = telephoneDigits(tel);
    ASSERT_GE(digits.size(), 9);
    ASSERT_TRUE(finishedOrdersOf(digits).empty()) << "the seed's orders in progress have no history";
    int ofThisNumber = 0;
    for (int row = 1; row < grid->rowCount(); ++row)
        ofThisNumber += sameTelephone(grid->cell(OrderBoard::ColCustomerTel, row), digits) ? 1 : 0;

    // The bridge writes the number its own way, with an extension.
    ringLine("RING|" + tel.toUtf8().replace('-', ' ') + "|204\n");
    auto *card = window->findChild<CallerCard *>();
    ASSERT_EVENTUALLY(window->callerDesk()->digits() == digits, 10000);
    ASSERT_EVENTUALLY(!window->callerDesk()->isLoadingHistory(), 20000);
    EXPECT_EQ(note(window), QStringLiteral("지난 주문이 없습니다."));
    EXPECT_EQ(card->past()->rowCount(), 2);

    StringGrid *progress = card->inProgress();
    ASSERT_EQ(progress->rowCount(), ofThisNumber + 1);
    EXPECT_EQ(progress->cell(CallerCard::ProgState, 1), grid->cell(OrderBoard::ColState, 1));
    EXPECT_EQ(progress->cell(CallerCard::ProgShop, 1), grid->cell(OrderBoard::ColShopName, 1));
    EXPECT_EQ(progress->cell(CallerCard::ProgArrive, 1), grid->cell(OrderBoard::ColArriveTime, 1));
    EXPECT_EQ(progress->cell(CallerCard::ProgMinutes, 1), grid->cell(OrderBoard::ColMinutes, 1));
    EXPECT_EQ(progress->cell(CallerCard::ProgOrderNo, 1), grid->cell(OrderBoard::ColOrderNo, 1));
    window->close();
}

TEST_F(CallerDeskTest, AnAgentTypingInTheMemoKeepsTypingThereWhenACallRings)
{
    Tmainf *window = signedInDesk();
    auto *memo = control<QLineEdit>(window, "edt_memo1");
    auto *tel = control<QLineEdit>(window, "edt_end_tel1");
    memo->setFocus();
    ASSERT_EVENTUALLY(QApplication::focusWidget() == memo, 5000);
    QTest::keyClicks(memo, QStringLiteral("leave it"));

    ringLine("RING|010-3141-5926\n");
    ASSERT_EVENTUALLY(window->callerDesk()->digits() == u"01031415926", 10000);
    QTest::keyClicks(memo, QStringLiteral(" at the door"));
    EXPECT_EQ(QApplication::focusWidget(), memo);
    EXPECT_EQ(memo->text(), QStringLiteral("leave it at the door"));
    // The panel holds another order: the telephone box stays as it was and the card offers the number.
    EXPECT_TRUE(tel->text().isEmpty());
    auto *card = window->findChild<CallerCard *>();
    EXPECT_TRUE(card->isOffering());
    ASSERT_EVENTUALLY(!window->callerDesk()->isLoadingHistory(), 20000);
    EXPECT_EQ(QApplication::focusWidget(), memo);

    QTest::keyClick(memo, Qt::Key_F6);
    EXPECT_EQ(tel->text(), QStringLiteral("010-3141-5926"));
    EXPECT_FALSE(card->isOffering());
    EXPECT_EQ(QApplication::focusWidget(), memo);
    EXPECT_EQ(memo->text(), QStringLiteral("leave it at the door"));
    window->close();
}

TEST_F(CallerDeskTest, ARingNeverReplacesTheCallerTheAgentIsTypingFor)
{
    Tmainf *window = signedInDesk();
    auto *memo = control<QLineEdit>(window, "edt_memo1");
    auto *tel = control<QLineEdit>(window, "edt_end_tel1");
    auto *card = window->findChild<CallerCard *>();
    CallPanel *panel = window->callPanel();
    memo->setFocus();
    ASSERT_EVENTUALLY(QApplication::focusWidget() == memo, 5000);
    ringLine("RING|010-3141-0001\n");
    ASSERT_EVENTUALLY(window->callerDesk()->digits() == u"01031410001", 10000);
    EXPECT_EQ(tel->text(), u"010-3141-0001");
    // A second ring with nothing typed yet but the desk's own number still takes the card.
    ringLine("RING|010-3141-0002\n");
    ASSERT_EVENTUALLY(window->callerDesk()->digits() == u"01031410002", 10000);
    ASSERT_EVENTUALLY(!window->callerDesk()->isLoadingHistory(), 20000);
    memo->insert(QStringLiteral("문 앞"));

    ringLine("RING|010-3141-0003\n");
    ASSERT_EVENTUALLY(panel->book()->rowCount() == 3, 10000);
    EXPECT_EQ(panel->book()->index(0, CallBook::ColNumber).data().toString(), u"010-3141-0003");
    EXPECT_EQ(window->callerDesk()->digits(), u"01031410002");
    EXPECT_EQ(card->numberText(), u"010-3141-0002");
    EXPECT_EQ(tel->text(), u"010-3141-0001");
    EXPECT_EQ(QApplication::focusWidget(), memo);

    // The agent takes the new caller from the panel by its key, and goes back to the memo.
    QTest::keyClick(memo, CallPanel::kFocusKey);
    ASSERT_EQ(QApplication::focusWidget(), panel->view());
    QTest::keyClick(panel->view(), Qt::Key_Return);
    EXPECT_EQ(window->callerDesk()->digits(), u"01031410003");
    EXPECT_EQ(card->numberText(), u"010-3141-0003");
    EXPECT_TRUE(card->isOffering());
    QTest::keyClick(panel->view(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), memo);
    EXPECT_EQ(memo->text(), u"문 앞");
    ASSERT_EVENTUALLY(!window->callerDesk()->isLoadingHistory(), 20000);
    memo->clear();
    tel->clear();
    window->close();
}

TEST_F(CallerDeskTest, TheTypedNumberOpensTheCardOnF5OrWhenTheBoxIsLeft)
{
    Tmainf *window = signedInDesk();
    auto *tel = control<QLineEdit>(window, "edt_end_tel1");
    auto *memo = control<QLineEdit>(window, "edt_memo1");
    CallerDesk *desk = window->callerDesk();
    struct Case
    {
        const char *name;
        QString typed;
        bool byF5;
        QString opens; // the digits the card shows after it, empty: it stays closed
    };
    const std::vector<Case> cases = {
        {"eight digits, left", u"0212-3456"_qs, false, {}},
        {"nine digits, left", u"02-123-4567"_qs, false, u"021234567"_qs},
        {"eleven digits, left", u"010 2718 2818"_qs, false, u"01027182818"_qs},
        {"seven digits, F5", u"123-4567"_qs, true, {}},
        {"eight digits, F5", u"1588-1234"_qs, true, u"15881234"_qs},
    };
    for (const Case &c : cases) {
        desk->clear();
        tel->setFocus();
        ASSERT_EVENTUALLY(QApplication::focusWidget() == tel, 5000) << c.name;
        tel->setText(c.typed);
        if (c.byF5)
            QTest::keyClick(tel, Qt::Key_F5);
        else
            memo->setFocus();
        EXPECT_EQ(desk->digits(), c.opens) << c.name;
        if (!c.opens.isEmpty()) {
            EXPECT_EQ(required(window->findChild<CallerCard *>(), "the caller card")->numberText(),
                      telephoneText(c.opens))
                << c.name;
            ASSERT_EVENTUALLY(!desk->isLoadingHistory(), 20000) << c.name;
        }
        // F5 stays in the box; leaving it moves the focus on.
        EXPECT_EQ(QApplication::focusWidget(), c.byF5 ? static_cast<QWidget *>(tel) : memo) << c.name;
    }
    tel->clear();
    window->close();
}

TEST_F(CallerDeskTest, ANewerCallReplacesTheOneBeingLookedUp)
{
    Tmainf *window = signedInDesk();
    CallerDesk *desk = window->callerDesk();
    const int before = desk->historyRequests();
    // Two calls back to back: the first one's search is on its way when the second rings.
    desk->ring({u"01055556666"_qs, {}});
    ASSERT_TRUE(desk->isLoadingHistory());
    // A customer of the demo's history, so that the answer shown is a list.
    const QString second = u"01012340077"_qs;
    desk->ring({second, {}});
    ASSERT_EVENTUALLY(!desk->isLoadingHistory(), 20000);
    EXPECT_EQ(desk->droppedAnswers(), 1);
    EXPECT_EQ(desk->historyRequests() - before, 2);
    EXPECT_EQ(desk->digits(), second);
    EXPECT_EQ(required(window->findChild<CallerCard *>(), "the caller card")->numberText(),
              QStringLiteral("010-1234-0077"));
    const auto expected = finishedOrdersOf(second);
    EXPECT_EQ(required(window->findChild<CallerCard *>(), "the caller card")->past()->rowCount(),
              std::max<int>(2, std::min<int>(int(expected.size()), CallerHistory::kShown) + 1));
    window->close();
}

TEST_F(CallerDeskTest, TheCardHoldsTheCallersOwnNumberOnlyNotNumbersThatContainItsDigits)
{
    // A customer of the demo's history, and finished orders of numbers that hold all of its digits.
    const QString digits = u"01012340077"_qs;
    const Row shop = anyShop(m_server);
    ASSERT_FALSE(shop.empty());
    const struct
    {
        const char *telephone;
        bool theCallers;
    } stored[] = {
        {"010-1234-00778", false},
        {"9010-1234-0077", false},
        {"010 1234 0077", true},
    };
    std::set<std::string> others;
    for (const auto &s : stored) {
        const std::string N = nextOrderNumber();
        DevServer::Form form = orderForm(shop, N);
        setField(form, "param15", s.telephone);
        ASSERT_TRUE(m_server.command("ordermasteradd", form).succeeded()) << s.telephone;
        ASSERT_TRUE(m_server.command("ordermastercancel", orderKeyForm(shop, N)).succeeded()) << s.telephone;
        if (!s.theCallers)
            others.insert(N);
    }
    // The service's search by the digits finds the other numbers too.
    std::set<std::string> found;
    for (const auto &row :
         m_server
             .command("completelist", {{"param11", ""}, {"param12", ""}, {"param13", digits.toStdString()}})
             .rows)
        found.insert(row.at("som_no"));
    for (const std::string &N : others)
        ASSERT_TRUE(found.count(N)) << N;
    const auto expected = finishedOrdersOf(digits);

    Tmainf *window = signedInDesk();
    CallerDesk *desk = window->callerDesk();
    desk->ring({digits, {}});
    ASSERT_EVENTUALLY(!desk->isLoadingHistory(), 20000);
    CallerCard *card = required(window->findChild<CallerCard *>(), "the caller card");
    ASSERT_EQ(card->past()->rowCount(), std::min<int>(int(expected.size()), CallerHistory::kShown) + 1);
    for (int row = 1; row < card->past()->rowCount(); ++row)
        EXPECT_FALSE(others.count(card->past()->cell(CallerCard::PastOrderNo, row).toStdString())) << row;
    int delivered = 0;
    for (const auto &row : expected)
        delivered += row.at("state2") == "1" ? 1 : 0;
    EXPECT_TRUE(note(window).startsWith(
        QStringLiteral("배달완료 %1건 · 배달취소 %2건").arg(delivered).arg(int(expected.size()) - delivered)))
        << note(window).toStdString();
    window->close();
}

// The caller card's searches go through a path that can hold them.
class CallerHistoryHeldTest : public CallerDeskTest
{
protected:
    void SetUp() override
    {
        CallerDeskTest::SetUp();
        if (HasFatalFailure())
            return;
        m_searchPath.setTarget(m_boardPath.port());
        DeployConfig config = DeployConfig::current();
        config.orderPort = m_searchPath.port();
        DeployConfig::setCurrent(config);
    }

    int searchesSeen() const
    {
        int n = 0;
        for (const FaultRelay::Seen &seen : m_searchPath.seen())
            n += seen.request.field(QStringLiteral("key1")) == u"completelist" ? 1 : 0;
        return n;
    }

    // The order numbers on the card's past orders.
    static QStringList pastOrders(CallerCard *card)
    {
        QStringList numbers;
        for (int row = 1; row < card->past()->rowCount(); ++row) {
            const QString N = card->past()->cell(CallerCard::PastOrderNo, row);
            if (!N.isEmpty())
                numbers << N;
        }
        return numbers;
    }

    FaultRelay m_searchPath;
};

// A pool of one thread that the test keeps busy until it lets go, so that work handed to it waits.
class HeldPool
{
public:
    HeldPool()
    {
        m_pool.setMaxThreadCount(1);
        m_pool.start([this] { m_go.acquire(); });
    }
    ~HeldPool()
    {
        letGo();
        m_pool.waitForDone();
    }
    HeldPool(const HeldPool &) = delete;
    HeldPool &operator=(const HeldPool &) = delete;
    QThreadPool *pool() { return &m_pool; }
    void letGo()
    {
        if (!m_gone)
            m_go.release();
        m_gone = true;
    }

private:
    QThreadPool m_pool;
    QSemaphore m_go;
    bool m_gone = false;
};

TEST_F(CallerHistoryHeldTest, AnAnswerForTheCallBeforeNeverReachesTheNewCallersCard)
{
    // A caller with past orders, then one without: the first one's rows on the second one's card would
    // show another customer's addresses.
    const QString first = u"01012340077"_qs;
    const QString second = u"01055556666"_qs;
    ASSERT_FALSE(finishedOrdersOf(first).empty());
    ASSERT_TRUE(finishedOrdersOf(second).empty());
    Tmainf *window = signedInDesk();
    CallerDesk *desk = window->callerDesk();
    CallerCard *card = required(window->findChild<CallerCard *>(), "the caller card");
    PostQueue *line = required(window->selectQueue(), "the board's request line");

    const struct
    {
        const char *name;
        // The second call rings while the first one's answer is read rather than on its way.
        bool whileReading;
    } cases[] = {
        {"the second call rings while the first one's search is on its way", false},
        {"the second call rings while the first one's answer is read", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        desk->clear();
        const int dropped = desk->droppedAnswers();
        const int searches = searchesSeen();
        // The first call's search and the second's are held in turn.
        m_searchPath.addRule(FaultRelay::command(QStringLiteral("completelist")), FaultRelay::Fault::Hold, 2);
        desk->ring({first, {}});
        ASSERT_EVENTUALLY(m_searchPath.held() == 1, 10000);
        if (c.whileReading) {
            HeldPool reading;
            desk->setReadingPool(reading.pool());
            m_searchPath.release();
            // The answer has come back once the line is free; its reading waits for the pool.
            ASSERT_EVENTUALLY(!line->isRunning(), 10000);
            desk->ring({second, {}});
            reading.letGo();
            ASSERT_EVENTUALLY(m_searchPath.held() == 1, 15000);
            desk->setReadingPool(nullptr);
        } else {
            desk->ring({second, {}});
            m_searchPath.release();
        }
        // The second call's search is asked for only once the first one's answer is done with.
        ASSERT_EVENTUALLY(m_searchPath.held() == 1 && searchesSeen() == searches + 2, 15000);
        EXPECT_EQ(card->numberText(), telephoneText(second));
        EXPECT_EQ(pastOrders(card), QStringList());
        EXPECT_EQ(desk->droppedAnswers() - dropped, 1);
        m_searchPath.release();
        ASSERT_EVENTUALLY(!desk->isLoadingHistory(), 15000);
        EXPECT_EQ(pastOrders(card), QStringList());
        EXPECT_EQ(note(window), QStringLiteral("지난 주문이 없습니다."));
    }
    window->close();
}

TEST_F(CallerDeskTest, AFailingServiceIsSaidInsideTheCard)
{
    Tmainf *window = signedInDesk();
    auto *memo = control<QLineEdit>(window, "edt_memo1");
    m_boardPath.goSilent();
    ringLine("RING|010-4242-4242\n");
    ASSERT_EVENTUALLY(window->callerDesk()->isLoadingHistory(), 10000);
    // The window goes on meanwhile.
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("still typing"));
    EXPECT_EQ(memo->text(), QStringLiteral("still typing"));
    ASSERT_EVENTUALLY(!window->callerDesk()->isLoadingHistory(), 30000);
    EXPECT_TRUE(note(window).startsWith(QStringLiteral("지난 주문을 불러오지 못했습니다: ")))
        << note(window).toStdString();
    EXPECT_EQ(required(window->findChild<CallerCard *>(), "the caller card")->past()->rowCount(), 2);
    m_boardPath.comeBack();
    window->close();
}

TEST_F(CallerDeskTest, F7RepeatsAPastOrderWithTheFieldsTheAddressWindowWrites)
{
    Tmainf *window = signedInDesk();
    auto *tel = control<QLineEdit>(window, "edt_end_tel1");
    auto *memo = control<QLineEdit>(window, "edt_memo1");
    auto *card = window->findChild<CallerCard *>();
    CallerDesk *desk = window->callerDesk();

    // The call comes in on an empty panel; the agent takes the address from the address window.
    ringLine("RING|010-2468-1357\n");
    ASSERT_EVENTUALLY(tel->text() == u"010-2468-1357", 10000);
    control<QPushButton>(window, "btn_juso1")->click();
    Tjusof *juso = nullptr;
    ASSERT_EVENTUALLY((juso = window->findChild<Tjusof *>()) && juso->isVisible(), 5000);
    control<QComboBox>(juso, "cbx_sido")->setCurrentText(QStringLiteral("서울특별시"));
    control<QLineEdit>(juso, "edt_keyword")->setText(QStringLiteral("테헤란로"));
    control<QPushButton>(juso, "btn_search")->click();
    StringGrid *matches = control<StringGrid>(juso, "grid_juso");
    ASSERT_EVENTUALLY(!juso->isSearching() && matches->rowCount() > 2, 90000);
    juso->grid_jusoDblClickCell(0, 1);
    ASSERT_EVENTUALLY(!window->addressEntry()->isBusy(), 30000);
    QStringList written;
    const std::vector<const char *> fields = {"edt_end_addr1_1", "edt_end_addr1_2"};
    const std::vector<const char *> labels = {"lbl_end_addr1_split", "lbl_end_road1_split",
                                              "lbl_end_xy_latlng1"};
    for (const char *name : fields)
        written << control<QLineEdit>(window, name)->text();
    for (const char *name : labels)
        written << control<QLabel>(window, name)->text();
    ASSERT_FALSE(written[4].startsWith(u"0|")) << "the address has coordinates";

    control<QPushButton>(window, "btn_shop1")->click();
    Tshopf *shops = nullptr;
    ASSERT_EVENTUALLY((shops = window->findChild<Tshopf *>()) && shops->isVisible() && !shops->isLoading() &&
                          !shops->grid_shop()->cell(Tshopf::ColName, 1).isEmpty(),
                      15000);
    requireChild<QPushButton>(shops, "btn_save")->click();
    ASSERT_EVENTUALLY(window->findChild<Tshopf *>() == nullptr, 5000);
    control<QRadioButton>(window, "rdo_time_60")->click();
    control<MoneyEdit>(window, "edt_amount1")->setValue(21000);
    memo->setText(QStringLiteral("경비실에 맡겨주세요"));
    control<QPushButton>(window, "btn_save1")->click();
    ASSERT_EVENTUALLY(tel->text().isEmpty(), 15000);
    ASSERT_EQ(window->orderEntry()->lastOutcome(), OrderEntry::Outcome::Registered);
    // The order is registered: the caller's number leaves the screen with it.
    EXPECT_TRUE(desk->digits().isEmpty());
    EXPECT_EQ(card->numberText(), u"-");
    EXPECT_LT(desk->forgetRemainingMs(), 0);

    // The shop cancels it, so that it becomes a past order of the number.
    auto *grid = control<StringGrid>(window, "grid_master_now");
    const int row = window->board()->findOrderRow(
        {QString(), grid->cell(OrderBoard::ColCompanyId, 1), grid->cell(OrderBoard::ColOrderNo, 1)});
    ASSERT_EQ(grid->cell(OrderBoard::ColCustomerTel, row), u"010-2468-1357");
    const DevServer::Reply cancelled = m_server.command(
        "ordermastercancel", {{"param1", grid->cell(OrderBoard::ColCompanyId, row).toStdString()},
                              {"param2", grid->cell(OrderBoard::ColOrderNo, row).toStdString()},
                              {"param3", grid->cell(OrderBoard::ColCenterId, row).toStdString()}});
    ASSERT_TRUE(cancelled.succeeded()) << cancelled.body;

    // The same customer calls again; the agent types the number and presses F5, then F7.
    window->activateWindow();
    ASSERT_EVENTUALLY(QApplication::activeWindow() == window, 5000)
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
    tel->setFocus();
    ASSERT_EVENTUALLY(QApplication::focusWidget() == tel, 5000);
    tel->setText(QStringLiteral("01024681357"));
    QTest::keyClick(tel, Qt::Key_F5);
    ASSERT_EVENTUALLY(!desk->isLoadingHistory() && card->past()->rowCount() == 2 &&
                          !card->past()->cell(CallerCard::PastOrderNo, 1).isEmpty(),
                      20000);
    EXPECT_EQ(card->past()->cell(CallerCard::PastKind, 1), QStringLiteral("배달취소"));
    QTest::keyClick(tel, Qt::Key_F7);
    ASSERT_EVENTUALLY(!desk->isRepeating() && !window->addressEntry()->isBusy() &&
                          !control<QLabel>(window, "lbl_end_xy_latlng1")->text().isEmpty(),
                      30000);
    QStringList repeated;
    for (const char *name : fields)
        repeated << control<QLineEdit>(window, name)->text();
    for (const char *name : labels)
        repeated << control<QLabel>(window, name)->text();
    EXPECT_EQ(repeated, written);
    EXPECT_EQ(memo->text(), QStringLiteral("경비실에 맡겨주세요"));
    // The shop, the amount and the sending stay the agent's.
    EXPECT_TRUE(control<QLineEdit>(window, "edt_shop_name1")->text().isEmpty());
    EXPECT_EQ(control<MoneyEdit>(window, "edt_amount1")->value(), 0);
    EXPECT_EQ(tel->text(), QStringLiteral("01024681357"));

    // "입력취소" empties the panel and the card with it.
    control<QPushButton>(window, "btn_cancel1")->click();
    EXPECT_TRUE(desk->digits().isEmpty());
    EXPECT_EQ(card->past()->rowCount(), 2);
    EXPECT_TRUE(card->past()->cell(CallerCard::PastOrderNo, 1).isEmpty());
    window->close();
}

// A ring while the order of another caller is being registered: when that registration ends, for the
// order just sent or for a kept earlier attempt found registered, the newer caller stays on the card.
TEST_F(CallerDeskTest, ARingDuringAnotherCallersRegistrationStaysOnTheCard)
{
    // The order service behind a path that can hold a request while the second call rings.
    FaultRelay orders;
    orders.setTarget(m_boardPath.port());
    DeployConfig config = DeployConfig::current();
    config.orderPort = orders.port();
    DeployConfig::setCurrent(config);
    Tmainf *window = signedInDesk();
    CallerDesk *desk = window->callerDesk();
    OrderEntry *entry = window->orderEntry();
    auto *card = window->findChild<CallerCard *>();
    auto *tel = control<QLineEdit>(window, "edt_end_tel1");
    auto *grid = control<StringGrid>(window, "grid_master_now");
    const QString C = grid->cell(OrderBoard::ColCenterId, 1);
    const QString K = grid->cell(OrderBoard::ColCompanyId, 1);

    const struct
    {
        const char *name;
        bool keptAttempt; // the first press's request arrives late, and the second press finds it
    } cases[] = {
        {"the order just sent is registered", false},
        {"a kept earlier attempt is found registered", true},
    };
    int index = 0;
    QString lastSent;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++index;
        // The order number is the moment of the press: each case's orders get numbers of their own.
        if (!lastSent.isEmpty()) {
            ASSERT_EVENTUALLY(AppClock::now().toString(QStringLiteral("yyMMddHHmmss")) != lastSent, 5000);
        }
        const QString first = QStringLiteral("010-6100-%1").arg(index, 4, 10, QChar(u'0'));
        const QString second = QStringLiteral("010-6200-%1").arg(index, 4, 10, QChar(u'0'));
        // The first caller rings on the empty panel, and the agent takes the order.
        ringLine("RING|" + first.toUtf8() + "\n");
        ASSERT_EVENTUALLY(tel->text() == first, 10000);
        control<QLabel>(window, "lbl_center_id1")->setText(C);
        control<QLabel>(window, "lbl_company_id1")->setText(K);
        // An address of its own for each order: the same one again would ask the duplicate question.
        const QString number = QString::number(820 + index);
        control<QLineEdit>(window, "edt_end_addr1_1")
            ->setText(QStringLiteral("서울 강남구 역삼동 ") + number);
        control<QLabel>(window, "lbl_end_addr1_split")
            ->setText(QStringLiteral("서울 강남구 역삼동|") + number);
        control<QLabel>(window, "lbl_end_xy_latlng1")
            ->setText(QStringLiteral("37.4979|127.0276|314300.5|544500.25"));
        control<QRadioButton>(window, "rdo_time_60")->click();
        control<MoneyEdit>(window, "edt_amount1")->setValue(15000);
        if (c.keptAttempt) {
            orders.addRule(FaultRelay::command(QStringLiteral("ordermasteradd")),
                           FaultRelay::Fault::LateRequest);
            control<QPushButton>(window, "btn_save1")->click();
            ASSERT_EVENTUALLY(!entry->isSaving(), 20000);
            ASSERT_TRUE(entry->hasPendingAttempt());
            const int answered = orders.lateAnswered();
            orders.release();
            ASSERT_EVENTUALLY(orders.lateAnswered() == answered + 1, 10000);
            // The next press looks for the kept attempt first; that look waits in the path.
            QString N;
            for (const FaultRelay::Seen &seen : orders.seen()) {
                if (seen.request.field(QStringLiteral("key1")) == u"ordermasteradd")
                    N = seen.request.field(QStringLiteral("param2"));
            }
            ASSERT_FALSE(N.isEmpty());
            orders.addRule(
                [N](const FaultRelay::Request &r) {
                    return r.field(QStringLiteral("key1")) == u"ordermasterlist" &&
                           r.field(QStringLiteral("param2")) == N;
                },
                FaultRelay::Fault::Hold);
        } else {
            orders.addRule(FaultRelay::command(QStringLiteral("ordermasteradd")), FaultRelay::Fault::Hold);
        }
        control<QPushButton>(window, "btn_save1")->click();
        ASSERT_EVENTUALLY(orders.held() == 1, 10000);
        ASSERT_TRUE(entry->isSaving());

        ringLine("RING|" + second.toUtf8() + "\n");
        // The agent is registering the first caller's order: the second one waits in the call panel.
        ASSERT_EVENTUALLY(window->callPanel()->book()->numbers().value(0) == telephoneDigits(second), 10000);
        EXPECT_EQ(desk->digits(), telephoneDigits(first));
        orders.release();
        ASSERT_EVENTUALLY(!entry->isSaving(), 20000);
        EXPECT_EQ(entry->lastOutcome(), OrderEntry::Outcome::Registered)
            << window->findChild<QStatusBar *>()->currentMessage().toStdString();
        EXPECT_TRUE(tel->text().isEmpty());
        // The first caller's order is in; the second caller is still the one on the card.
        EXPECT_EQ(desk->digits(), telephoneDigits(second));
        EXPECT_EQ(card->numberText(), telephoneText(second));
        EXPECT_TRUE(card->isOffering());
        EXPECT_GT(desk->forgetRemainingMs(), 0);
        ASSERT_EVENTUALLY(!desk->isLoadingHistory(), 20000);
        desk->clear();
        lastSent = AppClock::now().toString(QStringLiteral("yyMMddHHmmss"));
    }
    window->close();
}

} // namespace
