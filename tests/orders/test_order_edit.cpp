// The order edit dialog against a scripted order service on loopback: loading, the state rules, what a
// save and a cancel send, the faults it guards against, and the edit action that follows the board.

#include "OrderEditTestSupport.h"
#include "support/Eventually.h"

#include "common/func.h"
#include "link/ManagerLink.h"
#include "orders/OrderBoard.h"
#include "orders/OrderEditAction.h"
#include "orders/PostQueue.h"
#include "orders/ordereditu.h"
#include "widgets/StringGrid.h"
#include "widgets/uifunc.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace boardtest;
using namespace edittest;

namespace {

// The dialog's controls by their names.
template <typename T> T *control(QWidget *dialog, const char *name)
{
    // A null dialog and an unknown name both end as a noted failure with a null result. The check
    // is not fatal, as the function returns a value, so the null still reaches the caller.
    T *found = dialog ? dialog->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(found, nullptr) << name;
    return found;
}
template <typename D> QLineEdit *edit(const D &d, const char *name)
{
    // Taking the address of what `d` points at gives a plain pointer from a unique_ptr and from a
    // QPointer alike, so the same helpers serve the fixture's own dialog and the one the edit
    // action opens.
    return control<QLineEdit>(&*d, name);
}
template <typename D> QLabel *label(const D &d, const char *name)
{
    return control<QLabel>(&*d, name);
}
template <typename D> QPushButton *button(const D &d, const char *name)
{
    return control<QPushButton>(&*d, name);
}
template <typename D> QRadioButton *radio(const D &d, const char *name)
{
    return control<QRadioButton>(&*d, name);
}
template <typename D> QDateTimeEdit *picker(const D &d, const char *name)
{
    return control<QDateTimeEdit>(&*d, name);
}

const std::string kEditPath = "/app.delivery/app.vrn/app.vrn.manager.edit.asp";
// One scripted service plays both the order service and the safe-number service; this path is how
// the two are told apart.
const std::string kSafeNumberPath = "/ansim1/index_assign.jsp";

// Each case sets an answer, opens the dialog on one fixed order, clicks, waits for the dialog to
// be idle and then reads the requests the service has kept. Alerts, error boxes and reports are
// caught on the way, so a case can also say which of them stayed silent.
class OrderEditTest : public ::testing::Test
{
protected:
    // The sink and the box presenter are both replaced by lambdas holding `this`, and the ones
    // they replace are kept for TearDown.
    void SetUp() override
    {
        m_previousSink = ErrorReport::setSink([this](const QString &text) { reported << text; });
        m_previousBox =
            TWebPost::setErrorBoxPresenter([this](const QString &text, int) { errorBoxes << text; });
        // The first port is the order service's and the second the safe-number service's. Cases
        // give one of them a refusing port to take that service away alone.
        DeployConfig::setCurrent(configFor(service.port(), service.port()));
        answerWith(infoRow());
    }
    void TearDown() override
    {
        ErrorReport::setSink(m_previousSink);
        TWebPost::setErrorBoxPresenter(m_previousBox);
        DeployConfig::setCurrent(DeployConfig());
    }

    // The service answers "ordermasterinfo" with this row; changes fail with "거절" unless told otherwise;
    // the safe-number service gives `safeNumberResult`.
    void answerWith(const QJsonObject &row, bool changesSucceed = false)
    {
        answerInfoWith(infoReply(row), changesSucceed);
    }
    // Takes the reply as raw text, so a case can also answer with a failure, an empty list or
    // something that is no JSON at all.
    void answerInfoWith(const std::string &info, bool changesSucceed = false)
    {
        // `info` and `changesSucceed` are copied into the handler, while `safeNumberResult` is
        // read through `this` when a request arrives. The path is looked at first, since a
        // safe-number request is known by that and the others by their "key1".
        service.setHandler(
            [info, changesSucceed, this](const ScriptedOrderService::Request &r) -> std::string {
                if (r.path == kSafeNumberPath)
                    return "{\"RESULT\":\"" + safeNumberResult + "\"}";
                if (r.field("key1") == "ordermasterinfo")
                    return info;
                // The board's refresh always finds no rows, which to the board means that the
                // order is no longer in progress.
                if (r.field("key1") == "ordermasterlist")
                    return reply(QStringLiteral("1"), QStringLiteral("0"));
                // What is left are the changes, so a save and a cancel share one answer.
                return changesSucceed ? reply(QStringLiteral("1"), QStringLiteral("1"))
                                      : failureReply(QStringLiteral("거절"));
            });
    }

