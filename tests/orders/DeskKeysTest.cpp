// A whole order taken with key presses only on the main window, against the real desk_devserver: a
// refused password and the sign-in, the address window, the shop window, the telephone, the time, the
// amount and the registration; then the keys of the pages, the filter line and the edit dialog.

#include "Eventually.h"
#include "WholeDeskFixture.h"

#include "app/DeskKeys.h"
#include "app/mainu.h"
#include "board/BoardView.h"
#include "board/OrderBoard.h"
#include "call/CallerCard.h"
#include "call/CallerDesk.h"
#include "common/DeployConfig.h"
#include "common/ErrorReport.h"
#include "geo/AddressEntry.h"
#include "geo/jusou.h"
#include "geo/shopu.h"
#include "link/ManagerLink.h"
#include "orders/OrderEntry.h"
#include "orders/ordereditu.h"
#include "platform/AppClock.h"
#include "platform/AppPaths.h"
#include "platform/DeskPrefs.h"
#include "session/SessionValues.h"
#include "session/loginu.h"
#include "widgets/AlertWindow.h"
#include "widgets/MoneyEdit.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class DeskKeysTest : public WholeDeskFixture
{
protected:
    // Keys go where the focus is, as the keyboard sends them.
    static void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr);
        QTest::keyClick(to, k, mods);
    }
    // A key press the count of a whole order includes: every key but the typed text.
    void press(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        m_pressed << QKeySequence(k | mods).toString();
        key(k, mods);
    }
    // Korean text arrives as the input method hands it over: key events that carry the text.
    static void type(const QString &text)
    {
        QWidget *to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr);
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(to, c.toLatin1());
                continue;
            }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(to, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(to, &release);
        }
    }
    // Tab until the focus is on `target`: the panel's own tab order, no pointer.
    static bool tabTo(QWidget *target, Qt::Key k = Qt::Key_Tab)
    {
        for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i)
            key(k);
        return QApplication::focusWidget() == target;
    }

    Tmainf *signIn()
    {
        auto *window = new Tmainf;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        window->FormActivate();
        Tloginf *login = nullptr;
        EXPECT_EVENTUALLY((login = visibleWindow<Tloginf>()) != nullptr, 15000);
        if (!login)
            return nullptr;
        QApplication::setActiveWindow(login);
        auto *password = control<QLineEdit>(login, "edt_manager_pass");
        EXPECT_EVENTUALLY(QApplication::focusWidget() == control<QLineEdit>(login, "edt_manager_id"), 5000);
        type(QStringLiteral("demo"));
        key(Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), password);
        type(QStringLiteral("wrong"));
        key(Qt::Key_Return);
        // Refused: the focus is back on the password with its text selected, not on "취 소".
        EXPECT_EVENTUALLY(control<QPushButton>(login, "btn_login")->isEnabled() &&
                              QApplication::focusWidget() == password,
                          15000);
        EXPECT_EQ(password->selectedText(), QStringLiteral("wrong"));
        EXPECT_EQ(session().SignInState, QStringLiteral("0"));
        type(QStringLiteral("demo1234"));
        key(Qt::Key_Return);
        EXPECT_EVENTUALLY(session().SignInState == QStringLiteral("1"), 15000);
        EXPECT_EVENTUALLY(!window->board()->grid()->cell(OrderBoard::ColCompanyId, 1).isEmpty(), 15000);
        QApplication::setActiveWindow(window);
        EXPECT_EVENTUALLY(window->isActiveWindow(), 5000);
        return window;
    }

    // The desk listens for the telephone system on a port of its own; set before the window is made.
    void turnCallsOn()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        DeployConfig config = DeployConfig::current();
        config.callPort = probe.serverPort();
        DeployConfig::setCurrent(config);
    }
    // The telephone system's bridge rings the desk.
    static void ring(const QString &number)
    {
        QTcpSocket bridge;
        bridge.connectToHost(QHostAddress::LocalHost, quint16(DeployConfig::current().callPort));
        ASSERT_TRUE(bridge.waitForConnected(5000)) << bridge.errorString().toStdString();
        bridge.write("RING|" + number.toUtf8() + "\n");
        ASSERT_TRUE(bridge.waitForBytesWritten(5000));
        bridge.disconnectFromHost();
    }
    static void activate(QWidget *window)
    {
        QApplication::setActiveWindow(window);
        ASSERT_EVENTUALLY(window->isActiveWindow(), 5000);
    }

    // From the shop button on: F3, Enter on the shop current at open, the amount typed where the focus
    // lands, the time by its key and F8. The order is registered and heads the board.
    void shopTimeAmountAndSend(Tmainf *window, const QString &amount)
    {
        ASSERT_EVENTUALLY(!window->addressEntry()->isBusy() &&
                              control<QPushButton>(window, "btn_shop1")->isEnabled(),
                          30000);
        ASSERT_NO_FATAL_FAILURE(activate(window));
        press(Qt::Key_F3);
        Tshopf *shops = nullptr;
        ASSERT_EVENTUALLY((shops = visibleWindow<Tshopf>()) && !shops->isLoading() &&
                              !shops->grid_shop()->cell(Tshopf::ColName, 1).isEmpty(),
                          15000);
        QApplication::setActiveWindow(shops);
        ASSERT_EVENTUALLY(QApplication::focusWidget() == shops->grid_shop(), 5000);
        const QString shopName = shops->grid_shop()->cell(Tshopf::ColName, shops->preferredRow());
        press(Qt::Key_Return);
        ASSERT_EVENTUALLY(visibleWindow<Tshopf>() == nullptr, 5000);
        EXPECT_EQ(control<QLineEdit>(window, "edt_shop_name1")->text(), shopName);
        ASSERT_NO_FATAL_FAILURE(activate(window));
        ASSERT_EQ(QApplication::focusWidget(), control<MoneyEdit>(window, "edt_amount1"));
        type(amount);
        // The time by its key; the focus stays where the agent types.
        press(Qt::Key_1, Qt::AltModifier);
        EXPECT_TRUE(control<QRadioButton>(window, "rdo_time_60")->isChecked());
        EXPECT_EQ(QApplication::focusWidget(), control<MoneyEdit>(window, "edt_amount1"));
        const QString telephone = control<QLineEdit>(window, "edt_end_tel1")->text();
        StringGrid *grid = window->board()->grid();
        const int rowsBefore = grid->rowCount();
        press(Qt::Key_F8);
        EXPECT_EVENTUALLY(control<QLineEdit>(window, "edt_end_tel1")->text().isEmpty(), 15000);
        if (QMessageBox *question = visibleWindow<QMessageBox>())
            FAIL() << "asked: " << question->text().toStdString();
        ASSERT_TRUE(control<QLineEdit>(window, "edt_end_tel1")->text().isEmpty())
            << control<QStatusBar>(window, "StatusBar1")->currentMessage().toStdString() << " / "
            << control<QLabel>(window, "lbl_end_xy_latlng1")->text().toStdString() << " / outcome "
            << int(window->orderEntry()->lastOutcome()) << " saving " << window->orderEntry()->isSaving()
            << " / " << window->Insert_WebPost1->PostResult().toStdString() << " / save enabled "
            << control<QPushButton>(window, "btn_save1")->isEnabled() << " active "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className()
                                             : "none");
        ASSERT_EQ(window->orderEntry()->lastOutcome(), OrderEntry::Outcome::Registered)
            << control<QStatusBar>(window, "StatusBar1")->currentMessage().toStdString();
        ASSERT_EVENTUALLY(grid->rowCount() == rowsBefore + 1, 15000);
        EXPECT_EQ(grid->cell(OrderBoard::ColCustomerTel, 1), telephone);
        EXPECT_EQ(grid->cell(OrderBoard::ColAmount, 1), amount);
        EXPECT_EQ(grid->cell(OrderBoard::ColShopName, 1), shopName);
    }

    // A new customer's order from a ring that filled the telephone box: F2, the address typed with its
    // province, Enter to search, Enter on the first match, then the shop, the amount, the time and F8.
    void newCustomerOrder(Tmainf *window, const QString &number)
    {
        ASSERT_NO_FATAL_FAILURE(ring(number));
        ASSERT_EVENTUALLY(control<QLineEdit>(window, "edt_end_tel1")->text() == number, 10000);
        press(Qt::Key_F2);
        Tjusof *juso = nullptr;
        ASSERT_EVENTUALLY((juso = visibleWindow<Tjusof>()) != nullptr, 5000);
        QApplication::setActiveWindow(juso);
        ASSERT_EVENTUALLY(QApplication::focusWidget() == control<QLineEdit>(juso, "edt_keyword"), 5000);
        type(QStringLiteral("서울 테헤란로"));
        press(Qt::Key_Return);
        auto *matches = control<StringGrid>(juso, "grid_juso");
        ASSERT_EVENTUALLY(!juso->isSearching() && matches->rowCount() > 2, 90000);
        ASSERT_EQ(QApplication::focusWidget(), control<QLineEdit>(juso, "edt_keyword"));
        press(Qt::Key_Return);
        ASSERT_EVENTUALLY(visibleWindow<Tjusof>() == nullptr, 5000);
        EXPECT_TRUE(
            control<QLineEdit>(window, "edt_end_addr1_1")->text().contains(QStringLiteral("테헤란로")));
        ASSERT_NO_FATAL_FAILURE(shopTimeAmountAndSend(window, QStringLiteral("21000")));
    }

    QStringList m_pressed;
};

