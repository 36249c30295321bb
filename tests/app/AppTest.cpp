// The program as a whole: the caption's version, closing, the general error report, and the start-up
// sequence from the update check to a signed-in desk with a live board.

#include "Controls.h"
#include "DevServer.h"
#include "Eventually.h"
#include "LoopbackServers.h"
#include "QStringPrinter.h"
#include "SignInDriver.h"

#include "app/WebUpdate.h"
#include "app/mainu.h"
#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/Async.h"
#include "common/DeployConfig.h"
#include "common/DeskError.h"
#include "common/ErrorReport.h"
#include "common/func.h"
#include "geo/AddressEntry.h"
#include "geo/GeoConv.h"
#include "geo/jusou.h"
#include "link/ManagerLink.h"
#include "platform/AppPaths.h"
#include "platform/ConnectTrigger.h"
#include "platform/MinuteClock.h"
#include "session/LoginSettings.h"
#include "session/SessionValues.h"
#include "session/loginu.h"
#include "widgets/StatusLines.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using signin::loginWindow;
using signin::startSigningIn;

QString projectVersion()
{
    return QStringLiteral("1.0.0.1");
}

// Copies the built program into a folder under the given name.
QString copyProgram(const QString &dir, const QString &name)
{
    const QString target = dir + u'/' + name;
    EXPECT_TRUE(QFile::copy(QStringLiteral(DESK_AGENT_PATH), target));
    return target;
}

// Every test leaves no top-level window behind and the program-wide state as it found it.
using AppTest = signin::WindowTest;

TEST_F(AppTest, CaptionCarriesTheProgramFileVersionAndARenamedCopyShowsNone)
{
    struct Case
    {
        QString fileName;
        QString expectedSuffix;
    };
    const Case cases[] = {
        {QStringLiteral("desk_agent"), QStringLiteral(" (Ver:") + projectVersion() + u')'},
        {QStringLiteral("desk_agent_copy"), QStringLiteral(" (Ver:)")},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        copyProgram(dir.path(), c.fileName);
        AppPaths::setProgramDirForTesting(dir.path());
        Tmainf window;
        EXPECT_EQ(window.windowTitle(), QStringLiteral("펠로라 콜센터 상담원") + c.expectedSuffix)
            << c.fileName.toStdString();
    }
    EXPECT_EQ(FileVersionText(QStringLiteral(DESK_AGENT_PATH)), projectVersion());
}

TEST_F(AppTest, MainWindowLayoutAndClosingAsksNothing)
{
    AppPaths::setProgramDirForTesting(m_dir.path());
    auto *window = new Tmainf;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    EXPECT_EQ(window->size(), QSize(1264, 729));
    auto *pager = requireChild<QTabWidget>(window, "pager");
    ASSERT_NE(pager, nullptr);
    ASSERT_EQ(pager->count(), 2);
    EXPECT_EQ(pager->tabText(0), QStringLiteral("배달진행"));
    EXPECT_EQ(pager->tabText(1), QStringLiteral("배달완료조회"));
    EXPECT_EQ(pager->currentWidget()->objectName(), QStringLiteral("page1"));
    auto *progress = requireChild<QProgressBar>(window, "ProgressBar1");
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_NE(window->findChild<QWidget *>(QStringLiteral("StatusBar1")), nullptr);
    EXPECT_NE(window->findChild<QWidget *>(QStringLiteral("grid_master_now")), nullptr);
    EXPECT_NE(window->geoConv(), nullptr);
    EXPECT_EQ(session().SignInState, QStringLiteral("0"));

    EXPECT_TRUE(window->close());
    EXPECT_TRUE(session().AppClosing);
    EXPECT_FALSE(window->VrThread1->enabled());
    EXPECT_EQ(visibleTopLevels(), 0);
}

TEST_F(AppTest, AnErrorEscapingAHandlerReachesTheGeneralReportOnce)
{
    bool resumed = false;
    Async::start([](bool *resumed) -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        *resumed = true;
        throw DeskError(QStringLiteral("보드를 읽을 수 없습니다"));
    }(&resumed));
    EXPECT_FALSE(resumed) << "the handler must not block its caller";
    ASSERT_EVENTUALLY(m_reported.size() == 1, 5000);
    EXPECT_EQ(m_reported.first(), QStringLiteral("보드를 읽을 수 없습니다"));

    // The swallowed error is dropped where the task ends, in the same turn as its throw.
    bool thrown = false;
    Async::start(
        [](bool *thrown) -> QCoro::Task<> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            *thrown = true;
            throw DeskError(QStringLiteral("dropped"));
        }(&thrown),
        Async::OnError::Swallow);
    ASSERT_EVENTUALLY(thrown, 5000);
    EXPECT_EQ(m_reported.size(), 1);
}

