// The whole road of one order on the main window against the real desk_devserver: the agent signs in,
// the address is in place, the shop is chosen from the list nearest first, the order is registered, it
// heads the board, and a second desk of the same group hears of it through the manager server.

#include "Controls.h"
#include "Eventually.h"
#include "LoopbackServers.h"
#include "QStringPrinter.h"
#include "ShownNumber.h"
#include "WholeDeskFixture.h"

#include "app/GuardRails.h"
#include "app/mainu.h"
#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/DeployConfig.h"
#include "common/ErrorReport.h"
#include "common/func.h"
#include "geo/ShopChoice.h"
#include "geo/shopu.h"
#include "link/ManagerLink.h"
#include "orders/OrderEntry.h"
#include "orders/PositionWarning.h"
#include "platform/AppPaths.h"
#include "session/SessionValues.h"
#include "session/loginu.h"
#include "widgets/MoneyEdit.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using OrderDeskTest = WholeDeskFixture;

// Two receivers are checked for one order: the board of the window that enters it and a bare
// ManagerLink standing in for the second desk. Network replies arrive later, so the test waits for
// each result it depends on before going on: both links up, board filled, shop list loaded, panel
// emptied. Moving a step ahead of its wait makes the test race the servers.
TEST_F(OrderDeskTest, AnOrderTakenOnOneDeskHeadsItsBoardAndReachesTheOtherDesk)
{
    // The second desk of the group, with only its manager link.
    const int managerPort = m_server.managerPort();
    // The port is captured by value, so the session can be built whenever the link asks for it.
    // This desk is in group G01 under its own agent name, apart from the "demo" that signs in on
    // the window.
    ManagerLink otherDesk([managerPort] {
        return ManagerSession{QStringLiteral("127.0.0.1"), QString::number(managerPort),
                              QStringLiteral("G01"),       QStringLiteral("agent2"),
                              QStringLiteral("1"),         false};
    });
    QStringList heard;
    // The three parts of a key are joined with '|' into one string, so the check near the end can
    // look for a whole notice with a single contains().
    QObject::connect(&otherDesk, &ManagerLink::orderNotice, &otherDesk,
                     [&heard](const OrderKey &key) { heard << key.C + u'|' + key.K + u'|' + key.N; });
    // Started only after the slot is connected, so no notice can arrive unheard.
    otherDesk.start();

    auto *window = new Tmainf;
    // The window deletes itself when closed, which is why it is made with new and why the pointer
    // must not be used after close() at the end.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->FormActivate();
    ASSERT_EVENTUALLY(visibleWindow<Tloginf>() != nullptr, 15000);
    Tloginf *login = visibleWindow<Tloginf>();
    requireChild<QLineEdit>(login, "edt_manager_id")->setText(QStringLiteral("demo"));
    auto *password = requireChild<QLineEdit>(login, "edt_manager_pass");
    password->setText(QStringLiteral("demo1234"));
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_EVENTUALLY(session().SignInState == QStringLiteral("1"), 15000);
    // Both links have to be up before the order is saved; a notice sent while the other desk was
    // still connecting could be missed, and the wait for it would then run out.
    ASSERT_EVENTUALLY(window->managerLink()->isConnected() && otherDesk.isConnected(), 15000);
    auto *grid = control<StringGrid>(window, "grid_master_now");
    // A filled first row shows that the board has its list. Taking rowsBefore any earlier could
    // count a grid still loading, and the "+ 1" comparison after the save would mean nothing.
    ASSERT_EVENTUALLY(!grid->cell(OrderBoard::ColCompanyId, 1).isEmpty(), 15000);
    const int rowsBefore = grid->rowCount();

    // The address as the address search leaves it: Gangnam station, a few steps from the nearest shop.
    control<QLabel>(window, "lbl_end_addr1_split")->setText(QStringLiteral("서울 강남구 역삼동|825"));
    control<QLabel>(window, "lbl_end_road1_split")->setText(QStringLiteral("강남대로|396"));
    // Four fields split by '|': latitude and longitude, then a second coordinate pair. The
    // straight-line distance checked below depends on this position.
    control<QLabel>(window, "lbl_end_xy_latlng1")
        ->setText(QStringLiteral("37.4979|127.0290|314338.0|544414.484"));
    control<QLineEdit>(window, "edt_end_addr1_1")->setText(QStringLiteral("서울 강남구 역삼동 825"));
    control<QLineEdit>(window, "edt_end_addr1_2")->setText(QStringLiteral("5층"));

    control<QPushButton>(window, "btn_shop1")->click();
    Tshopf *shops = nullptr;
    // The pointer is looked up again on each poll, and the && order keeps a missing window from
    // being dereferenced. Waiting for isLoading() alone would not do: the first row must also have
    // a name.
    ASSERT_EVENTUALLY((shops = window->findChild<Tshopf *>()) && shops->isVisible() && !shops->isLoading() &&
                          !shops->grid_shop()->cell(Tshopf::ColName, 1).isEmpty(),
                      15000);
    EXPECT_EQ(shops->grid_shop()->cell(Tshopf::ColName, 1), QStringLiteral("펠로라 강남역점"));
    // No row is picked first, so the save takes the list's initial choice; the checks below show
    // that this is the first row, the nearest shop.
    requireChild<QPushButton>(shops, "btn_save")->click();
    // Waits until the shop window is gone as a child, not just hidden. From here on shops points
    // to a deleted object.
    ASSERT_EVENTUALLY(window->findChild<Tshopf *>() == nullptr, 5000);
    EXPECT_EQ(control<QLineEdit>(window, "edt_shop_name1")->text(), QStringLiteral("펠로라 강남역점"));
    EXPECT_EQ(control<QLabel>(window, "lbl_center_id1")->text(), QStringLiteral("C1100"));
    // The straight line from the address to the shop (123.2... m), not the service's rounded figure, in
    // whole metres.
    const entrytest::ShownNumber distance =
        entrytest::shownNumber(control<MoneyEdit>(window, "edt_delivery_distance1"));
    EXPECT_EQ(distance.text, QStringLiteral("123"));
    EXPECT_EQ(distance.read, QStringLiteral("123"));
    EXPECT_TRUE(distance.whole);
    // After the shop choice the cursor has to be in the amount, the next thing the agent types.
    EXPECT_EQ(window->focusWidget(), control<MoneyEdit>(window, "edt_amount1"));

    control<QLineEdit>(window, "edt_end_tel1")->setText(QStringLiteral("010-9876-5432"));
    control<QRadioButton>(window, "rdo_time_60")->click();
    auto *amount = control<MoneyEdit>(window, "edt_amount1");
    // Selecting everything makes the typed digits replace what the box holds instead of joining
    // it.
    amount->selectAll();
    QTest::keyClicks(amount, QStringLiteral("18000"));
    control<QLineEdit>(window, "edt_memo1")->setText(QStringLiteral("벨 누르지 마세요"));
    control<QPushButton>(window, "btn_save1")->click();

    // An emptied telephone is the sign that the order went through: a declined save keeps the
    // panel's text, as the last test checks.
    ASSERT_EVENTUALLY(control<QLineEdit>(window, "edt_end_tel1")->text().isEmpty(), 15000);
    EXPECT_EQ(window->orderEntry()->lastOutcome(), OrderEntry::Outcome::Registered);
    EXPECT_EQ(grid->rowCount(), rowsBefore + 1);
    EXPECT_EQ(grid->cell(OrderBoard::ColCompanyId, 1), QStringLiteral("S10001"));
    EXPECT_EQ(grid->cell(OrderBoard::ColCustomerTel, 1), QStringLiteral("010-9876-5432"));
    // The number is handed out at run time, so only its form can be checked: it begins with 050
    // and has 11 characters, with no dashes.
    EXPECT_TRUE(grid->cell(OrderBoard::ColSafeNumber, 1).startsWith(QStringLiteral("050")));
    EXPECT_EQ(grid->cell(OrderBoard::ColSafeNumber, 1).size(), 11);
    EXPECT_EQ(grid->cell(OrderBoard::ColAmount, 1), QStringLiteral("18000"));
    // The order number is not known beforehand either; it is read from the board and then used to
    // find both the notice and the stored order.
    const QString orderNo = grid->cell(OrderBoard::ColOrderNo, 1);
    EXPECT_EQ(orderNo.size(), 12);

    ASSERT_EVENTUALLY(heard.contains(QStringLiteral("C1100|S10001|") + orderNo), 15000);

    // Asks the service itself, so these checks cover what was stored and not just what the window
    // shows.
    const DevServer::Reply info = m_server.command(
        "ordermasterinfo", {{"param1", "S10001"}, {"param2", orderNo.toStdString()}, {"param3", "C1100"}});
    ASSERT_TRUE(info.succeeded()) << info.body;
    EXPECT_EQ(info.rows.at(0).at("memo1"), "벨 누르지 마세요");
    EXPECT_EQ(info.rows.at(0).at("distance"), "123");
    EXPECT_EQ(info.rows.at(0).at("end_addr3"), "5층");
    EXPECT_TRUE(m_reported.isEmpty()) << m_reported.join(u'\n').toStdString();
    window->close();
}