    // Gives copies in the order the service keeps them, so they stay usable after clearRequests().
    std::vector<ScriptedOrderService::Request> requestsOf(const std::string &command) const
    {
        std::vector<ScriptedOrderService::Request> found;
        for (const auto &r : service.requests()) {
            if (r.field("key1") == command)
                found.push_back(r);
        }
        return found;
    }
    int safeNumberRequests() const
    {
        int n = 0;
        for (const auto &r : service.requests())
            n += r.path == kSafeNumberPath ? 1 : 0;
        return n;
    }

    // Opens the dialog for order (C1, K1, 240305140709) and waits until its loading has ended.
    void openDialog()
    {
        // Assigning a new dialog destroys the one still held, if any.
        dialog = std::make_unique<Tordereditf>(nullptr, &ownerAlert);
        dialog->setOrderKey(QStringLiteral("C1"), QStringLiteral("K1"), QStringLiteral("240305140709"));
        dialog->open();
        // A dialog that has not begun to load is not busy either, so the wait also asks for the
        // loading request. A fatal failure here only leaves this helper, which is why the callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EVENTUALLY(!requestsOf("ordermasterinfo").empty() && !dialog->isBusy(), 10000);
    }
    void clickSave() { button(dialog, "btn_delivery_save")->click(); }
    void clickCancel() { button(dialog, "btn_delivery_cancel")->click(); }
    // Waits until the save or cancel just clicked has ended.
    void settle() { ASSERT_EVENTUALLY(!dialog->isBusy(), 10000); }
    // Expects a single save request. With none it returns an empty one, so the checks that follow
    // fail by their values and front() is not called on an empty list.
    ScriptedOrderService::Request onlyEdit()
    {
        const auto edits = requestsOf("ordermasteredit");
        EXPECT_EQ(edits.size(), 1u);
        return edits.empty() ? ScriptedOrderService::Request{} : edits.front();
    }

    ScriptedOrderService service;
    // Stands before `dialog`, which is given a pointer to it, and so is destroyed after it.
    AlertWindow ownerAlert;
    std::unique_ptr<Tordereditf> dialog;
    QStringList reported;
    QStringList errorBoxes;
    std::string safeNumberResult = "05011112222";

private:
    ErrorReport::Sink m_previousSink;
    TWebPost::ErrorBoxPresenter m_previousBox;
};

// The plain path: one request, then the order spread over the dialog's controls with nothing typed
// yet.
TEST_F(OrderEditTest, LoadingShowsTheOrder)
{
    ASSERT_NO_FATAL_FAILURE(openDialog());
    const auto info = requestsOf("ordermasterinfo");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].path, "/app.delivery/app.vrn/app.vrn.manager.load.asp");
    // The key is set as centre, company, order number but sent in another order: param1 is the
    // company, param2 the order number and param3 the centre.
    EXPECT_EQ(info[0].field("param1"), "K1");
    EXPECT_EQ(info[0].field("param2"), "240305140709");
    EXPECT_EQ(info[0].field("param3"), "C1");

    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("배달정보 수정 및 배달취소"));
    EXPECT_EQ(dialog->size(), QSize(672, 521));
    EXPECT_EQ(edit(dialog, "edt_end_addr1_1")->text(), QStringLiteral("서울특별시 강남구 역삼동 737"));
    EXPECT_EQ(edit(dialog, "edt_end_addr1_2")->text(), QStringLiteral("101동 1203호"));
    EXPECT_EQ(edit(dialog, "edt_end_tel1")->text(), QStringLiteral("010-1234-5678"));
    EXPECT_EQ(label(dialog, "lbl_end_ansim_tel")->text(), QStringLiteral("05070001234"));
    EXPECT_EQ(label(dialog, "lbl_end_addr1_split")->text(), QStringLiteral("서울특별시 강남구 역삼동|737"));
    EXPECT_EQ(label(dialog, "lbl_end_xy_latlng1")->text(),
              QStringLiteral("37.5012|127.0396|314300.5|544500.25"));
    EXPECT_EQ(label(dialog, "lbl_end_road1_split")->text(), QStringLiteral("테헤란로|152"));
    EXPECT_EQ(edit(dialog, "edt_shop_name1")->text(), QStringLiteral("행복치킨 역삼점"));
    EXPECT_EQ(edit(dialog, "edt_shop_addr1")->text(), QStringLiteral("서울특별시 강남구 역삼동 823-1 1층"));
    EXPECT_EQ(label(dialog, "lbl_shop_vaninfo1")->text(), QStringLiteral("한국정보통신|KICC0101"));
    EXPECT_EQ(edit(dialog, "edt_delivery_distance1")->text(), QStringLiteral("1,250"));
    EXPECT_EQ(picker(dialog, "dtp_time_other1")->dateTime(), QDateTime(QDate(2024, 3, 5), QTime(15, 30)));
    EXPECT_EQ(edit(dialog, "edt_amount1")->text(), QStringLiteral("23,000"));
    EXPECT_TRUE(radio(dialog, "rdo_payment1_card")->isChecked());
    EXPECT_EQ(label(dialog, "lbl_state2")->text(), QStringLiteral("기사배정"));
    // The label shows the state in words and keeps the code it was read from as its tool tip.
    EXPECT_EQ(label(dialog, "lbl_state2")->toolTip(), QStringLiteral("2"));
    EXPECT_TRUE(dialog->isLoaded());
    EXPECT_TRUE(button(dialog, "btn_delivery_save")->isEnabled());
    EXPECT_TRUE(button(dialog, "btn_delivery_cancel")->isEnabled());
}

