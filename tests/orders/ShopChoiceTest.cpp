// The shop selection window and the main window's shop button against a scripted order service: the
// list as the service sends it, the commit guard, what a commit writes, the card-payment switch, the
// "MR0041" notice and the delivery distance before and after an address.

#include "../board/BoardTestSupport.h"
#include "Controls.h"
#include "EntryTestSupport.h"
#include "support/Eventually.h"
#include "support/QStringPrinter.h"

#include "common/DeployConfig.h"
#include "common/ErrorReport.h"
#include "common/func.h"
#include "geo/ShopChoice.h"
#include "geo/shopu.h"
#include "widgets/MoneyEdit.h"
#include "widgets/StringGrid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace boardtest;
using namespace entrytest;

namespace {

// Hands reply() the rows together with their count as text. A null `records` means "count the
// rows", so two rows give "2"; any text that is not null goes out as it stands, which lets a case
// state the count itself.
std::string shopsReply(const QJsonArray &rows, const QString &records = {})
{
    return reply(QStringLiteral("1"), records.isNull() ? QString::number(rows.size()) : records, rows);
}

// Holds one ShopChoice wired to a test panel, with everything the cases look at collected in
// lists. The members depend on their order: `choice` takes pointers to the button, the panel's
// controls and `owner` while it is constructed, so these stand before it, and as members are
// destroyed in reverse it is gone before they are. The button is a member and also a child of
// `owner`; declared after it, it is destroyed first and leaves its parent before the parent
// deletes its children.
class ShopChoiceTest : public ::testing::Test
{
protected:
    // Points the deployment settings at the scripted service, then gives it a default list of two
    // shops, so a case that needs no special row can open the window at once.
    void SetUp() override
    {
        DeployConfig config;
        config.orderServer = QStringLiteral("127.0.0.1");
        config.orderPort = service.port();
        DeployConfig::setCurrent(config);
        setRows(QJsonArray{shopRow(QStringLiteral("S10001"), QStringLiteral("펠로라 강남역점")),
                           shopRow(QStringLiteral("S10004"), QStringLiteral("펠로라 잠실점"))});
        // The sink that was in place is kept for TearDown. The new one writes into this fixture,
        // so it must not stay installed after the case.
        m_previousSink = ErrorReport::setSink([this](const QString &text) { reported << text; });
        QObject::connect(&choice, &ShopChoice::statusMessage, &choice,
                         [this](const QString &text) { statusLines << text; });
        owner.show();
    }

    // Undoes SetUp while the members still exist. The settings and the error sink are shared by
    // the whole test program, and the sink's lambda holds `this`.
    void TearDown() override
    {
        // Some cases end with the shop window still open, as the one with the unreadable row does.
        if (choice.shopWindow())
            choice.shopWindow()->close();
        owner.close();
        ErrorReport::setSink(m_previousSink);
        DeployConfig::setCurrent(DeployConfig());
    }

    // Replaces what the service answers from now on. Calling it again between two openings changes
    // the list the next window gets.
    void setRows(const QJsonArray &rows, const QString &records = {})
    {
        // The text is built once and captured by value, so the handler does not depend on `rows`
        // after this call. Each request gets the same text, whatever it asks for.
        const std::string body = shopsReply(rows, records);
        service.setHandler([body](const ScriptedOrderService::Request &) { return body; });
    }

    // The braces fill ShopFields by position, so the order here has to follow that of its members.
    // The commit case below reads all eleven controls by name and would show two that were
    // swapped.
    ShopFields fields() const
    {
        return {panel->edt_shop_name1,         panel->edt_shop_code1,  panel->edt_shop_addr1,
                panel->edt_delivery_distance1, panel->edt_shop_tel1,   panel->lbl_shop_xy_latlng1,
                panel->lbl_center_id1,         panel->lbl_company_id1, panel->lbl_shop_addr1_split,
                panel->lbl_shop_vaninfo1,      panel->lbl_businessno1};
    }