// The distance box of the main panel reads as whole metres, grouped by thousands, whatever text the shop
// choice or the address entry puts in it, and the order carries the number it always did.
TEST_F(OrderDeskTest, TheDeliveryDistanceReadsAsWholeMetres)
{
    auto *window = new Tmainf;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    // The update check the window starts has ended once the sign-in window is there.
    window->FormActivate();
    ASSERT_EVENTUALLY(visibleWindow<Tloginf>() != nullptr, 15000);
    auto *box = control<MoneyEdit>(window, "edt_delivery_distance1");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->suffix(), QStringLiteral("m"));
    // The fraction is cut off, not rounded: 81.7 shows as 81, and 123456789.999 stays 123,456,789.
    // Text that is no number shows as 0.
    const struct
    {
        const char16_t *written; // by the shop choice (the service's) or the computed straight line
        const char16_t *shown;
    } cases[] = {
        {u"0", u"0"},        {u"81.7", u"81"},        {u"725.229004139628", u"725"},
        {u"1234", u"1,234"}, {u"12345.5", u"12,345"}, {u"123456789.999", u"123,456,789"},
        {u"거리없음", u"0"},
    };
    for (const auto &c : cases) {
        const QString written = QString::fromUtf16(c.written);
        SCOPED_TRACE(written.toStdString());
        box->setText(written);
        const entrytest::ShownNumber shown = entrytest::shownNumber(box);
        EXPECT_EQ(shown.text, QString::fromUtf16(c.shown));
        EXPECT_EQ(shown.read, QString::fromUtf16(c.shown));
        EXPECT_TRUE(shown.whole) << "the agent sees only the tail of " << shown.text.toStdString();
        // The expected value comes from the text written, not from the text shown, so the grouping
        // comma of "1,234" must not disturb the number the order carries.
        EXPECT_EQ(window->orderEntry()->draft(QString(), QString()).distance, ToInt64Def(written));
    }
    window->close();
}