TEST_F(OrderEditTest, LoadingReadsPaymentCoordinatesAndADateAlone)
{
    // "02" and "03" have buttons of their own; "01" and an empty type both end on cash.
    const struct
    {
        const char *payment;
        const char *button;
    } payments[] = {{"02", "rdo_payment1_card"},
                    {"03", "rdo_payment1_advance"},
                    {"01", "rdo_payment1_cash"},
                    {"", "rdo_payment1_cash"}};
    for (const auto &p : payments) {
        SCOPED_TRACE(p.payment);
        service.clearRequests();
        QJsonObject row = infoRow();
        row["payment_type"] = p.payment;
        // The coordinate keeps only its number, so "약 314300m" is shown as 314300, and the empty
        // latitude in the next line becomes 0. Both still fill their place in the label of four
        // fields.
        row["end_x"] = "약 314300m";
        row["end_lat"] = "";
        // A date without a time is read as midnight of that day.
        row["arrive_time"] = "2024-03-06";
        answerWith(row);
        ASSERT_NO_FATAL_FAILURE(openDialog());
        EXPECT_TRUE(radio(dialog, p.button)->isChecked());
        EXPECT_EQ(label(dialog, "lbl_end_xy_latlng1")->text(), QStringLiteral("0|127.0396|314300|544500.25"));
        EXPECT_EQ(picker(dialog, "dtp_time_other1")->dateTime(), QDateTime(QDate(2024, 3, 6), QTime(0, 0)));
        dialog.reset();
    }
}