    // Opens the window through the shop button and waits for its list.
    Tshopf *openShops()
    {
        // The handler is called directly and the window is expected to exist as soon as it
        // returns; only its list comes later.
        choice.btn_shop1Click();
        Tshopf *window = choice.shopWindow();
        // A fatal assertion needs a function returning void, so this one notes the failure and
        // returns null. That is why the callers follow with ASSERT_NE before they use the window.
        EXPECT_NE(window, nullptr);
        if (!window)
            return nullptr;
        // Not loading is also true of a window that has not begun, so the wait asks for a request
        // at the service as well.
        EXPECT_EVENTUALLY(window->isVisible() && !window->isLoading() && !service.requests().empty(), 10000);
        return window;
    }

    // Declared first and therefore destroyed last, after the objects that send requests to it.
    ScriptedOrderService service;
    Panel panel;
    QWidget owner;
    QPushButton btn_shop1{&owner};
    // One "centre|company" text for each shopChosen signal, so the list shows how often it was
    // emitted as well as with what.
    QStringList shopNotices;
    QStringList reported;
    QStringList statusLines;
    // Filled by position like ShopFields above. The member initializers read `panel`, which must
    // already be constructed here.
    ShopChoice choice{ShopChoice::Controls{&btn_shop1, panel->lbl_end_xy_latlng1, panel->edt_amount1,
                                           panel->rdo_payment1_card, fields(), panel->rdo_payment1_cash,
                                           panel->edt_end_addr1_1, panel->edt_end_addr1_2},
                      &owner};
    // What the main window passes on to the manager server as "MR0041".
    QMetaObject::Connection heard =
        QObject::connect(&choice, &ShopChoice::shopChosen,
                         [this](const QString &C, const QString &K) { shopNotices << C + u'|' + K; });

private:
    ErrorReport::Sink m_previousSink;
};

// Covers an opening from request to close without a commit: what is asked, how the rows appear,
// and that closing alone chooses nothing.
TEST_F(ShopChoiceTest, TheListIsAskedForAroundTheCustomerAndShownInTheServicesOrder)
{
    // The label holds latitude, longitude, x and y. The request below carries the third and fourth
    // fields, 314300.5 and 544500.25, as param11 and param12; the first two are not what these
    // parameters take.
    panel->lbl_end_xy_latlng1->setText(QStringLiteral("37.4979|127.0276|314300.5|544500.25"));
    Tshopf *window = openShops();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("매장 찾기"));
    EXPECT_EQ(window->lbl_company_part()->text(), QStringLiteral("펠로라"));
    EXPECT_FALSE(window->lbl_latlng()->isVisible());
    EXPECT_TRUE(window->isModal());

    const auto requests = service.requests();
    // Opening the window asks for the list exactly once.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/app.delivery/app.vrn/app.vrn.manager.load.asp");
    EXPECT_EQ(requests[0].field("key1"), "shoplist");
    EXPECT_EQ(requests[0].field("param11"), "314300.5");
    EXPECT_EQ(requests[0].field("param12"), "544500.25");

    StringGrid *grid = window->grid_shop();
    // Two shops and the heading make three rows. Row 0 is the heading, so the first shop is row 1.
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->colCount(), 21); // the design's 18, the two of each shop's load and its quote
    EXPECT_EQ(grid->cell(Tshopf::ColName, 0), QStringLiteral("매장명"));
    EXPECT_EQ(grid->cell(Tshopf::ColBusinessNo, 0), QStringLiteral("사업자번호"));
    EXPECT_EQ(grid->colWidth(Tshopf::ColAddress), 460);
    // The centre id has a column of no width: the agent does not see it, though the grid still has
    // the column.
    EXPECT_EQ(grid->colWidth(Tshopf::ColCenterId), 0);
    EXPECT_EQ(grid->cell(Tshopf::ColName, 1), QStringLiteral("펠로라 강남역점"));
    EXPECT_EQ(grid->cell(Tshopf::ColName, 2), QStringLiteral("펠로라 잠실점"));
    EXPECT_EQ(grid->cell(Tshopf::ColAddress, 1), QStringLiteral("서울 강남구 역삼동 823-1 1층"));
    EXPECT_TRUE(requireChild<QLabel>(window, "lbl_shop_note")->text().isEmpty());
    requireChild<QPushButton>(window, "btn_close")->click();
    // The window goes away some time after the click, so its disappearance is waited for and not
    // read at once.
    EXPECT_EVENTUALLY(choice.shopWindow() == nullptr, 5000);
    EXPECT_TRUE(shopNotices.isEmpty());
}