// What the agent's hands do on every call, counted: the keys besides the typed text (the address words,
// the amount) for a new customer's whole order from a ring.
TEST_F(DeskKeysTest, ANewCustomersOrderFromARingTakesSevenKeys)
{
    turnCallsOn();
    Tmainf *window = signIn();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(control<QRadioButton>(window, "rdo_time_60")->toolTip(), QStringLiteral("1시간 (Alt+1)"));
    EXPECT_EQ(control<QRadioButton>(window, "rdo_time_90")->toolTip(), QStringLiteral("1시간30분 (Alt+2)"));
    EXPECT_EQ(control<QRadioButton>(window, "rdo_time_120")->toolTip(), QStringLiteral("2시간 (Alt+3)"));
    EXPECT_EQ(control<QRadioButton>(window, "rdo_time_other1")->toolTip(), QStringLiteral("예약 (Alt+4)"));
    // A reservation's key moves on to the picker, where its moment is set.
    key(Qt::Key_4, Qt::AltModifier);
    EXPECT_TRUE(control<QRadioButton>(window, "rdo_time_other1")->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), control<QDateTimeEdit>(window, "dtp_time_other1"));
    m_pressed.clear();
    ASSERT_NO_FATAL_FAILURE(newCustomerOrder(window, QStringLiteral("010-7531-8642")));
    EXPECT_EQ(m_pressed, QStringList({"F2", "Return", "Return", "F3", "Return", "Alt+1", "F8"}));
    EXPECT_LE(m_pressed.size(), 8);
    EXPECT_TRUE(m_reported.isEmpty()) << m_reported.join(u'\n').toStdString();
    window->close();
}