// A failure reply and a successful one with no rows are treated alike: the dialog closes by itself
// and the message goes to the owner's alert, since its own window is no longer there to show it.
TEST_F(OrderEditTest, OrderThatCannotBeFoundClosesWithTagOne)
{
    for (const std::string &answer :
         {failureReply(QStringLiteral("없음")), reply(QStringLiteral("1"), QStringLiteral("0"))}) {
        SCOPED_TRACE(answer);
        answerInfoWith(answer);
        dialog = std::make_unique<Tordereditf>(nullptr, &ownerAlert);
        dialog->setOrderKey(QStringLiteral("C1"), QStringLiteral("K1"), QStringLiteral("9"));
        dialog->open();
        ASSERT_EVENTUALLY(!dialog->isVisible(), 10000);
        // The same Tag a successful save leaves, as the case on successful changes shows.
        EXPECT_EQ(dialog->Tag(), 1);
        EXPECT_TRUE(alertText(ownerAlert).contains(QStringLiteral("존재하지 않는 자료입니다.")));
        EXPECT_TRUE(alertText(ownerAlert).contains(QStringLiteral("[배달정보 수정 및 배달취소]")));
        dialog.reset();
    }
    // Without an order number nothing is asked at all.
    service.clearRequests();
    dialog = std::make_unique<Tordereditf>(nullptr, &ownerAlert);
    // A null order number ends the loading before any request, with the same Tag as an order that
    // was not found.
    dialog->setOrderKey(QStringLiteral("C1"), QStringLiteral("K1"), QString());
    dialog->open();
    ASSERT_EVENTUALLY(!dialog->isVisible(), 10000);
    EXPECT_EQ(dialog->Tag(), 1);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(OrderEditTest, NoAnswerToLoadingShowsTheErrorBoxThenClosesWithTagOne)
{
    // Only the order service is out of reach; its port refuses the connection.
    DeployConfig::setCurrent(configFor(refusedPort(), service.port()));
    dialog = std::make_unique<Tordereditf>(nullptr, &ownerAlert);
    dialog->setOrderKey(QStringLiteral("C1"), QStringLiteral("K1"), QStringLiteral("9"));
    dialog->open();
    ASSERT_EVENTUALLY(!dialog->isVisible(), 10000);
    // The presenter is called once, and the missing answer then also counts as an order that was
    // not found.
    EXPECT_EQ(errorBoxes.size(), 1);
    EXPECT_EQ(dialog->Tag(), 1);
    EXPECT_TRUE(alertText(ownerAlert).contains(QStringLiteral("존재하지 않는 자료입니다.")));
}

TEST_F(OrderEditTest, StateRulesDecideWhatIsSent)
{
    // A save is allowed up to state 3 and a cancel up to state 2. "0", an empty state and a text
    // without a number allow both, while 4, 5 and the unknown 9 allow neither.
    const struct
    {
        const char *state;
        bool save;
        bool cancel;
    } cases[] = {{"1", true, true},   {"2", true, true},    {"3", true, false},
                 {"4", false, false}, {"5", false, false},  {"0", true, true},
                 {"", true, true},    {"접수", true, true}, {"9", false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("state '") + c.state + "'");
        service.clearRequests();
        // Changes are answered with a failure here, so an allowed save leaves the dialog open and
        // the cancel can be tried on the same dialog afterwards.
        answerWith(infoRow(QString::fromUtf8(c.state)));
        ASSERT_NO_FATAL_FAILURE(openDialog());
        AlertWindow &alert = *dialog->AdvAlert;

        clickSave();
        ASSERT_NO_FATAL_FAILURE(settle());
        // Three things have to agree for each state: whether a request went out, whether the
        // service's refusal is shown, and whether the dialog's own refusal is shown instead.
        EXPECT_EQ(requestsOf("ordermasteredit").size(), c.save ? 1u : 0u);
        EXPECT_EQ(alertText(alert).contains(QStringLiteral("[배달입력]<br/><br/>거절")), c.save);
        EXPECT_EQ(alertText(alert).contains(
                      QStringLiteral("결제진행, 배달완료 상태에서 배달정보수정을 할 수 없습니다.")),
                  !c.save);

        clickCancel();
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(requestsOf("ordermastercancel").size(), c.cancel ? 1u : 0u);
        EXPECT_EQ(alertText(alert).contains(QStringLiteral("[배달취소]<br/><br/>거절")), c.cancel);
        EXPECT_EQ(alertText(alert).contains(
                      QStringLiteral("상품픽업, 결제진행, 배달완료 상태에서 배달취소는 불가능 합니다.")),
                  !c.cancel);
        // A refused or failed change leaves the dialog open with Tag 0.
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->Tag(), 0);
        dialog.reset();
    }
}

// Types over the fields that a save changes and compares the request item by item, leaving the
// rest as loaded.
TEST_F(OrderEditTest, SaveSendsTheOrderAsShown)
{
    ASSERT_NO_FATAL_FAILURE(openDialog());
    // The blanks around this text and the memo are there to be trimmed; the expected values below
    // have none.
    edit(dialog, "edt_end_addr1_2")->setText(QStringLiteral("  102동 301호 "));
    edit(dialog, "edt_memo1")->setText(QStringLiteral(" 벨 누르지 마세요 "));
    // Typed with its comma as the box shows it, and sent as plain digits: "1,480" becomes "1480",
    // as "31,500" becomes "31500".
    edit(dialog, "edt_delivery_distance1")->setText(QStringLiteral("1,480"));
    edit(dialog, "edt_amount1")->setText(QStringLiteral("31,500"));
    radio(dialog, "rdo_payment1_advance")->setChecked(true);
    picker(dialog, "dtp_time_other1")->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(16, 5, 0)));
    clickSave();
    ASSERT_NO_FATAL_FAILURE(settle());
    // From here on `edit` is the request and hides the helper of that name, so the fields have to
    // be filled before this line.
    const auto edit = onlyEdit();
    EXPECT_EQ(edit.path, kEditPath);
    // The position is sent as x, y, latitude, longitude in param20 to param23, while the label
    // holds latitude and longitude first. The address and road labels are split at their "|" into
    // two items each.
    const std::map<std::string, QString> expected = {
        {"key1", QStringLiteral("ordermasteredit")},
        {"param1", QStringLiteral("K1")},
        {"param2", QStringLiteral("240305140709")},
        {"param3", QStringLiteral("C1")},
        {"param15", QStringLiteral("010-1234-5678")},
        {"param16", QStringLiteral("05070001234")},
        {"param17", QStringLiteral("서울특별시 강남구 역삼동")},
        {"param18", QStringLiteral("737")},
        {"param19", QStringLiteral("102동 301호")},
        {"param20", QStringLiteral("314300.5")},
        {"param21", QStringLiteral("544500.25")},
        {"param22", QStringLiteral("37.5012")},
        {"param23", QStringLiteral("127.0396")},
        {"param24", QStringLiteral("테헤란로")},
        {"param25", QStringLiteral("152")},
        {"param26", QStringLiteral("벨 누르지 마세요")},
        {"param27", QStringLiteral("1480")},
        {"param28", QStringLiteral("한국정보통신")},
        {"param29", QStringLiteral("KICC0101")},
        {"param30", QStringLiteral("31500")},
        {"param31", QStringLiteral("4500")},
        {"param32", QStringLiteral("03")},
        {"param33", QStringLiteral("2024-03-05 16:05:00")},
        {"param34", QStringLiteral("214-81-10231")},
    };
    for (const auto &[name, value] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(sent(edit.field(name)), value);
    }
    // The shop's own items are not sent.
    for (int n = 4; n <= 14; ++n)
        EXPECT_FALSE(edit.has("param" + std::to_string(n))) << n;
    // Only its presence is checked, not what it holds.
    EXPECT_TRUE(edit.has("key2"));
}