TEST_F(ShopChoiceTest, OpenedBeforeADeliveryAddressTheWindowSaysSo)
{
    // Three ways of having no position: no text, zeros, and a latitude and longitude whose x and y
    // are blank. The last shows that latitude and longitude alone are not enough. Both address
    // lines are empty in each round, which is what makes this the "enter the address first" line
    // and not the one about missing coordinates.
    for (const char16_t *place : {u"", u"0|0|0|0", u"37.4979|127.0276| | "}) {
        panel->lbl_end_xy_latlng1->setText(QString::fromUtf16(place));
        Tshopf *window = openShops();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(requireChild<QLabel>(window, "lbl_shop_note")->text(),
                  QStringLiteral("배달주소를 먼저 입력하세요."));
        requireChild<QPushButton>(window, "btn_close")->click();
        EXPECT_EVENTUALLY(choice.shopWindow() == nullptr, 5000);
    }
}

// An address the geocoder did not place, or one typed by hand, is there: what is missing is its position.
TEST_F(ShopChoiceTest, AnAddressWithoutItsPositionIsSaidAsSuch)
{
    // Either address line counts as an address by itself: the cases fill the first alone, both,
    // and the second alone. Zeros and an empty label are both a missing position.
    const struct
    {
        const char16_t *addressLine;
        const char16_t *detailLine;
        const char16_t *place;
    } cases[] = {
        {u"서울 강남구 역삼동 825", u"", u"0|0|0|0"},
        {u"서울 강남구 역삼동 825", u"3층", u""},
        {u"", u"역삼동 825 3층", u""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.addressLine).toStdString() + " / " +
                     QString::fromUtf16(c.detailLine).toStdString());
        panel->edt_end_addr1_1->setText(QString::fromUtf16(c.addressLine));
        panel->edt_end_addr1_2->setText(QString::fromUtf16(c.detailLine));
        panel->lbl_end_xy_latlng1->setText(QString::fromUtf16(c.place));
        Tshopf *window = openShops();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->noteText(), QStringLiteral("배달주소의 좌표가 없어 거리를 계산하지 못했습니다."));
        requireChild<QPushButton>(window, "btn_close")->click();
        EXPECT_EVENTUALLY(choice.shopWindow() == nullptr, 5000);
    }
    // With its position the window has nothing to say.
    panel->lbl_end_xy_latlng1->setText(QStringLiteral("37.4979|127.0276|314300.5|544500.25"));
    // The second address line still holds the last case's text, so the note is empty because of
    // the position alone.
    Tshopf *window = openShops();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->noteText(), QString());
}