// The whole desk with the safe-number service behind a relay that counts what reaches it.
class NoPositionTest : public WholeDeskFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the relay needs the HTTP port of the running server.
        // The changed configuration has to be in place before a test creates its window; only the
        // safe-number port differs from the current one.
        WholeDeskFixture::SetUp();
        m_safeNumberPath.setTarget(quint16(m_server.httpPort()));
        DeployConfig config = DeployConfig::current();
        config.safeNumberPort = m_safeNumberPath.port();
        DeployConfig::setCurrent(config);
    }

    // Brings up a window signed in as "demo", with its board filled. GoogleTest's fatal assertions
    // work only in functions returning void, so the waits here are non-fatal and a missing sign-in
    // window is handled by an early return. The caller closes the window, which deletes it.
    Tmainf *signedIn()
    {
        auto *window = new Tmainf;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        window->FormActivate();
        EXPECT_EVENTUALLY(visibleWindow<Tloginf>() != nullptr, 15000);
        Tloginf *login = visibleWindow<Tloginf>();
        if (!login)
            return window;
        requireChild<QLineEdit>(login, "edt_manager_id")->setText(QStringLiteral("demo"));
        auto *password = requireChild<QLineEdit>(login, "edt_manager_pass");
        password->setText(QStringLiteral("demo1234"));
        QTest::keyClick(password, Qt::Key_Return);
        EXPECT_EVENTUALLY(session().SignInState == QStringLiteral("1"), 15000);
        EXPECT_EVENTUALLY(
            !control<StringGrid>(window, "grid_master_now")->cell(OrderBoard::ColCompanyId, 1).isEmpty(),
            15000);
        return window;
    }

    // The service's orders in progress for the telephone.
    int ordersOf(const std::string &telephone) const
    {
        const DevServer::Reply list = m_server.command("ordermasterlist", {});
        int n = 0;
        // A row without the field is skipped by the count() test, since at() would throw on it;
        // each match adds 1.
        for (const auto &row : list.rows)
            n += row.count("end_tel") && row.at("end_tel") == telephone;
        return n;
    }

    TcpRelay m_safeNumberPath;
};

