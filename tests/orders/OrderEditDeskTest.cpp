// The order desk end to end against the real devserver: an agent signs in, changes an order from the
// board and a second desk of the group hears of it and re-reads it; the agent cancels another order, it
// leaves the board and is found as "배달취소" on the second page.

#include "Controls.h"
#include "DevServer.h"
#include "Eventually.h"

#include "app/mainu.h"
#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/DeployConfig.h"
#include "common/ErrorReport.h"
#include "link/ManagerLink.h"
#include "orders/CompletedSearch.h"
#include "orders/OrderEditAction.h"
#include "orders/ordereditu.h"
#include "platform/AppPaths.h"
#include "service/WebPost.h"
#include "session/SessionValues.h"
#include "session/loginu.h"
#include "widgets/CheckLed.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Hidden windows, and closed ones whose objects still exist, do not count, so zero means nothing
// is left on the screen, not that every widget has been deleted.
int visibleTopLevels()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += w->isVisible() ? 1 : 0;
    return n;
}

// Google Test builds a new fixture for each test, so each one gets its own server, temporary
// program directory and list of reports. What lies outside the fixture (the session, the report
// sink, the deploy config and the program directory) is set in SetUp and has to be put back in
// TearDown.
class OrderDeskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session().clear();
        // The sink writes into a member of this fixture, so the one it replaces is kept and set
        // again before the fixture is destroyed.
        m_previousSink = ErrorReport::setSink([this](const QString &text) { reported << text; });
        // A fatal failure here ends SetUp and the test body is skipped, but TearDown still runs;
        // the previous sink is already stored by then.
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        DeployConfig config = server.deployConfig();
        config.codecPassword = QStringLiteral("test-codec");
        DeployConfig::setCurrent(config);
        QFile::copy(QStringLiteral(DESK_AGENT_PATH), dir.filePath(QStringLiteral("desk_agent")));
        AppPaths::setProgramDirForTesting(dir.path());
    }
    void TearDown() override
    {
        // This also closes windows that a test left open when one of its assertions ended it
        // early.
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        // The wait comes before the sink, config and session are put back, so a window that is
        // still closing works with the values of its own test.
        ASSERT_EVENTUALLY(visibleTopLevels() == 0, 5000);
        ErrorReport::setSink(m_previousSink);
        AppPaths::setProgramDirForTesting(QString());
        DeployConfig::setCurrent(DeployConfig());
        session().clear();
    }

    template <typename T>
    static T *child(QWidget *window, const char *name,
                    std::source_location where = std::source_location::current())
    {
        // The default argument is evaluated at the caller, so passing it on makes a missing
        // control point to the line that asked for it and not to this helper.
        return requireChild<T>(window, name, where);
    }

    // Starts the desk and signs in as the demo agent; returns when the board is loaded.
    Tmainf *signIn()
    {
        auto *window = new Tmainf;
        // No pointer owns the main window; closing it, in the test or in TearDown, is what deletes
        // it.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        Tloginf *login = nullptr;
        // The login window is found by polling the visible top-level windows. EXPECT is used
        // because ASSERT cannot return from a function with a result, so the caller has to check
        // HasFailure() itself.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *l = qobject_cast<Tloginf *>(w); l && l->isVisible())
                        login = l;
                return login != nullptr;
            },
            15000));
        // The failed wait is already recorded; returning here keeps the lines below from using a
        // null login.
        if (!login)
            return window;
        child<QLineEdit>(login, "edt_manager_id")->setText(QStringLiteral("demo"));
        child<QLineEdit>(login, "edt_manager_pass")->setText(QStringLiteral("demo1234"));
        child<QPushButton>(login, "btn_login")->click();
        auto *grid = child<StringGrid>(window, "grid_master_now");
        // Row 0 is not an order row, so a company id in row 1 is the sign that the board has been
        // filled. The link connects separately and gets its own wait.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !grid->cell(OrderBoard::ColCompanyId, 1).isEmpty(); }, 15000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->managerLink()->isConnected(); }, 15000));
        return window;
    }

    // The first board row in one of the states, from `after` on.
    static int rowInState(StringGrid *grid, const QStringList &states, int after = 0)
    {
        // With `after` at 0 the search begins at row 1. The result 0 means that no row matched,
        // which is why callers check for a value above 0 before they use it.
        for (int row = after + 1; row < grid->rowCount(); ++row) {
            if (states.contains(grid->cell(OrderBoard::ColStateCode, row)))
                return row;
        }
        return 0;
    }

    // Opens the selected row's order with the board's button and waits until it is loaded.
    static Tordereditf *openSelected(Tmainf *window)
    {
        child<QPushButton>(window, "btn_orderedit1")->click();
        // The dialog is fetched right after the click with no wait between, so the button has to
        // open it before click() returns. Only the loading of the order is waited for.
        Tordereditf *dialog = required(window->editAction()->dialog(), "the edit dialog");
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->isLoaded(); }, 15000));
        return dialog;
    }

    DevServer server;
    QTemporaryDir dir;
    QStringList reported;

private:
    ErrorReport::Sink m_previousSink;
};