TEST_F(AppTest, UpdateStatusesDecideWhetherTheSignInFollows)
{
    struct Case
    {
        int status;
        bool signInFollows;
        bool barVisible;
    };
    const Case cases[] = {
        {1, true, false}, {2, true, false}, {4, true, false}, {5, false, true}, {3, false, false}};
    for (const Case &c : cases) {
        AppPaths::setProgramDirForTesting(m_dir.path());
        Tmainf window;
        window.show();
        window.WebUpdate1Status(c.status);
        EXPECT_EQ(window.Timer1.isActive(), c.signInFollows) << c.status;
        EXPECT_EQ(requireChild<QProgressBar>(&window, "ProgressBar1")->isVisible(), c.barVisible) << c.status;
        window.Timer1.stop();
    }
}

TEST_F(AppTest, FileProgressMovesTheBarOnlyWhileTheFileIsIncomplete)
{
    AppPaths::setProgramDirForTesting(m_dir.path());
    Tmainf window;
    auto *bar = requireChild<QProgressBar>(&window, "ProgressBar1");
    window.WebUpdate1FileProgress(QStringLiteral("desk_agent"), 1000, 250);
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), 250);
    window.WebUpdate1FileProgress(QStringLiteral("desk_agent"), 1000, 1000);
    EXPECT_EQ(bar->value(), 250);
}

TEST_F(AppTest, SignInWindowPrefillsTheLastAgentAndEnterMovesOn)
{
    DeployConfig config;
    config.codecPassword = QStringLiteral("test-codec");
    DeployConfig::setCurrent(config);
    AppPaths::setProgramDirForTesting(m_dir.path());

    struct Case
    {
        QString storedId; // empty: no settings file yet
        QString focusedBox;
    };
    const Case cases[] = {{QString(), QStringLiteral("edt_manager_id")},
                          {QStringLiteral("상담원7"), QStringLiteral("edt_manager_pass")}};
    for (const Case &c : cases) {
        if (!c.storedId.isEmpty()) {
            ASSERT_TRUE(
                LoginSettings::write(c.storedId, QStringLiteral("127.0.0.1"), QStringLiteral("7000")));
        }
        Tloginf login;
        login.show();
        login.activateWindow();
        ASSERT_EVENTUALLY(login.isActiveWindow(), 5000);
        auto *id = requireChild<QLineEdit>(&login, "edt_manager_id");
        auto *password = requireChild<QLineEdit>(&login, "edt_manager_pass");
        EXPECT_EQ(id->text(), c.storedId);
        ASSERT_EVENTUALLY(QApplication::focusWidget() != nullptr, 5000);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), c.focusedBox);
        if (c.storedId.isEmpty()) {
            QTest::keyClick(id, Qt::Key_Return);
            EXPECT_EQ(QApplication::focusWidget(), password);
        }
        login.close();
    }
}

// The whole start against the real local services: the update check finds nothing to install, the
// sign-in window comes a second later, the agent signs in, the board loads and the manager link greets.
class StartUpTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.errorText().toStdString();
        DeployConfig config = m_server.deployConfig();
        config.codecPassword = QStringLiteral("test-codec");
        DeployConfig::setCurrent(config);
        copyProgram(m_dir.path(), QStringLiteral("desk_agent"));
        AppPaths::setProgramDirForTesting(m_dir.path());
    }

    DevServer m_server;
};