// An address the geocoder did not place goes out at 0, 0 only when the agent says so: "취소" and Escape
// send nothing at all, not even the safe-number request, and keep the panel; "그래도 입력" registers.
TEST_F(NoPositionTest, AnOrderWithoutAPositionIsAskedAboutBeforeAnythingIsSent)
{
    Tmainf *window = signedIn();
    ASSERT_FALSE(HasFatalFailure());
    PositionWarning *warning = window->guardRails()->positionWarning();
    ASSERT_NE(warning, nullptr);
    // The address as a past order of an address the geocoder does not know leaves it.
    control<QLabel>(window, "lbl_end_addr1_split")->setText(QStringLiteral("서울 강남구 역삼동|825"));
    control<QLabel>(window, "lbl_end_road1_split")->setText(QStringLiteral("강남대로|396"));
    // The position is present but zero in all four fields, which is the case the question is asked
    // for.
    control<QLabel>(window, "lbl_end_xy_latlng1")->setText(QStringLiteral("0|0|0|0"));
    control<QLineEdit>(window, "edt_end_addr1_1")->setText(QStringLiteral("서울 강남구 역삼동 825"));
    control<QPushButton>(window, "btn_shop1")->click();
    Tshopf *shops = nullptr;
    ASSERT_EVENTUALLY((shops = window->findChild<Tshopf *>()) && shops->isVisible() && !shops->isLoading() &&
                          !shops->grid_shop()->cell(Tshopf::ColName, 1).isEmpty(),
                      15000);
    // The missing position costs only the distance: the list still loads and a shop can still be
    // chosen.
    EXPECT_EQ(shops->noteText(), QStringLiteral("배달주소의 좌표가 없어 거리를 계산하지 못했습니다."));
    requireChild<QPushButton>(shops, "btn_save")->click();
    ASSERT_EVENTUALLY(window->findChild<Tshopf *>() == nullptr, 5000);
    const QString telephone = QStringLiteral("010-3131-4242");
    auto *tel = control<QLineEdit>(window, "edt_end_tel1");
    tel->setText(telephone);
    control<QRadioButton>(window, "rdo_time_60")->click();
    control<MoneyEdit>(window, "edt_amount1")->setValue(15000);
    auto *statusBar = control<QStatusBar>(window, "StatusBar1");

    // Both passes use the same filled panel, so the second works only if the first refusal left
    // every field in place.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "취소");
        control<QPushButton>(window, "btn_save1")->click();
        ASSERT_EVENTUALLY(warning->question() && warning->question()->isVisible(), 10000);
        // Fetched anew in each pass, after the wait, because the box of an earlier save may no
        // longer exist.
        QMessageBox *box = warning->question();
        EXPECT_EQ(box->text(),
                  QStringLiteral("배달주소의 좌표를 찾지 못했습니다. 좌표 없이 입력하시겠습니까?"));
        // The default and the escape button are both "취소", so neither a hasty Enter nor Escape can
        // send an order without a position.
        ASSERT_TRUE(box->defaultButton());
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("취소"));
        ASSERT_TRUE(box->escapeButton());
        EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("취소"));
        // The save is still under way while the question is open; it ends only with the answer.
        EXPECT_TRUE(window->orderEntry()->isSaving());
        if (escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->escapeButton()->click();
        // The end of a refused save is read from isSaving(), because the telephone, which is kept,
        // gives no sign of it.
        ASSERT_EVENTUALLY(!window->orderEntry()->isSaving(), 10000);
        EXPECT_EQ(window->orderEntry()->lastOutcome(), OrderEntry::Outcome::Declined);
        EXPECT_EQ(statusBar->currentMessage(), PositionWarning::declinedText());
        EXPECT_EQ(m_safeNumberPath.connections(), 0) << "no safe-number request";
        EXPECT_EQ(ordersOf(telephone.toStdString()), 0);
        EXPECT_EQ(tel->text(), telephone);
        EXPECT_EQ(control<QLineEdit>(window, "edt_end_addr1_1")->text(),
                  QStringLiteral("서울 강남구 역삼동 825"));
        // The agent must be able to go on editing after the refusal.
        EXPECT_FALSE(tel->isReadOnly());
    }

    control<QPushButton>(window, "btn_save1")->click();
    ASSERT_EVENTUALLY(warning->question() && warning->question()->isVisible(), 10000);
    requireChild<QPushButton>(warning->question(), "btn_enter_anyway")->click();
    ASSERT_EVENTUALLY(tel->text().isEmpty(), 15000);
    EXPECT_EQ(window->orderEntry()->lastOutcome(), OrderEntry::Outcome::Registered);
    // Only a lower bound, since the relay counts connections and not orders; the next check is the
    // exact one and also shows that the two refused saves left nothing behind.
    EXPECT_GE(m_safeNumberPath.connections(), 1);
    EXPECT_EQ(ordersOf(telephone.toStdString()), 1);
    EXPECT_TRUE(m_reported.isEmpty()) << m_reported.join(u'\n').toStdString();
    window->close();
}

} // namespace