// The shop current at open is the nearest one a commit takes, and Enter takes it.
TEST_F(ShopChoiceTest, TheShopCurrentAtOpenCanAlwaysBeTaken)
{
    // A shop row: its name, distance, which identifier it lacks ("" for none) and whether it takes cards.
    struct Shop
    {
        // Also what a case is judged by: the names within a list differ, so the name of the
        // current row tells which shop was picked.
        const char16_t *name;
        const char16_t *distance;
        const char *lacks;
        bool cards;
    };
    // The order of the rules can be read from the cases. A shop lacking an identifier is out. With
    // card payment, shops taking cards come before the others, but one of the others is taken when
    // no card shop is left. Among those remaining a distance with digits comes before one without,
    // then the smaller wins, and with no digits anywhere the first in the list does. In
    // CardShopsByRealDistanceFirst the shop at 10 takes no cards and the first has no digits, so
    // the one at 3000 is taken.
    const struct
    {
        const char *name;
        std::vector<Shop> shops;
        bool card;             // the panel's payment is card
        const char16_t *taken; // the shop current at open; empty: none
    } cases[] = {
        {"NearestWithoutCentre",
         {{u"센터없음", u"50", "center_id", true}, {u"둘째", u"120", "", true}},
         false,
         u"둘째"},
        {"NearestWithoutShopCode",
         {{u"코드없음", u"50", "company_code", true}, {u"둘째", u"120", "", true}},
         false,
         u"둘째"},
        {"NearestWithoutCompany",
         {{u"업소없음", u"50", "company_id", true}, {u"둘째", u"120", "", true}},
         false,
         u"둘째"},
        {"DistanceWithoutDigitsAfterAFarOne",
         {{u"거리모름", u"정보없음", "", true}, {u"멀리", u"9000", "", true}},
         false,
         u"멀리"},
        {"DistanceWithoutDigitsAfterZero",
         {{u"거리모름", u"-", "", true}, {u"바로옆", u"0", "", true}},
         false,
         u"바로옆"},
        {"OnlyDistancesWithoutDigits",
         {{u"모름1", u"", "", true}, {u"모름2", u"abc", "", true}},
         false,
         u"모름1"},
        {"CashTakesTheNearest",
         {{u"현금만", u"100", "", false}, {u"카드", u"500", "", true}},
         false,
         u"현금만"},
        {"CardTakesTheNearestWithCards",
         {{u"현금만", u"100", "", false}, {u"카드", u"500", "", true}},
         true,
         u"카드"},
        {"CardShopWithoutCentreIsPassedOver",
         {{u"현금만", u"100", "", false}, {u"카드센터없음", u"50", "center_id", true}},
         true,
         u"현금만"},
        {"CardShopsByRealDistanceFirst",
         {{u"카드모름", u"없음", "", true}, {u"현금만", u"10", "", false}, {u"카드먼", u"3000", "", true}},
         true,
         u"카드먼"},
        {"NothingCanBeTaken",
         {{u"센터없음", u"50", "center_id", true}, {u"업소없음", u"60", "company_id", true}},
         false,
         u""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The name written by the round before would otherwise still be there, and the last check
        // of a case that takes nothing expects an empty field.
        panel->edt_shop_name1->clear();
        // A shop without cards committed in an earlier round leaves this button disabled, and
        // click() does nothing on a disabled button.
        panel->rdo_payment1_card->setEnabled(true);
        (c.card ? panel->rdo_payment1_card : panel->rdo_payment1_cash)->click();
        QJsonArray rows;
        int n = 0;
        for (const Shop &shop : c.shops) {
            QJsonObject row = shopRow(QStringLiteral("S%1").arg(++n), QString::fromUtf16(shop.name),
                                      QString::fromUtf16(shop.distance));
            // The member is emptied and not removed: a row with a member missing is an unreadable
            // row, which is a different case. An empty `lacks` starts with the terminating zero,
            // so nothing is changed.
            if (*shop.lacks)
                row[QLatin1String(shop.lacks)] = "";
            // With both parts empty the shop's card network label is only "|", which is too short
            // to count as taking cards.
            if (!shop.cards) {
                row["vancompany"] = "";
                row["vancode"] = "";
            }
            rows.append(row);
        }
        setRows(rows);
        Tshopf *window = openShops();
        ASSERT_NE(window, nullptr);
        StringGrid *grid = window->grid_shop();
        const QString taken = QString::fromUtf16(c.taken);
        // Row 0 is the heading, so a preferred row of 0 stands for none and is compared as an
        // empty name.
        EXPECT_EQ(window->preferredRow() ? grid->cell(Tshopf::ColName, window->preferredRow()) : QString(),
                  taken);
        // With none to take, the list's first row is current as the focus leaves it, and Enter says why.
        if (!taken.isEmpty()) {
            EXPECT_EQ(grid->cell(Tshopf::ColName, grid->selectedRow()), taken);
        }
        // Pressed without selecting anything first, so Enter acts on the row that opening the
        // window made current.
        QTest::keyClick(grid, Qt::Key_Return);
        if (taken.isEmpty()) {
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(window->noteText().contains(QStringLiteral("이 매장은 선택할 수 없습니다: ")))
                << window->noteText().toStdString();
            requireChild<QPushButton>(window, "btn_close")->click();
        }
        // Reached both ways: Enter has closed the window by its commit, or the close button was
        // clicked after a refusal.
        ASSERT_EVENTUALLY(choice.shopWindow() == nullptr, 5000);
        EXPECT_EQ(panel->edt_shop_name1->text(), taken);
    }
}

// Loads the list into a window built here, without ShopChoice and without showing it, so the grid
// can be read as soon as the load has finished.
TEST_F(ShopChoiceTest, ListEdgeCases)
{
    QJsonObject fraction = shopRow(QStringLiteral("S1"), QStringLiteral("a"));
    // The fraction is cut off and not rounded: "81.7" becomes 81, where rounding would give 82. A
    // distance without digits, as in the next row, is shown as 0.
    fraction["distance"] = "81.7";
    QJsonObject noDigit = shopRow(QStringLiteral("S2"), QStringLiteral("b"));
    noDigit["distance"] = "abc";
    setRows(QJsonArray{fraction, noDigit});
    Tshopf window(nullptr, fields());
    auto outcome = launch(window.loadShopList());
    ASSERT_TRUE(finish(outcome));
    EXPECT_EQ(window.grid_shop()->cell(Tshopf::ColDistance, 1), QStringLiteral("81"));
    EXPECT_EQ(window.grid_shop()->cell(Tshopf::ColDistance, 2), QStringLiteral("0"));

    // The second load runs on the same window, so this also shows that the rows of the first are
    // gone. An empty list is no failure, and the grid keeps one blank row under the heading.
    setRows(QJsonArray{}, QStringLiteral("0"));
    outcome = launch(window.loadShopList());
    ASSERT_TRUE(finish(outcome));
    EXPECT_FALSE(outcome->failed);
    ASSERT_EQ(window.grid_shop()->rowCount(), 2);
    EXPECT_TRUE(window.grid_shop()->cell(Tshopf::ColName, 1).isEmpty());
}

// Rows are read in order up to the first that cannot be read. The first shop stays in row 1 and
// row 2 is left without a name, so neither the broken row nor the good one behind it is shown
// there.
TEST_F(ShopChoiceTest, AnUnreadableRowGoesToTheErrorReportAndTheRowsBeforeItStay)
{
    QJsonObject broken = shopRow(QStringLiteral("S3"), QStringLiteral("c"));
    // Removing the member, and not emptying it, is what makes the row unreadable. The report is
    // expected to name it.
    broken.remove("vancode");
    setRows(QJsonArray{shopRow(QStringLiteral("S1"), QStringLiteral("a")), broken,
                       shopRow(QStringLiteral("S4"), QStringLiteral("d"))});
    Tshopf *window = openShops();
    ASSERT_NE(window, nullptr);
    ASSERT_EVENTUALLY(!reported.isEmpty(), 5000);
    EXPECT_TRUE(reported[0].contains(QStringLiteral("vancode")));
    EXPECT_EQ(window->grid_shop()->cell(Tshopf::ColName, 1), QStringLiteral("a"));
    EXPECT_TRUE(window->grid_shop()->cell(Tshopf::ColName, 2).isEmpty());
    EXPECT_TRUE(window->isVisible());
}

// The refused shop is listed first and a good one second, so the case can move between a row with
// a reason and a row without.
TEST_F(ShopChoiceTest, AShopWithoutItsCentreCannotBeCommitted)
{
    QJsonObject noCentre = shopRow(QStringLiteral("S9"), QStringLiteral("센터없음"));
    noCentre["center_id"] = "";
    setRows(QJsonArray{noCentre, shopRow(QStringLiteral("S1"), QStringLiteral("펠로라 강남역점"))});
    panel->lbl_end_xy_latlng1->setText(QStringLiteral("37.4979|127.0276|314300.5|544500.25"));
    Tshopf *window = openShops();
    ASSERT_NE(window, nullptr);
    StringGrid *grid = window->grid_shop();
    const QString refused = QStringLiteral("이 매장은 선택할 수 없습니다: 센터 정보가 없습니다.");
    // Nothing is said at open: the address has its position, and the shop made current is the
    // second, which can be taken.
    EXPECT_EQ(window->noteText(), QString());
    // "입 력", Enter and a double click on it each keep the window open, with one line saying why.
    const std::vector<std::pair<const char *, std::function<void()>>> presses = {
        {"입 력",
         [window] {
             requireChild<QPushButton>(window, "btn_save")->click();
         }},
        {"Enter",
         [grid] {
             QTest::keyClick(grid, Qt::Key_Return);
         }},
        {"double click",
         [grid] {
             // The arguments are column and row, so this is the first shop's name cell.
             emit grid->cellDoubleClicked(0, 1);
         }},
    };
    for (const auto &[name, press] : presses) {
        SCOPED_TRACE(name);
        // Each round ends on row 2, so the refused shop has to be made current again before the
        // next press.
        grid->selectRow(1);
        press();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->noteText(), refused);
        // A refusal leaves no trace outside the window: no field is filled and no signal goes out.
        EXPECT_TRUE(panel->edt_shop_name1->text().isEmpty());
        EXPECT_TRUE(shopNotices.isEmpty());
        // Another shop current, and the line goes with its reason.
        grid->selectRow(2);
        EXPECT_EQ(window->noteText(), QString());
    }
}