// F3 pressed while the address's coordinates are on their way is not lost: the shop window opens once
// they are in, and not at all when the panel was emptied meanwhile.
TEST_F(DeskKeysTest, F3WaitsForTheAddressesCoordinates)
{
    Tmainf *window = signIn();
    ASSERT_NE(window, nullptr);
    auto *shopButton = control<QPushButton>(window, "btn_shop1");
    for (const bool emptied : {false, true}) {
        SCOPED_TRACE(emptied ? "the panel emptied meanwhile" : "the coordinates come in");
        emit window->addressEntry()->geocodingChanged(true);
        ASSERT_FALSE(shopButton->isEnabled()) << "매장선택 waits for the coordinates";
        key(Qt::Key_F3);
        EXPECT_TRUE(window->deskKeys()->isShopKeyWaiting());
        EXPECT_EQ(visibleWindow<Tshopf>(), nullptr);
        if (emptied)
            control<QPushButton>(window, "btn_cancel1")->click();
        emit window->addressEntry()->geocodingChanged(false);
        EXPECT_FALSE(window->deskKeys()->isShopKeyWaiting());
        if (emptied) {
            EXPECT_EQ(visibleWindow<Tshopf>(), nullptr);
            continue;
        }
        Tshopf *shops = nullptr;
        ASSERT_EVENTUALLY((shops = visibleWindow<Tshopf>()) != nullptr, 5000);
        ASSERT_EVENTUALLY(!shops->isLoading(), 15000);
        shops->close();
        ASSERT_EVENTUALLY(visibleWindow<Tshopf>() == nullptr, 5000);
        ASSERT_NO_FATAL_FAILURE(activate(window));
    }
    window->close();
}