TEST_F(OrderDeskTest, ChangeReachesTheOtherDeskAndACancelledOrderIsFoundOnTheSecondPage)
{
    Tmainf *window = signIn();
    // signIn() records its failures without stopping the test, so this line stops it before the
    // board is used.
    ASSERT_FALSE(HasFailure());
    auto *grid = child<StringGrid>(window, "grid_master_now");

    // A second desk of the same group, with its own board that re-reads what it hears of.
    ManagerSession second{session().ManagerHost,   session().ManagerPort, session().CompanyGroup,
                          QStringLiteral("desk2"), session().ManagerType, false};
    // The link asks the lambda for the session, and the lambda holds `second` by reference, so
    // `second` is declared first and outlives the link.
    ManagerLink link([&second] { return second; });
    TWebPost post;
    PostQueue queue(&post);
    StringGrid otherGrid;
    OrderBoard otherBoard(&otherGrid, &queue);
    QStringList heard;
    QObject::connect(&link, &ManagerLink::orderNotice, &otherBoard, [&](const OrderKey &key) {
        heard << key.C + u'|' + key.K + u'|' + key.N;
        otherBoard.refreshQuietly(key);
    });
    link.start();
    // Both desks have to be connected before the order is changed, or the notice could go out with
    // no second desk listening.
    ASSERT_EVENTUALLY(link.isConnected(), 15000);

    // Change the memo of an order in progress.
    const int changed = rowInState(grid, {QStringLiteral("1"), QStringLiteral("2")});
    ASSERT_GT(changed, 0);
    // The key is copied out of the grid now, because row numbers and cells may change once the
    // board re-reads the order.
    const QString C = grid->cell(OrderBoard::ColCenterId, changed);
    const QString K = grid->cell(OrderBoard::ColCompanyId, changed);
    const QString N = grid->cell(OrderBoard::ColOrderNo, changed);
    grid->selectRow(changed);
    Tordereditf *dialog = openSelected(window);
    ASSERT_NE(dialog, nullptr);
    child<QLineEdit>(dialog, "edt_memo1")->setText(QStringLiteral("끝에서 끝까지"));
    child<QLineEdit>(dialog, "edt_amount1")->setText(QStringLiteral("27,500"));
    child<QPushButton>(dialog, "btn_delivery_save")->click();
    ASSERT_EVENTUALLY(heard.contains(C + u'|' + K + u'|' + N), 15000);
    // The notice arrives first and the re-read follows, hence two waits. findOrderRow gives 0 for
    // an order that is not on the board; the key is passed with an empty first part and the order
    // is matched all the same.
    ASSERT_EVENTUALLY(otherBoard.findOrderRow({QString(), K, N}) > 0, 15000);
    EXPECT_EQ(otherGrid.cell(OrderBoard::ColAmount, otherBoard.findOrderRow({QString(), K, N})),
              QStringLiteral("27500"));
    ASSERT_EVENTUALLY(grid->cell(OrderBoard::ColAmount, window->board()->findOrderRow({QString(), K, N})) ==
                          QStringLiteral("27500"),
                      15000);
    // The edit action has to let go of this dialog before the next order is opened, since
    // openSelected() takes whatever dialog the action holds.
    ASSERT_EVENTUALLY(window->editAction()->dialog() == nullptr, 5000);

    // Cancel another one; it leaves the board.
    const int cancelled = rowInState(grid, {QStringLiteral("1"), QStringLiteral("2")});
    ASSERT_GT(cancelled, 0);
    const QString cancelledC = grid->cell(OrderBoard::ColCenterId, cancelled);
    const QString cancelledK = grid->cell(OrderBoard::ColCompanyId, cancelled);
    const QString cancelledN = grid->cell(OrderBoard::ColOrderNo, cancelled);
    // The number is needed after the row has left the board: for the text of the question, for the
    // search and for matching the result.
    const QString telephone = grid->cell(OrderBoard::ColCustomerTel, cancelled);
    grid->selectRow(cancelled);
    dialog = openSelected(window);
    ASSERT_NE(dialog, nullptr);
    child<QPushButton>(dialog, "btn_delivery_cancel")->click();
    // The dialog asks first; "예" sends the cancel.
    QMessageBox *question = dialog->cancelQuestion();
    // The question is already open when click() returns, so it is read without a wait.
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->text().contains(telephone));
    for (QAbstractButton *b : question->buttons()) {
        if (b->text() == QStringLiteral("예"))
            b->click();
    }
    ASSERT_EVENTUALLY(window->board()->findOrderRow({QString(), cancelledK, cancelledN}) == 0, 15000);
    ASSERT_EVENTUALLY(heard.contains(cancelledC + u'|' + cancelledK + u'|' + cancelledN), 15000);

    // Found on the second page over the whole period by the customer's number without "-".
    child<QTabWidget>(window, "pager")->setCurrentIndex(1);
    child<CheckLed>(window, "chk_date_all2")->setChecked(true);
    // The search gets digits only, for example "01012345678" for "010-1234-5678", while the rows
    // found are compared with the dashed form. The copy keeps `telephone` itself unchanged.
    child<QLineEdit>(window, "edt_search2")->setText(QString(telephone).remove(u'-'));
    child<QPushButton>(window, "btn_search2")->click();
    auto *complete = child<StringGrid>(window, "grid_master_complete");
    // Not searching could also be true before the search has begun, so a filled first row is
    // required as well.
    ASSERT_EVENTUALLY(!window->completedSearch()->isSearching() &&
                          !complete->cell(CompletedSearch::ColNumber, 1).isEmpty(),
                      15000);
    // One customer may have several orders, so the number, the kind and today's date have to match
    // in the same row.
    bool found = false;
    for (int row = 1; row < complete->rowCount(); ++row) {
        found = found || (complete->cell(CompletedSearch::ColCustomerTel, row) == telephone &&
                          complete->cell(CompletedSearch::ColKind, row) == QStringLiteral("배달취소") &&
                          complete->cell(CompletedSearch::ColCompleteTime, row)
                              .startsWith(QDate::currentDate().toString(Qt::ISODate)));
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(reported.isEmpty()) << reported.join(u'\n').toStdString();
    link.stop();
    window->close();
}

} // namespace