// Each identifier a commit needs, missing, is named; a position line stays above the refusal.
TEST_F(ShopChoiceTest, TheRefusalNamesWhatTheShopLacks)
{
    // Several missing identifiers share one line, joined by a comma, with the shop code before the
    // centre.
    const struct
    {
        std::vector<const char *> lacks;
        const char16_t *line;
    } cases[] = {
        {{"company_code"}, u"이 매장은 선택할 수 없습니다: 매장코드가 없습니다."},
        {{"center_id"}, u"이 매장은 선택할 수 없습니다: 센터 정보가 없습니다."},
        {{"company_id"}, u"이 매장은 선택할 수 없습니다: 업소 정보가 없습니다."},
        {{"company_code", "center_id"}, u"이 매장은 선택할 수 없습니다: 매장코드, 센터 정보가 없습니다."},
    };
    // An address with zeros for its position gives the window its own line at open, so the refusal
    // has to be added below that line and not written over it.
    panel->edt_end_addr1_1->setText(QStringLiteral("서울 강남구 역삼동 825"));
    panel->lbl_end_xy_latlng1->setText(QStringLiteral("0|0|0|0"));
    for (const auto &c : cases) {
        const QString line = QString::fromUtf16(c.line);
        SCOPED_TRACE(line.toStdString());
        QJsonObject row = shopRow(QStringLiteral("S9"), QStringLiteral("모자람"));
        for (const char *member : c.lacks)
            row[QLatin1String(member)] = "";
        setRows(QJsonArray{row});
        Tshopf *window = openShops();
        ASSERT_NE(window, nullptr);
        window->grid_shop()->selectRow(1);
        QTest::keyClick(window->grid_shop(), Qt::Key_Return);
        // A second press says it once.
        QTest::keyClick(window->grid_shop(), Qt::Key_Return);
        EXPECT_TRUE(window->isVisible());
        // The whole text is compared, so a refusal repeated by the second press would fail here.
        EXPECT_EQ(window->noteText(),
                  QStringLiteral("배달주소의 좌표가 없어 거리를 계산하지 못했습니다.\n") + line);
        requireChild<QPushButton>(window, "btn_close")->click();
        ASSERT_EVENTUALLY(choice.shopWindow() == nullptr, 5000);
    }
}