TEST_F(OrderEditTest, SaveOfUnusualOrders)
{
    // Each case changes one member of the loaded row and then saves without typing anything, so
    // the items sent come from the row by way of the controls. An empty road name or second
    // address part keeps its place, as in param24 empty and param25 "152". The card network
    // differs: with no company the code goes out as param28 and param29 is empty.
    const struct
    {
        const char *name;
        std::function<void(QJsonObject &)> change;
        std::map<std::string, QString> expected;
    } cases[] = {
        {"distance shown as 1,250",
         [](QJsonObject &) {},
         {{"param27", QStringLiteral("1250")}, {"param30", QStringLiteral("23000")}}},
        {"empty VAN company with a code",
         [](QJsonObject &row) { row["vancompany"] = ""; },
         {{"param28", QStringLiteral("KICC0101")}, {"param29", QString()}}},
        {"empty road name",
         [](QJsonObject &row) { row["end_road_name"] = ""; },
         {{"param24", QString()}, {"param25", QStringLiteral("152")}}},
        {"empty second address part",
         [](QJsonObject &row) { row["end_addr2"] = ""; },
         {{"param17", QStringLiteral("서울특별시 강남구 역삼동")}, {"param18", QString()}}},
        {"cash", [](QJsonObject &row) { row["payment_type"] = "01"; }, {{"param32", QStringLiteral("01")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // onlyEdit() counts all saves the service has kept, so those of the round before must go.
        service.clearRequests();
        QJsonObject row = infoRow();
        c.change(row);
        answerWith(row);
        ASSERT_NO_FATAL_FAILURE(openDialog());
        clickSave();
        ASSERT_NO_FATAL_FAILURE(settle());
        const auto edit = onlyEdit();
        for (const auto &[name, value] : c.expected)
            EXPECT_EQ(sent(edit.field(name)), value) << name;
        dialog.reset();
    }
}

TEST_F(OrderEditTest, SafeNumberFollowsTheTelephone)
{
    // The number is asked for only when the telephone has changed and is not itself a 050 number.
    // A typed 050 number is sent as it is. When the service cannot be reached, the number loaded
    // with the order is kept, one error box is shown and the save still goes out.
    const struct
    {
        const char *name;
        QString typed;
        bool serviceUp;
        QString param16;
        int safeNumberRequests;
        int errorBoxes;
    } cases[] = {
        {"unchanged", QStringLiteral("010-1234-5678"), true, QStringLiteral("05070001234"), 0, 0},
        {"changed to a 050 number", QStringLiteral("0505-123-4567"), true, QStringLiteral("0505-123-4567"), 0,
         0},
        {"changed, service assigns", QStringLiteral("010-9999-8888"), true, QStringLiteral("05011112222"), 1,
         0},
        {"changed, service down", QStringLiteral("010-9999-8888"), false, QStringLiteral("05070001234"), 0,
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        errorBoxes.clear();
        // With the service down the connection goes to a refusing port, so the scripted service
        // counts no safe-number request even though one was tried.
        DeployConfig::setCurrent(configFor(service.port(), c.serviceUp ? service.port() : refusedPort()));
        ASSERT_NO_FATAL_FAILURE(openDialog());
        edit(dialog, "edt_end_tel1")->setText(c.typed);
        clickSave();
        ASSERT_NO_FATAL_FAILURE(settle());
        const auto edit = onlyEdit();
        EXPECT_EQ(sent(edit.field("param15")), c.typed);
        EXPECT_EQ(sent(edit.field("param16")), c.param16);
        EXPECT_EQ(safeNumberRequests(), c.safeNumberRequests);
        EXPECT_EQ(errorBoxes.size(), c.errorBoxes);
        dialog.reset();
    }
}

// Loading that breaks off midway leaves the dialog open to read and close, but with nothing that
// could send a partly filled order back.
TEST_F(OrderEditTest, HalfLoadedOrderCanNeitherBeSavedNorCancelled)
{
    QJsonObject missing = infoRow();
    missing.remove("memo1");
    QJsonObject badTime = infoRow();
    badTime["arrive_time"] = "곧";
    const struct
    {
        const char *name;
        std::string answer;
        // The fields are filled in a fixed order. The shop's telephone comes before the requested
        // time, so it is there when only the time is unreadable; the amount comes later and is
        // empty in all three cases.
        bool shopTelShown; // filled before the requested time
    } cases[] = {
        {"a member missing", infoReply(missing), false},
        {"an unreadable requested time", infoReply(badTime), true},
        {"a reply that is no JSON", "<html>500</html>", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        reported.clear();
        // The service would accept a change here, so nothing but the dialog itself holds one back.
        answerInfoWith(c.answer, true);
        ASSERT_NO_FATAL_FAILURE(openDialog());
        ASSERT_EVENTUALLY(reported.size() == 1, 5000);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isLoaded());
        // Unlike an order that was not found, this one neither closes the dialog nor sets its Tag.
        EXPECT_EQ(dialog->Tag(), 0);
        EXPECT_FALSE(dialog->noticeText().isEmpty());
        EXPECT_FALSE(button(dialog, "btn_delivery_save")->isEnabled());
        EXPECT_FALSE(button(dialog, "btn_delivery_cancel")->isEnabled());
        EXPECT_TRUE(button(dialog, "btn_close")->isEnabled());
        EXPECT_EQ(!edit(dialog, "edt_shop_tel1")->text().isEmpty(), c.shopTelShown);
        EXPECT_TRUE(edit(dialog, "edt_amount1")->text().isEmpty());

        // Even driven directly, the handlers send nothing.
        auto save = launch(dialog->btn_delivery_saveClick());
        auto cancel = launch(dialog->btn_delivery_cancelClick());
        ASSERT_TRUE(finish(save));
        ASSERT_TRUE(finish(cancel));
        EXPECT_TRUE(requestsOf("ordermasteredit").empty());
        EXPECT_TRUE(requestsOf("ordermastercancel").empty());
        dialog.reset();
    }
}

TEST_F(OrderEditTest, ButtonsWaitWhileARequestRuns)
{
    ASSERT_NO_FATAL_FAILURE(openDialog());
    // The service keeps the next request unanswered, which holds the dialog in the middle of its
    // save for as long as the checks need.
    service.hold(true);
    clickSave();
    // Waits until the request has reached the service, so the buttons are read while it is
    // certainly running.
    ASSERT_EVENTUALLY(service.held() == 1, 10000);
    EXPECT_FALSE(button(dialog, "btn_delivery_save")->isEnabled());
    EXPECT_FALSE(button(dialog, "btn_delivery_cancel")->isEnabled());
    // Closing now would lose whether the order changed.
    EXPECT_FALSE(button(dialog, "btn_close")->isEnabled());
    // The path Escape takes in a dialog; it is refused like the close button.
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    // Both calls have to finish while the first save is still held, which shows that they return
    // at once and do not queue up behind it.
    auto again = launch(dialog->btn_delivery_saveClick());
    auto cancel = launch(dialog->btn_delivery_cancelClick());
    ASSERT_TRUE(finish(again));
    ASSERT_TRUE(finish(cancel));
    service.release();
    service.hold(false);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(requestsOf("ordermasteredit").size(), 1u);
    EXPECT_TRUE(requestsOf("ordermastercancel").empty());
    // Together with the single save counted above: at no time were two requests open.
    EXPECT_EQ(service.maxInFlight(), 1);
    // The held save ends with the service's refusal, so the dialog stays open and its buttons come
    // back.
    EXPECT_TRUE(button(dialog, "btn_delivery_save")->isEnabled());
    EXPECT_TRUE(button(dialog, "btn_close")->isEnabled());
}

TEST_F(OrderEditTest, ChangeWithoutAnswerSaysSoInTheDialog)
{
    // Loaded while the service still answers. The settings are changed only afterwards, so it is
    // the change that fails and not the loading.
    ASSERT_NO_FATAL_FAILURE(openDialog());
    // The order service goes away after the order was loaded.
    DeployConfig::setCurrent(configFor(refusedPort(), service.port()));
    for (const auto &[name, click] :
         std::vector<std::pair<const char *, std::function<void()>>>{{"save",
                                                                      [this] {
                                                                          clickSave();
                                                                      }},
                                                                     {"cancel", [this] {
                                                                          clickCancel();
                                                                      }}}) {
        SCOPED_TRACE(name);
        click();
        // The notice alone could appear before the handler has ended, so the wait also asks for an
        // idle dialog.
        ASSERT_EVENTUALLY(!dialog->noticeText().isEmpty() && !dialog->isBusy(), 10000);
        EXPECT_TRUE(dialog->noticeText().contains(QStringLiteral("보내지 못했습니다")));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->Tag(), 0);
        // A change without an answer is told in the dialog's own line alone. The error box that
        // failed loading brings up stays away.
        EXPECT_TRUE(alertText(*dialog->AdvAlert).isEmpty());
        EXPECT_TRUE(errorBoxes.isEmpty());
        // Without this the second round's wait would be met by the first round's text.
        label(dialog, "lbl_notice")->clear();
    }
}

TEST_F(OrderEditTest, SuccessfulChangesCloseWithTheirTag)
{
    // The Tag is how the dialog tells its opener what happened: 1 after a save, 2 after a cancel,
    // and 0 while nothing has changed.
    for (const auto &[name, tag] : std::vector<std::pair<const char *, int>>{{"save", 1}, {"cancel", 2}}) {
        SCOPED_TRACE(name);
        answerWith(infoRow(), true);
        ASSERT_NO_FATAL_FAILURE(openDialog());
        tag == 1 ? clickSave() : clickCancel();
        ASSERT_EVENTUALLY(!dialog->isVisible(), 10000);
        EXPECT_EQ(dialog->Tag(), tag);
        dialog.reset();
    }
}

// ---------------------------------------------------------------- the edit action

// A manager server that keeps every line it was sent.
class LineSink : public QObject
{
public:
    LineSink()
    {
        // Port 0 lets the system pick a free one, which port() then reports.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Takes all connections that are waiting, since one signal may stand for more than
            // one. The bytes are appended as they come, so a line may arrive in pieces and readers
            // wait for its end.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { m_received += socket->readAll(); });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray received() const { return m_received; }

private:
    QTcpServer m_server;
    QByteArray m_received;
};

// Adds the board, the post queue, the manager link and the edit action to the dialog's fixture,
// and listens at both ends: the scripted service for requests and `lines` for what the other desks
// would be told.
class OrderEditActionTest : public OrderEditTest
{
protected:
    void SetUp() override
    {
        // First, as it points the settings at the scripted service that the board and the action
        // go on to use.
        OrderEditTest::SetUp();
        session.ManagerHost = QStringLiteral("127.0.0.1");
        session.ManagerPort = QString::number(lines.port());
        session.CompanyGroup = QStringLiteral("G1");
        session.AgentId = QStringLiteral("agent");
        session.ManagerType = QStringLiteral("2");
        link.start();
        // Waits for the whole greeting line. notices() leaves out everything up to the first line
        // end, so it is only meaningful once that line has arrived.
        ASSERT_EVENTUALLY(link.isConnected() && lines.received().endsWith('\n'), 5000);
        // One order on the board, selected.
        board.writeWholeBoardReply(QByteArray::fromStdString(rowsReply({order("K1", "240305140709")})),
                                   QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
        grid.selectRow(1);
        // The action creates the dialog itself, and this signal is how a case gets hold of it.
        QObject::connect(&action, &OrderEditAction::dialogOpened, &action,
                         [this](Tordereditf *d) { opened = d; });
    }
    void TearDown() override
    {
        // The link is stopped before the settings and the sink are put back.
        link.stop();
        OrderEditTest::TearDown();
    }
    // The lines the desk sent after its greeting.
    QByteArray notices() const { return lines.received().mid(lines.received().indexOf('\n') + 1); }

    LineSink lines;
    ManagerSession session;
    // The link gets a function and not the values, so SetUp can fill `session` after the link is
    // constructed, as long as that happens before start().
    ManagerLink link{[this] {
        return session;
    }};
    // From here each member is given pointers to ones above it: the queue to the post, the board
    // to the grid and the queue, the action to the board and the link. The order must stay.
    TWebPost post;
    PostQueue queue{&post};
    StringGrid grid;
    OrderBoard board{&grid, &queue};
    OrderEditAction action{nullptr, &board, &link, &ownerAlert};
    // A QPointer, because the action's dialog is deleted behind the test's back; it turns null
    // then, which the cases wait for.
    QPointer<Tordereditf> opened;
};

TEST_F(OrderEditActionTest, ChangeAndCancelTellTheOtherDesksAndRefreshTheOrder)
{
    // Connects the board to the action as the desk does, so that a double click on a row runs it
    // with that row's key.
    board.setEditHook([this](QString C, QString K, QString N) { return action.run(C, K, N); });
    for (const auto &[name, expected] : std::vector<std::pair<const char *, QByteArray>>{
             {"save", "MR0002|C1|K1|240305140709\n"}, {"cancel", "MR0003|C1|K1|240305140709\n"}}) {
        SCOPED_TRACE(name);
        service.clearRequests();
        // The sink never forgets a line, so the second round compares with what was there before
        // plus its own line. A save is told as "MR0002" and a cancel as "MR0003", each followed by
        // centre, company and order number.
        const QByteArray before = notices();
        answerWith(infoRow(), true);
        // Column 3 of row 1, the one order on the board.
        board.grid_master_nowDblClickCell(3, 1);
        ASSERT_EVENTUALLY(opened && opened->isLoaded(), 10000);
        EXPECT_EQ(label(opened, "lbl_center_id1")->text(), QStringLiteral("C1"));
        EXPECT_EQ(label(opened, "lbl_company_id1")->text(), QStringLiteral("K1"));
        EXPECT_EQ(label(opened, "lbl_saleno")->text(), QStringLiteral("240305140709"));
        EXPECT_TRUE(opened->isModal());
        std::string(name) == "save" ? button(opened, "btn_delivery_save")->click()
                                    : button(opened, "btn_delivery_cancel")->click();
        ASSERT_EVENTUALLY(notices() == before + expected, 10000);
        // After the notice the desk asks for this one order again, with its key in the same order
        // of parameters as when loading.
        ASSERT_EVENTUALLY(requestsOf("ordermasterlist").size() == 1, 10000);
        const auto refresh = requestsOf("ordermasterlist").front();
        EXPECT_EQ(refresh.field("param1"), "K1");
        EXPECT_EQ(refresh.field("param2"), "240305140709");
        EXPECT_EQ(refresh.field("param3"), "C1");
        // The dialog is gone once it has been read.
        ASSERT_EVENTUALLY(!opened, 5000);
        // The refresh found the order no longer in progress; put it back for the next round.
        board.writeWholeBoardReply(QByteArray::fromStdString(rowsReply({order("K1", "240305140709")})),
                                   QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
        grid.selectRow(1);
    }
}

TEST_F(OrderEditActionTest, ClosingAfterAFailedSaveSendsNothing)
{
    // Runs the action directly, without the board, so the case holds its outcome and can wait for
    // it to end.
    auto run = launch(action.run(QStringLiteral("C1"), QStringLiteral("K1"), QStringLiteral("240305140709")));
    ASSERT_EVENTUALLY(opened && opened->isLoaded(), 10000);
    button(opened, "btn_delivery_save")->click();
    // The refusal alone is not enough to go on: the close button is disabled until the save has
    // ended.
    ASSERT_EVENTUALLY(alertText(*opened->AdvAlert).contains(QStringLiteral("거절")) && !opened->isBusy(),
                      10000);
    button(opened, "btn_close")->click();
    // The run ends only after the dialog is closed. Its Tag is still 0, so no line goes to the
    // other desks and the board asks for nothing.
    ASSERT_TRUE(finish(run));
    EXPECT_EQ(notices(), QByteArray());
    EXPECT_TRUE(requestsOf("ordermasterlist").empty());
    // The save itself did go out, so the silence above comes from its failure and not from a click
    // that did nothing.
    EXPECT_EQ(requestsOf("ordermasteredit").size(), 1u);
}

TEST_F(OrderEditActionTest, EmptyBoardRowOpensNothing)
{
    board.setEditHook([this](QString C, QString K, QString N) { return action.run(C, K, N); });
    // Empties the grid, so that row 1 can still be selected but has no order to open.
    ClearGrid(&grid);
    grid.selectRow(1);
    // Both ways in are tried, the double click and the edit button. Neither may open a dialog,
    // send a request or leave a window showing.
    board.grid_master_nowDblClickCell(0, 1);
    board.btn_orderedit1Click();
    EXPECT_FALSE(opened);
    EXPECT_EQ(action.dialog(), nullptr);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(visibleTopLevels(), 0);
}

} // namespace