// The same customer calls again after the order was cancelled: F7 takes the past order's address, then
// the shop, the amount, the time and F8.
TEST_F(DeskKeysTest, ARepeatOrderFromARingTakesFiveKeys)
{
    turnCallsOn();
    Tmainf *window = signIn();
    ASSERT_NE(window, nullptr);
    const QString number = QStringLiteral("010-8642-7531");
    ASSERT_NO_FATAL_FAILURE(newCustomerOrder(window, number));
    // The shop cancels it, and another desk's notice takes it off the board: it is a past order now.
    StringGrid *grid = window->board()->grid();
    const OrderKey key{grid->cell(OrderBoard::ColCenterId, 1), grid->cell(OrderBoard::ColCompanyId, 1),
                       grid->cell(OrderBoard::ColOrderNo, 1)};
    const DevServer::Reply cancelled = m_server.command(
        "ordermastercancel",
        {{"param1", key.K.toStdString()}, {"param2", key.N.toStdString()}, {"param3", key.C.toStdString()}});
    ASSERT_TRUE(cancelled.succeeded()) << cancelled.body;
    const int managerPort = m_server.managerPort();
    ManagerLink shopDesk([managerPort] {
        return ManagerSession{QStringLiteral("127.0.0.1"), QString::number(managerPort),
                              QStringLiteral("G01"),       QStringLiteral("agent2"),
                              QStringLiteral("1"),         false};
    });
    shopDesk.start();
    ASSERT_EVENTUALLY(shopDesk.isConnected(), 10000);
    shopDesk.sendOrderNotice(QStringLiteral("MR0003"), key);
    ASSERT_EVENTUALLY(window->board()->findOrderRow({QString(), key.K, key.N}) < 1, 15000);

    // On loopback the second order can come within the second of the first, whose number the cancelled
    // order keeps.
    ASSERT_EVENTUALLY(AppClock::now().toString(QStringLiteral("yyMMddHHmmss")) != key.N, 5000);
    ASSERT_NO_FATAL_FAILURE(ring(number));
    ASSERT_EVENTUALLY(control<QLineEdit>(window, "edt_end_tel1")->text() == number, 10000);
    auto *card = window->findChild<CallerCard *>();
    ASSERT_NE(card, nullptr);
    ASSERT_EVENTUALLY(!window->callerDesk()->isLoadingHistory() &&
                          !card->past()->cell(CallerCard::PastOrderNo, 1).isEmpty(),
                      20000);
    ASSERT_NO_FATAL_FAILURE(activate(window));
    m_pressed.clear();
    press(Qt::Key_F7);
    ASSERT_EVENTUALLY(!window->callerDesk()->isRepeating() &&
                          !control<QLineEdit>(window, "edt_end_addr1_1")->text().isEmpty(),
                      30000);
    EXPECT_TRUE(control<QLineEdit>(window, "edt_end_addr1_1")->text().contains(QStringLiteral("테헤란로")));
    ASSERT_NO_FATAL_FAILURE(shopTimeAmountAndSend(window, QStringLiteral("19500")));
    EXPECT_EQ(m_pressed, QStringList({"F7", "F3", "Return", "Alt+1", "F8"}));
    EXPECT_LE(m_pressed.size(), 5);
    EXPECT_TRUE(m_reported.isEmpty()) << m_reported.join(u'\n').toStdString();
    window->close();
}