TEST_F(StartUpTest, UpdateCheckThenSignInThenBoardAndManagerLink)
{
    auto *window = new Tmainf;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->FormActivate();
    window->FormActivate(); // a second activation starts no second check

    ASSERT_EVENTUALLY(loginWindow() != nullptr, 15000);
    Tloginf *login = loginWindow();
    EXPECT_EQ(login->size(), QSize(400, 300));
    auto *id = requireChild<QLineEdit>(login, "edt_manager_id");
    auto *password = requireChild<QLineEdit>(login, "edt_manager_pass");
    EXPECT_TRUE(id->text().isEmpty()) << "no settings file yet";
    id->setText(QStringLiteral("  demo "));
    password->setText(QStringLiteral("demo1234 "));
    QTest::keyClick(password, Qt::Key_Return);

    ASSERT_EVENTUALLY(session().SignInState == QStringLiteral("1"), 15000);
    EXPECT_EQ(session().AgentId, QStringLiteral("demo"));
    EXPECT_EQ(session().ManagerPort, QString::number(m_server.managerPort()));
    ASSERT_EVENTUALLY(loginWindow() == nullptr, 5000);

    auto *grid = requireChild<StringGrid>(window, "grid_master_now");
    ASSERT_EVENTUALLY(!grid->cell(11, 1).isEmpty(), 15000);
    ASSERT_EVENTUALLY(window->VrClock1->isActive(), 5000);
    ASSERT_EVENTUALLY(window->managerLink()->isConnected(), 15000);
    EXPECT_TRUE(m_reported.isEmpty()) << m_reported.join(u'\n').toStdString();
    EXPECT_TRUE(QFile::exists(m_dir.path() + QStringLiteral("/desk_agent.ini")));
    window->close();
}

// The board rows as "company/order" texts, top to bottom.
QStringList boardRows(const StringGrid *grid)
{
    QStringList rows;
    for (int row = 1; row < grid->rowCount(); ++row)
        rows << grid->cell(OrderBoard::ColCompanyId, row) + u'/' + grid->cell(OrderBoard::ColOrderNo, row);
    return rows;
}

TEST_F(StartUpTest, ManagerNoticeChangesTheBoardRowThroughTheWindowsWiring)
{
    Tmainf *window = startSigningIn(QStringLiteral("demo1234"));
    ASSERT_EVENTUALLY(session().SignInState == QStringLiteral("1"), 15000);
    auto *grid = requireChild<StringGrid>(window, "grid_master_now");
    ASSERT_EVENTUALLY(grid->rowCount() > 3 && !grid->cell(OrderBoard::ColOrderNo, 1).isEmpty(), 15000);
    ASSERT_EVENTUALLY(window->managerLink()->isConnected(), 15000);
    // The minute clock's reload stays out of it: only the notice may change the board from here on.
    ASSERT_EVENTUALLY(window->VrClock1->isActive(), 5000);
    window->VrClock1->setActive(false);
    QStringList before = boardRows(grid);

    // Another desk of the same group cancels the order of row 2 and tells the group.
    const QString C = grid->cell(OrderBoard::ColCenterId, 2);
    const QString K = grid->cell(OrderBoard::ColCompanyId, 2);
    const QString N = grid->cell(OrderBoard::ColOrderNo, 2);
    const DevServer::Reply cancelled = m_server.command(
        "ordermastercancel",
        {{"param1", K.toStdString()}, {"param2", N.toStdString()}, {"param3", C.toStdString()}});
    ASSERT_TRUE(cancelled.succeeded()) << cancelled.body;
    ManagerSession other;
    other.ManagerHost = session().ManagerHost;
    other.ManagerPort = session().ManagerPort;
    other.CompanyGroup = session().CompanyGroup;
    other.AgentId = QStringLiteral("agent2");
    other.ManagerType = session().ManagerType;
    ManagerLink otherDesk([&other] { return other; });
    otherDesk.start();
    ASSERT_EVENTUALLY(otherDesk.isConnected(), 15000);
    otherDesk.sendOrderNotice(QStringLiteral("MR0003"), {C, K, N});

    // The window's own link hears it and its own board drops the row, the others staying as they were.
    ASSERT_EVENTUALLY(boardRows(grid).size() == before.size() - 1, 15000);
    before.removeAt(1);
    EXPECT_EQ(boardRows(grid), before);
    EXPECT_TRUE(m_reported.isEmpty()) << m_reported.join(u'\n').toStdString();
    otherDesk.stop();
    window->close();
}