// Follows one commit into each of the shop fields, with a row whose parts are awkward on purpose.
TEST_F(ShopChoiceTest, ACommitFillsTheShopFieldsAndTellsTheManager)
{
    QJsonObject chosen = shopRow(QStringLiteral("S10004"), QStringLiteral("펠로라 잠실점"));
    // The separator inside a part is kept where the address is shown, "40|1", but taken out of the
    // split label, where it would start a new field: "401". The empty third part becomes a blank
    // there, so the label still has three fields, and GetToken reads that blank back as empty.
    chosen["addr2"] = "40|1";
    chosen["addr3"] = "";
    chosen["distance"] = "7,300";
    setRows(QJsonArray{shopRow(QStringLiteral("S10001"), QStringLiteral("펠로라 강남역점")), chosen});
    Tshopf *window = openShops();
    ASSERT_NE(window, nullptr);
    // Column 0, row 2: the second shop, which is not the one a default would point to by position.
    emit window->grid_shop()->cellDoubleClicked(0, 2);
    ASSERT_EVENTUALLY(choice.shopWindow() == nullptr, 5000);

    EXPECT_EQ(panel->edt_shop_name1->text(), QStringLiteral("펠로라 잠실점"));
    EXPECT_EQ(panel->edt_shop_code1->text(), QStringLiteral("PS10004"));
    EXPECT_EQ(panel->edt_shop_addr1->text(), QStringLiteral("서울 강남구 역삼동 40|1"));
    EXPECT_EQ(panel->edt_shop_tel1->text(), QStringLiteral("02-555-1234"));
    EXPECT_EQ(panel->lbl_center_id1->text(), QStringLiteral("C1100"));
    // The company id and the shop code are separate items, "S10004" and "PS10004" here. The notice
    // to the manager carries the centre and the company id, not the shop code.
    EXPECT_EQ(panel->lbl_company_id1->text(), QStringLiteral("S10004"));
    EXPECT_EQ(panel->lbl_shop_xy_latlng1->text(),
              QStringLiteral("37.497900|127.027600|314214.756|544414.484"));
    EXPECT_EQ(panel->lbl_shop_addr1_split->text(), QStringLiteral("서울 강남구 역삼동|401| "));
    EXPECT_EQ(GetToken(panel->lbl_shop_addr1_split->text(), 2, u'|'), QString());
    EXPECT_EQ(panel->lbl_shop_vaninfo1->text(), QStringLiteral("한국정보통신|KICC0101"));
    EXPECT_EQ(panel->lbl_businessno1->text(), QStringLiteral("214-81-10231"));
    // No address yet: the service's distance stays.
    EXPECT_EQ(panel->edt_delivery_distance1->text(), QStringLiteral("7,300"));
    // Comparing the whole list also shows that one commit emits the signal once.
    EXPECT_EQ(shopNotices, QStringList{QStringLiteral("C1100|S10004")});
    EXPECT_EQ(choice.tag(), 0);
}