TEST_F(DeskKeysTest, AWholeOrderGoesInWithKeyPressesOnly)
{
    Tmainf *window = signIn();
    ASSERT_NE(window, nullptr);
    StringGrid *grid = window->board()->grid();
    const int rowsBefore = grid->rowCount();
    EXPECT_EQ(control<QPushButton>(window, "btn_juso1")->toolTip(), QStringLiteral("주소입력 (F2)"));
    EXPECT_EQ(control<QPushButton>(window, "btn_save1")->text(), QStringLiteral("배달입력"));

    // F2: the address window, the keyword box in focus; Shift+Tab to the province, back, Enter searches.
    control<QLineEdit>(window, "edt_end_tel1")->setFocus();
    key(Qt::Key_F2);
    Tjusof *juso = nullptr;
    ASSERT_EVENTUALLY((juso = visibleWindow<Tjusof>()) != nullptr, 5000);
    QApplication::setActiveWindow(juso);
    ASSERT_EVENTUALLY(QApplication::focusWidget() == control<QLineEdit>(juso, "edt_keyword"), 5000);
    type(QStringLiteral("테헤란로"));
    ASSERT_TRUE(tabTo(control<QComboBox>(juso, "cbx_sido"), Qt::Key_Backtab));
    type(QStringLiteral("서울특별시"));
    ASSERT_TRUE(tabTo(control<QLineEdit>(juso, "edt_keyword")));
    key(Qt::Key_Return);
    auto *jusoGrid = control<StringGrid>(juso, "grid_juso");
    ASSERT_EVENTUALLY(!juso->isSearching() && jusoGrid->rowCount() > 2, 90000);
    // The first match is current; Right moves to its lot-number cell, and Enter still takes the road form.
    ASSERT_EQ(jusoGrid->currentIndex().row(), 0);
    control<QLineEdit>(juso, "edt_keyword")->setFocus();
    key(Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), jusoGrid);
    key(Qt::Key_Right);
    const QString road = jusoGrid->cell(0, 1);
    key(Qt::Key_Return);
    ASSERT_EVENTUALLY(visibleWindow<Tjusof>() == nullptr, 5000);
    auto *addr1 = control<QLineEdit>(window, "edt_end_addr1_1");
    EXPECT_TRUE(addr1->text().contains(QStringLiteral("테헤란로")))
        << addr1->text().toStdString() << road.toStdString();
    ASSERT_EVENTUALLY(!control<QLabel>(window, "lbl_end_xy_latlng1")->text().isEmpty() &&
                          control<QPushButton>(window, "btn_shop1")->isEnabled(),
                      30000);

    // F3: the shop window with the nearest shop current; Enter commits it.
    QApplication::setActiveWindow(window);
    ASSERT_EVENTUALLY(window->isActiveWindow(), 5000);
    key(Qt::Key_F3);
    Tshopf *shops = nullptr;
    ASSERT_EVENTUALLY((shops = visibleWindow<Tshopf>()) && !shops->isLoading() &&
                          !shops->grid_shop()->cell(Tshopf::ColName, 1).isEmpty(),
                      15000);
    QApplication::setActiveWindow(shops);
    ASSERT_EVENTUALLY(QApplication::focusWidget() == shops->grid_shop(), 5000);
    EXPECT_EQ(shops->grid_shop()->selectedRow(), shops->preferredRow());
    const QString shopName = shops->grid_shop()->cell(Tshopf::ColName, shops->preferredRow());
    key(Qt::Key_Return);
    ASSERT_EVENTUALLY(visibleWindow<Tshopf>() == nullptr, 5000);
    EXPECT_EQ(control<QLineEdit>(window, "edt_shop_name1")->text(), shopName);
    QApplication::setActiveWindow(window);
    ASSERT_EVENTUALLY(window->isActiveWindow(), 5000);

    // The amount has the focus after the shop; telephone, time and amount by Tab, typing and Space.
    type(QStringLiteral("21000"));
    ASSERT_TRUE(tabTo(control<QLineEdit>(window, "edt_end_tel1"), Qt::Key_Backtab));
    type(QStringLiteral("010-2468-1357"));
    // Tab reaches the time choices; the arrows move among them and Space chooses.
    for (int i = 0; i < 20 && !QApplication::focusWidget()->objectName().startsWith(u"rdo_time"); ++i)
        key(Qt::Key_Tab);
    ASSERT_TRUE(QApplication::focusWidget()->objectName().startsWith(u"rdo_time"));
    auto *ninety = control<QRadioButton>(window, "rdo_time_90");
    for (int i = 0; i < 4 && QApplication::focusWidget() != ninety; ++i)
        key(Qt::Key_Left);
    for (int i = 0; i < 4 && QApplication::focusWidget() != ninety; ++i)
        key(Qt::Key_Right);
    ASSERT_EQ(QApplication::focusWidget(), ninety);
    key(Qt::Key_Space);
    EXPECT_TRUE(ninety->isChecked());

    // F8 registers.
    key(Qt::Key_F8);
    EXPECT_EVENTUALLY(control<QLineEdit>(window, "edt_end_tel1")->text().isEmpty(), 15000);
    ASSERT_EQ(window->orderEntry()->lastOutcome(), OrderEntry::Outcome::Registered)
        << window->AdvAlert->messages().join(u'\n').toStdString() << " / "
        << control<QStatusBar>(window, "StatusBar1")->currentMessage().toStdString() << " / focus "
        << QApplication::focusWidget()->objectName().toStdString();
    EXPECT_EQ(window->orderEntry()->lastOutcome(), OrderEntry::Outcome::Registered);
    ASSERT_EVENTUALLY(grid->rowCount() == rowsBefore + 1, 15000);
    EXPECT_EQ(grid->cell(OrderBoard::ColCustomerTel, 1), QStringLiteral("010-2468-1357"));
    EXPECT_EQ(grid->cell(OrderBoard::ColAmount, 1), QStringLiteral("21000"));
    EXPECT_EQ(grid->cell(OrderBoard::ColShopName, 1), shopName);

    // The emptied panel waits for the next caller's telephone.
    EXPECT_EQ(QApplication::focusWidget(), control<QLineEdit>(window, "edt_end_tel1"));

    // Ctrl+F: the filter line; typed digits find the new order alone.
    key(Qt::Key_F, Qt::ControlModifier);
    QLineEdit *filterLine = window->deskKeys()->boardView()->filterLine();
    ASSERT_EQ(QApplication::focusWidget(), filterLine);
    type(QStringLiteral("24681357"));
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(grid->model()->index(0, OrderBoard::ColCustomerTel).data().toString(),
              QStringLiteral("010-2468-1357"));
    EXPECT_TRUE(m_reported.isEmpty()) << m_reported.join(u'\n').toStdString();
    window->close();
}