// "주소입력" on the main window: the search dialog over the devserver's addresses, the commit into the
// panel and the coordinates from the geocoding, through the window's own converter.
TEST_F(StartUpTest, AddressButtonSearchesCommitsAndPlacesTheAddress)
{
    auto *window = new Tmainf;
    window->setAttribute(Qt::WA_DeleteOnClose);
    requireChild<QPushButton>(window, "btn_juso1")->click();
    Tjusof *dialog = window->addressEntry()->dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EVENTUALLY(dialog->isVisible(), 5000);
    requireChild<QComboBox>(dialog, "cbx_sido")->setCurrentText(QStringLiteral("서울특별시"));
    requireChild<QLineEdit>(dialog, "edt_keyword")->setText(QStringLiteral("테헤란로"));
    dialog->btn_searchClick();
    auto *grid = requireChild<StringGrid>(dialog, "grid_juso");
    ASSERT_EVENTUALLY(!dialog->isSearching() && grid->rowCount() > 2, 90000);
    dialog->grid_jusoDblClickCell(0, 1);

    auto *latlng = requireChild<QLabel>(window, "lbl_end_xy_latlng1");
    ASSERT_EVENTUALLY(!window->addressEntry()->isBusy(), 30000);
    EXPECT_TRUE(window->findChild<QLineEdit *>(QStringLiteral("edt_end_addr1_1"))
                    ->text()
                    .startsWith(u"서울 강남구 테헤란로"));
    EXPECT_TRUE(window->findChild<QLabel *>(QStringLiteral("lbl_end_addr1_split"))
                    ->text()
                    .startsWith(u"서울 강남구 테헤란로|"));
    const double lat = GetToken(latlng->text(), 0, u'|').toDouble();
    const double lng = GetToken(latlng->text(), 1, u'|').toDouble();
    double x = 0, y = 0;
    window->geoConv()->Conv(lng, lat, x, y);
    EXPECT_GT(x, 0);
    EXPECT_EQ(GetToken(latlng->text(), 2, u'|'), QString::number(x, 'g', 15));
    EXPECT_EQ(GetToken(latlng->text(), 3, u'|'), QString::number(y, 'g', 15));
    EXPECT_TRUE(m_reported.isEmpty()) << m_reported.join(u'\n').toStdString();
    window->close();
}

TEST_F(StartUpTest, CancelledSignInEndsTheProgram)
{
    auto *window = new Tmainf;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QPointer<Tmainf> alive(window);
    window->WebUpdate1Status(4);
    ASSERT_EVENTUALLY(loginWindow() != nullptr, 5000);
    requireChild<QPushButton>(loginWindow(), "btn_cancel")->click();
    ASSERT_EVENTUALLY(alive.isNull(), 5000);
    EXPECT_NE(session().SignInState, QStringLiteral("1"));
}

TEST_F(StartUpTest, WrongPasswordKeepsTheWindowOpen)
{
    Tloginf *login = nullptr;
    Tmainf *window = startSigningIn(QStringLiteral("wrong"), &login);
    ASSERT_NE(login, nullptr);
    login->btn_loginClick(); // a second click while the first request runs starts nothing
    ASSERT_EVENTUALLY(!login->isSigningIn(), 10000);
    // The reply is read in the same turn that ends the request: the window's fate is already decided.
    EXPECT_EQ(loginWindow(), login);
    EXPECT_EQ(login->result(), QDialog::Rejected);
    EXPECT_EQ(session().SignInState, QStringLiteral("0"));
    EXPECT_EQ(requireChild<QLineEdit>(login, "edt_manager_pass")->text(), QStringLiteral("wrong"));
    window->close();
}

TEST_F(StartUpTest, FirstBoardLoadWithoutAnAnswerIsTriedAgainUntilTheBoardFills)
{
    // The sign-in goes through (its own TLS port), but the board's port answers nobody at first.
    DeployConfig config = DeployConfig::current();
    const int boardPort = config.orderPort;
    config.orderPort = refusedPort();
    DeployConfig::setCurrent(config);

    Tmainf *window = startSigningIn(QStringLiteral("demo1234"));

    ASSERT_EVENTUALLY(window->board()->wholeLoadRetry() == OrderBoard::kWholeLoadRetryFirst, 15000);
    auto *status = requireChild<QStatusBar>(window, "StatusBar1");
    EXPECT_TRUE(status->currentMessage().contains(QStringLiteral("다시 시도합니다")))
        << status->currentMessage().toStdString();
    auto *grid = requireChild<StringGrid>(window, "grid_master_now");
    EXPECT_TRUE(grid->cell(11, 1).isEmpty());

    // The service answers again: the next try fills the board and the retries end.
    config.orderPort = boardPort;
    DeployConfig::setCurrent(config);
    ASSERT_EVENTUALLY(!grid->cell(11, 1).isEmpty(), 30000);
    EXPECT_EQ(window->board()->wholeLoadRetry(), std::chrono::milliseconds::zero());
    EXPECT_TRUE(m_reported.isEmpty()) << m_reported.join(u'\n').toStdString();
    window->close();
}