TEST_F(ShopChoiceTest, AnAddressWithCoordinatesReplacesTheServicesDistance)
{
    QJsonObject near = shopRow(QStringLiteral("S10001"), QStringLiteral("펠로라 강남역점"));
    // The address below differs from this position by 314500.5 - 314200.5 = 300 and 544800.25 -
    // 544400.25 = 400. The straight line is the root of 90000 + 160000, which is 500, and that
    // replaces the distance the service sent.
    near["x"] = "314200.5";
    near["y"] = "544400.25";
    setRows(QJsonArray{near, shopRow(QStringLiteral("S10004"), QStringLiteral("펠로라 잠실점"))});
    // 300 m east and 400 m north of the shop.
    panel->lbl_end_xy_latlng1->setText(QStringLiteral("37.5|127.03|314500.5|544800.25"));
    Tshopf *window = openShops();
    ASSERT_NE(window, nullptr);
    // No row is selected first, so the commit takes the shop the window chose at open.
    requireChild<QPushButton>(window, "btn_save")->click();
    ASSERT_EVENTUALLY(choice.shopWindow() == nullptr, 5000);
    EXPECT_EQ(panel->edt_shop_name1->text(), QStringLiteral("펠로라 강남역점"))
        << "the nearest is preselected";
    EXPECT_EQ(panel->edt_delivery_distance1->text(), QStringLiteral("500"));
}