TEST_F(DeskKeysTest, PagesByKeyTheEditDialogsEnterNeverCancelsAndTheMuteSwitchIsRemembered)
{
    Tmainf *window = signIn();
    ASSERT_NE(window, nullptr);
    auto *pager = control<QTabWidget>(window, "pager");
    key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(pager->currentWidget()->objectName(), QStringLiteral("page2"));
    key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(pager->currentWidget()->objectName(), QStringLiteral("page1"));

    // The counts and the mute switch sit in the status bar; the switch goes to the desk's own file.
    auto *counts = control<QLabel>(window, "lbl_board_counts1");
    EXPECT_EVENTUALLY(counts->text().startsWith(QStringLiteral("접수 ")), 5000);
    auto *mute = control<QToolButton>(window, "btn_mute1");
    EXPECT_FALSE(mute->isChecked());
    mute->setFocus();
    key(Qt::Key_Space);
    EXPECT_TRUE(mute->isChecked());
    EXPECT_TRUE(window->deskKeys()->boardView()->isMuted());
    EXPECT_TRUE(DeskPrefs::flag(QString::fromLatin1(DeskKeys::kMutedPref), false));
    QFile settings(m_dir.path() + QStringLiteral("/desk_agent.ini"));
    if (settings.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(settings.readAll().contains(DeskKeys::kMutedPref))
            << "never in the design's settings file";
    }

    // The edit dialog of the first order: its first line names the customer; Enter on "배달취소" asks,
    // and Enter on the question keeps the order; Escape closes.
    StringGrid *grid = window->board()->grid();
    const QString tel = grid->cell(OrderBoard::ColCustomerTel, 1);
    const QString K = grid->cell(OrderBoard::ColCompanyId, 1);
    const QString N = grid->cell(OrderBoard::ColOrderNo, 1);
    const std::string stateBefore = grid->cell(OrderBoard::ColStateCode, 1).toStdString();
    grid->selectRow(1);
    control<QPushButton>(window, "btn_orderedit1")->setFocus();
    key(Qt::Key_Return); // Enter on a focused button presses it
    Tordereditf *edit = nullptr;
    ASSERT_EVENTUALLY((edit = visibleWindow<Tordereditf>()) != nullptr, 5000);
    auto *who = control<QLabel>(edit, "lbl_order_who1");
    ASSERT_EVENTUALLY(who->text().contains(tel) && !tel.isEmpty(), 15000);
    QApplication::setActiveWindow(edit);
    auto *cancel = control<QPushButton>(edit, "btn_delivery_cancel");
    ASSERT_EVENTUALLY(cancel->isEnabled(), 15000);
    cancel->setFocus();
    key(Qt::Key_Return);
    QMessageBox *question = nullptr;
    ASSERT_EVENTUALLY((question = edit->findChild<QMessageBox *>()) && question->isVisible(), 5000);
    QApplication::setActiveWindow(question);
    ASSERT_EVENTUALLY(QApplication::focusWidget() && QApplication::focusWidget()->window() == question, 5000);
    key(Qt::Key_Return);
    ASSERT_EVENTUALLY(!question->isVisible() || edit->findChild<QMessageBox *>() == nullptr, 5000);
    const DevServer::Reply info = m_server.command(
        "ordermasterinfo", {{"param1", K.toStdString()},
                            {"param2", N.toStdString()},
                            {"param3", grid->cell(OrderBoard::ColCenterId, 1).toStdString()}});
    ASSERT_TRUE(info.succeeded()) << info.body;
    EXPECT_EQ(info.rows.at(0).at("state2"), stateBefore) << "the order was not cancelled";
    ASSERT_EVENTUALLY(edit->isVisible(), 5000);
    QApplication::setActiveWindow(edit);
    control<QLineEdit>(edit, "edt_memo1")->setFocus();
    key(Qt::Key_Escape);
    EXPECT_EVENTUALLY(visibleWindow<Tordereditf>() == nullptr, 5000);
    EXPECT_TRUE(m_reported.isEmpty()) << m_reported.join(u'\n').toStdString();
    window->close();
}

} // namespace