// The status bar's lines through the window's one road: a line about a condition stays while it holds
// and goes with it; a success line goes after its time.
TEST_F(StartUpTest, AStatusLineGoesWithItsCondition)
{
    // Coordinates are refused for every address, so a committed address stays without a position.
    DeployConfig config = DeployConfig::current();
    config.daumMapKey = QStringLiteral("ffffffffffffffffffffffffffffffff");
    DeployConfig::setCurrent(config);
    Tmainf *window = startSigningIn(QStringLiteral("demo1234"));
    ASSERT_EVENTUALLY(session().SignInState == QStringLiteral("1"), 15000);
    auto *grid = requireChild<StringGrid>(window, "grid_master_now");
    ASSERT_EVENTUALLY(!grid->cell(OrderBoard::ColOrderNo, 1).isEmpty(), 15000);
    auto *status = requireChild<QStatusBar>(window, "StatusBar1");
    StatusLines *lines = window->statusLines();
    const QString board = QString::fromLatin1(Tmainf::kBoardCondition);
    const QString address = QString::fromLatin1(Tmainf::kAddressCondition);

    // A refresh of one order gets no answer: the line stays past a passing line's time.
    const int orderPort = config.orderPort;
    config.orderPort = refusedPort();
    DeployConfig::setCurrent(config);
    window->board()->refreshQuietly(window->board()->keyAt(1));
    ASSERT_EVENTUALLY(status->currentMessage().startsWith(u"주문 목록을 갱신하지 못했습니다"), 15000);
    EXPECT_TRUE(lines->holds(board));
    EXPECT_EQ(lines->passingRemaining(), -1);
    // The board refilled: the line has gone.
    config.orderPort = orderPort;
    DeployConfig::setCurrent(config);
    window->board()->refreshQuietly(OrderKey{});
    ASSERT_EVENTUALLY(!lines->holds(board), 15000);
    EXPECT_EQ(status->currentMessage(), QString());

    // An address without a position: the line stays until the panel lets the address go.
    window->findChild<QPushButton *>(QStringLiteral("btn_juso1"))->click();
    Tjusof *dialog = window->addressEntry()->dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QComboBox *>(QStringLiteral("cbx_sido"))->setCurrentText(QStringLiteral("서울특별시"));
    dialog->findChild<QLineEdit *>(QStringLiteral("edt_keyword"))->setText(QStringLiteral("테헤란로"));
    dialog->btn_searchClick();
    auto *matches = requireChild<StringGrid>(dialog, "grid_juso");
    ASSERT_EVENTUALLY(!dialog->isSearching() && matches->rowCount() > 2, 90000);
    dialog->grid_jusoDblClickCell(0, 1);
    ASSERT_EVENTUALLY(!window->addressEntry()->isBusy(), 30000);
    EXPECT_EQ(status->currentMessage(), u"주소의 좌표를 찾지 못했습니다.");
    // A success meanwhile shows for its time, and the address's line is back after it.
    window->showStatus(QStringLiteral("발신 번호를 고객전화에 넣었습니다."));
    EXPECT_EQ(status->currentMessage(), u"발신 번호를 고객전화에 넣었습니다.");
    EXPECT_GT(lines->passingRemaining(), 0);
    EXPECT_LE(lines->passingRemaining(), StatusLines::kPassingMs);
    lines->elapsePassing();
    EXPECT_EQ(status->currentMessage(), u"주소의 좌표를 찾지 못했습니다.");
    window->findChild<QPushButton *>(QStringLiteral("btn_cancel1"))->click(); // "입력취소"
    EXPECT_FALSE(lines->holds(address));
    EXPECT_EQ(status->currentMessage(), QString());
    EXPECT_TRUE(m_reported.isEmpty()) << m_reported.join(u'\n').toStdString();
    window->close();
}

} // namespace