TEST_F(ShopChoiceTest, CardPaymentFollowsTheShopsCardNetwork)
{
    const QString cashAgain =
        QStringLiteral("이 매장은 카드결제를 받지 않아 결제방법을 현금으로 바꿨습니다.");
    // The label of company, "|" and code decides by its length. "KSNET|012" has 5 + 1 + 3 = 9
    // characters and turns card payment off; "KSNET|0123" has 10 and leaves it on. Only a payment
    // that was card is changed, to cash and with a status line; cash and advance stay as chosen.
    const struct
    {
        const char *vanCompany;
        const char *vanCode;
        QRadioButton *chosen; // the payment chosen before the shop
        bool cardEnabled;
        QRadioButton *sent; // the payment the order would carry
        bool said;          // the status line tells of the change
    } cases[] = {
        {"", "", panel->rdo_payment1_cash, false, panel->rdo_payment1_cash, false}, // "|"
        {"KSNET", "012", panel->rdo_payment1_advance, false, panel->rdo_payment1_advance,
         false},                                                                            // 9 with "|"
        {"KSNET", "0123", panel->rdo_payment1_card, true, panel->rdo_payment1_card, false}, // 10
        {"한국정보통신", "KICC0101", panel->rdo_payment1_cash, true, panel->rdo_payment1_cash, false},
        // A card chosen for a shop that takes no cards is not sent as a card payment.
        {"", "", panel->rdo_payment1_card, false, panel->rdo_payment1_cash, true},
        {"KSNET", "012", panel->rdo_payment1_card, false, panel->rdo_payment1_cash, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.vanCompany) + "|" + c.vanCode + " " +
                     c.chosen->objectName().toStdString());
        // Needed before the click: a round before may have disabled the button, and the click
        // would then choose nothing.
        panel->rdo_payment1_card->setEnabled(true);
        c.chosen->click();
        // Cleared after the payment is chosen, so that the lines compared below come from the
        // commit alone.
        statusLines.clear();
        QJsonObject row = shopRow(QStringLiteral("S1"), QStringLiteral("a"));
        row["vancompany"] = c.vanCompany;
        row["vancode"] = c.vanCode;
        setRows(QJsonArray{row});
        // Without this the wait in openShops would find a request of an earlier round.
        service.clearRequests();
        Tshopf *window = openShops();
        ASSERT_NE(window, nullptr);
        requireChild<QPushButton>(window, "btn_save")->click();
        ASSERT_EVENTUALLY(choice.shopWindow() == nullptr, 5000);
        EXPECT_EQ(panel->rdo_payment1_card->isEnabled(), c.cardEnabled);
        EXPECT_TRUE(c.sent->isChecked());
        EXPECT_EQ(statusLines, c.said ? QStringList{cashAgain} : QStringList{});
    }
    // The last round's label keeps the network as the service sent it, though it was too short for
    // card payment.
    EXPECT_EQ(panel->lbl_shop_vaninfo1->text(), QStringLiteral("KSNET|012"));
}

} // namespace
