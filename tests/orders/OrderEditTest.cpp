// The order edit dialog against a scripted order service on loopback: loading, the state rules, what a
// save and a cancel send, the faults it guards against, and the edit action that follows the board.

#include "EntryTestSupport.h"
#include "OrderEditTestSupport.h"
#include "ShownNumber.h"
#include "support/Controls.h"
#include "support/Eventually.h"

#include "board/OrderBoard.h"
#include "board/OrderTime.h"
#include "board/PostQueue.h"
#include "common/func.h"
#include "link/ManagerLink.h"
#include "orders/OrderEditAction.h"
#include "orders/ordereditu.h"
#include "service/OrderDraft.h"
#include "widgets/StringGrid.h"
#include "widgets/uifunc.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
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
template <typename T>
T *control(QWidget *dialog, const char *name, std::source_location where = std::source_location::current())
{
    return requireChild<T>(dialog, name, where);
}
// The short helpers take anything that `*` can be applied to, so they work with the fixture's
// unique_ptr as well as with the QPointer of the action tests. Several tests later name a local
// variable `edit`, which hides this helper for the rest of that scope.
template <typename D> QLineEdit *edit(const D &d, const char *name)
{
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

// Answers the question "배달취소" asks before it sends, if it is open.
bool answerCancelQuestion(Tordereditf *dialog, bool yes)
{
    // A null dialog or a question that never opened gives false without a test failure, because
    // the state rules may refuse a cancel before anything is asked.
    QMessageBox *box = dialog ? dialog->cancelQuestion() : nullptr;
    if (!box)
        return false;
    const QString wanted = yes ? QStringLiteral("예") : QStringLiteral("아니오");
    for (QAbstractButton *b : box->buttons()) {
        if (b->text() == wanted) {
            // The function returns straight after the click, as the answer may close the box whose
            // buttons the loop is going through.
            b->click();
            return true;
        }
    }
    // An open question without the wanted button is a real failure, unlike a question that did not
    // open.
    ADD_FAILURE() << "no button " << wanted.toStdString();
    return false;
}

const std::string kEditPath = "/app.delivery/app.vrn/app.vrn.manager.edit.asp";
const std::string kSafeNumberPath = "/ansim1/index_assign.jsp";

// Runs the dialog against one scripted service that plays both the order service and the
// safe-number service. By default the order loads and each change is refused, so a test that needs
// a change to go through has to ask for it with answerWith(row, true).
class OrderEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both handlers write into members of this fixture, so the previous ones are kept and put
        // back in TearDown.
        m_previousSink = ErrorReport::setSink([this](const QString &text) { reported << text; });
        m_previousBox =
            TWebPost::setErrorBoxPresenter([this](const QString &text, int) { errorBoxes << text; });
        // The first port is that of the order service and the second that of the safe-number
        // service. Tests replace one of them with refusedPort() to take down just that service.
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
    void answerInfoWith(const std::string &info, bool changesSucceed = false)
    {
        // The reply text and the flag are copied into the handler, so a new answer needs a new
        // call. safeNumberResult is read through `this` at each request instead, so a test may
        // change it at any time.
        service.setHandler(
            [info, changesSucceed, this](const ScriptedOrderService::Request &r) -> std::string {
                // The safe-number request is recognised by its path and has to be sorted out
                // before the commands in "key1" are looked at.
                if (r.path == kSafeNumberPath)
                    return "{\"RESULT\":\"" + safeNumberResult + "\"}";
                if (r.field("key1") == "ordermasterinfo")
                    return info;
                // This is a successful reply with no rows, which the board takes to mean that the
                // order is no longer in progress.
                if (r.field("key1") == "ordermasterlist")
                    return reply(QStringLiteral("1"), QStringLiteral("0"));
                // Whatever command is left ends here, so a save and a cancel get the same result.
                return changesSucceed ? reply(QStringLiteral("1"), QStringLiteral("1"))
                                      : failureReply(QStringLiteral("거절"));
            });
    }

    // Gives copies of the requests recorded since the last clearRequests(), in the order the
    // service lists them. Tests that loop over cases clear the list first, or the counts would
    // include earlier rounds.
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
        // Assigning a new dialog destroys the one before. The owner's alert window is handed in
        // because some messages have to stay readable after the dialog has closed.
        dialog = std::make_unique<Tordereditf>(nullptr, &ownerAlert);
        dialog->setOrderKey({QStringLiteral("C1"), QStringLiteral("K1"), QStringLiteral("240305140709")});
        dialog->open();
        // The dialog might not be busy yet just after open(), so a recorded request is required
        // too. A second call in one test therefore needs clearRequests() first, or the old request
        // would satisfy the wait too early. As ASSERT only leaves this helper, callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EVENTUALLY(!requestsOf("ordermasterinfo").empty() && !dialog->isBusy(), 10000);
    }
    void clickSave() { button(dialog, "btn_delivery_save")->click(); }
    // Presses "배달취소" and answers its question, when the state rule lets one come.
    void clickCancel(bool yes = true)
    {
        button(dialog, "btn_delivery_cancel")->click();
        // The result is ignored on purpose: with a refused state there is no question to answer,
        // and the tests judge by the requests and alerts.
        answerCancelQuestion(dialog.get(), yes);
    }
    // Waits until the save or cancel just clicked has ended.
    void settle() { ASSERT_EVENTUALLY(!dialog->isBusy(), 10000); }
    ScriptedOrderService::Request onlyEdit()
    {
        const auto edits = requestsOf("ordermasteredit");
        // EXPECT is used because the function returns a value. With no edit recorded the caller
        // gets an empty request, so its field checks fail instead of reading past the end of the
        // list.
        EXPECT_EQ(edits.size(), 1u);
        return edits.empty() ? ScriptedOrderService::Request{} : edits.front();
    }

    ScriptedOrderService service;
    AlertWindow ownerAlert;
    // Declared after ownerAlert, which it is given by pointer, so that the dialog is destroyed
    // first.
    std::unique_ptr<Tordereditf> dialog;
    QStringList reported;
    QStringList errorBoxes;
    std::string safeNumberResult = "05011112222";

private:
    ErrorReport::Sink m_previousSink;
    TWebPost::ErrorBoxPresenter m_previousBox;
};

// Checks how one record is spread over the dialog. Addresses, road and coordinates also sit in
// labels as parts joined by "|", because the text the agent sees no longer shows where one part
// ends.
TEST_F(OrderEditTest, LoadingShowsTheOrder)
{
    ASSERT_NO_FATAL_FAILURE(openDialog());
    const auto info = requestsOf("ordermasterinfo");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].path, "/app.delivery/app.vrn/app.vrn.manager.load.asp");
    EXPECT_EQ(info[0].field("param1"), "K1");
    EXPECT_EQ(info[0].field("param2"), "240305140709");
    EXPECT_EQ(info[0].field("param3"), "C1");

    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("배달정보 수정 및 배달취소"));
    EXPECT_EQ(dialog->size(), QSize(672, 521));
    // The visible address joins two members with a blank, "서울특별시 강남구 역삼동" and "737"; the label
    // with "|" keeps the border between them.
    EXPECT_EQ(edit(dialog, "edt_end_addr1_1")->text(), QStringLiteral("서울특별시 강남구 역삼동 737"));
    EXPECT_EQ(edit(dialog, "edt_end_addr1_2")->text(), QStringLiteral("101동 1203호"));
    EXPECT_EQ(edit(dialog, "edt_end_tel1")->text(), QStringLiteral("010-1234-5678"));
    EXPECT_EQ(label(dialog, "lbl_end_ansim_tel")->text(), QStringLiteral("05070001234"));
    EXPECT_EQ(label(dialog, "lbl_end_addr1_split")->text(), QStringLiteral("서울특별시 강남구 역삼동|737"));
    // The label holds latitude, longitude, X and Y in this order, whereas a save sends X and Y
    // first, as parameters 20 and 21, and then latitude and longitude as 22 and 23.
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
    // The label shows the name of the state and its tooltip carries the code, here "2".
    EXPECT_EQ(label(dialog, "lbl_state2")->text(), QStringLiteral("기사배정"));
    EXPECT_EQ(label(dialog, "lbl_state2")->toolTip(), QStringLiteral("2"));
    EXPECT_TRUE(dialog->isLoaded());
    EXPECT_TRUE(button(dialog, "btn_delivery_save")->isEnabled());
    EXPECT_TRUE(button(dialog, "btn_delivery_cancel")->isEnabled());
}

// Loading accepts some incomplete values: an unset payment type selects cash, an empty coordinate
// becomes "0", text around a number is dropped ("약 314300m" gives 314300), and a date without a
// time means midnight.
TEST_F(OrderEditTest, LoadingReadsPaymentCoordinatesAndADateAlone)
{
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
        // Without this the wait in openDialog() would be met by the request of the round before.
        service.clearRequests();
        QJsonObject row = infoRow();
        row["payment_type"] = p.payment;
        row["end_x"] = "약 314300m";
        row["end_lat"] = "";
        row["arrive_time"] = "2024-03-06";
        answerWith(row);
        ASSERT_NO_FATAL_FAILURE(openDialog());
        EXPECT_TRUE(radio(dialog, p.button)->isChecked());
        EXPECT_EQ(label(dialog, "lbl_end_xy_latlng1")->text(), QStringLiteral("0|127.0396|314300|544500.25"));
        EXPECT_EQ(picker(dialog, "dtp_time_other1")->dateTime(), QDateTime(QDate(2024, 3, 6), QTime(0, 0)));
        dialog.reset();
    }
}

// An order counts as not found both when the service reports a failure and when it succeeds with
// no rows. In both cases the dialog closes itself with tag 1.
TEST_F(OrderEditTest, OrderThatCannotBeFoundClosesWithTagOne)
{
    for (const std::string &answer :
         {failureReply(QStringLiteral("없음")), reply(QStringLiteral("1"), QStringLiteral("0"))}) {
        SCOPED_TRACE(answer);
        answerInfoWith(answer);
        dialog = std::make_unique<Tordereditf>(nullptr, &ownerAlert);
        dialog->setOrderKey({QStringLiteral("C1"), QStringLiteral("K1"), QStringLiteral("9")});
        dialog->open();
        ASSERT_EVENTUALLY(!dialog->isVisible(), 10000);
        EXPECT_EQ(dialog->tag(), 1);
        // The message is looked for in the owner's alert window, because the dialog that found the
        // problem is no longer visible.
        EXPECT_TRUE(alertText(ownerAlert).contains(QStringLiteral("존재하지 않는 자료입니다.")));
        EXPECT_TRUE(alertText(ownerAlert).contains(QStringLiteral("[배달정보 수정 및 배달취소]")));
        dialog.reset();
    }
    // Without an order number nothing is asked at all.
    service.clearRequests();
    dialog = std::make_unique<Tordereditf>(nullptr, &ownerAlert);
    // The number is the null string here, so the dialog has nothing to look up; it has to close
    // with the same tag and without a request.
    dialog->setOrderKey({QStringLiteral("C1"), QStringLiteral("K1"), QString()});
    dialog->open();
    ASSERT_EVENTUALLY(!dialog->isVisible(), 10000);
    EXPECT_EQ(dialog->tag(), 1);
    EXPECT_TRUE(service.requests().empty());
}

// A load that cannot connect shows the error box once and then ends like an order that was not
// found, with tag 1 and the same message to the owner.
TEST_F(OrderEditTest, NoAnswerToLoadingShowsTheErrorBoxThenClosesWithTagOne)
{
    DeployConfig::setCurrent(configFor(refusedPort(), service.port()));
    dialog = std::make_unique<Tordereditf>(nullptr, &ownerAlert);
    dialog->setOrderKey({QStringLiteral("C1"), QStringLiteral("K1"), QStringLiteral("9")});
    dialog->open();
    ASSERT_EVENTUALLY(!dialog->isVisible(), 10000);
    EXPECT_EQ(errorBoxes.size(), 1);
    EXPECT_EQ(dialog->tag(), 1);
    EXPECT_TRUE(alertText(ownerAlert).contains(QStringLiteral("존재하지 않는 자료입니다.")));
}

// For each state the test tries a save and then a cancel. A save is refused in states 4, 5 and 9,
// and a cancel in 3 as well. An empty state and one that is no number behave like "0" and allow
// both. In state 3, for example, the edit goes out and is answered with "거절", while no cancel is
// sent.
TEST_F(OrderEditTest, StateRulesDecideWhatIsSent)
{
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
        answerWith(infoRow(QString::fromUtf8(c.state)));
        ASSERT_NO_FATAL_FAILURE(openDialog());
        // These messages belong to the dialog's own alert window. Save and cancel write to the
        // same one, so the checks tell them apart by the heading, "[배달입력]" or "[배달취소]".
        AlertWindow &alert = *dialog->AdvAlert;

        clickSave();
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(requestsOf("ordermasteredit").size(), c.save ? 1u : 0u);
        EXPECT_EQ(alertText(alert).contains(QStringLiteral("[배달입력]<br/><br/>거절")), c.save);
        EXPECT_EQ(alertText(alert).contains(
                      QStringLiteral("결제진행, 배달완료 상태에서 배달정보수정을 할 수 없습니다.")),
                  !c.save);

        // The same dialog can be used for the cancel because a save that was refused or failed
        // leaves it open.
        clickCancel();
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(requestsOf("ordermastercancel").size(), c.cancel ? 1u : 0u);
        EXPECT_EQ(alertText(alert).contains(QStringLiteral("[배달취소]<br/><br/>거절")), c.cancel);
        EXPECT_EQ(alertText(alert).contains(
                      QStringLiteral("상품픽업, 결제진행, 배달완료 상태에서 배달취소는 불가능 합니다.")),
                  !c.cancel);
        // A refused or failed change leaves the dialog open with tag 0.
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->tag(), 0);
        dialog.reset();
    }
}

// Compares each parameter of the edit with what the dialog shows. Blanks around typed texts are
// removed, "1,480" and "31,500" go out without their commas, and values in the split labels are
// sent as separate parameters again.
TEST_F(OrderEditTest, SaveSendsTheOrderAsShown)
{
    ASSERT_NO_FATAL_FAILURE(openDialog());
    edit(dialog, "edt_end_addr1_2")->setText(QStringLiteral("  102동 301호 "));
    edit(dialog, "edt_memo1")->setText(QStringLiteral(" 벨 누르지 마세요 "));
    edit(dialog, "edt_delivery_distance1")->setText(QStringLiteral("1,480"));
    edit(dialog, "edt_amount1")->setText(QStringLiteral("31,500"));
    radio(dialog, "rdo_payment1_advance")->setChecked(true);
    picker(dialog, "dtp_time_other1")->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(16, 5, 0)));
    clickSave();
    ASSERT_NO_FATAL_FAILURE(settle());
    // From here on `edit` is the recorded request and no longer the helper that finds a line edit,
    // so the boxes have to be filled above this line.
    const auto edit = onlyEdit();
    EXPECT_EQ(edit.path, kEditPath);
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
    // The expected map mixes values typed above with loaded ones that were left alone, such as the
    // telephone and the coordinates. Parameter 31 is "4500" although the dialog's draft has no
    // field for it.
    for (const auto &[name, value] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(sent(edit.field(name)), value);
    }
    // The shop's own items are not sent.
    for (int n = 4; n <= 14; ++n)
        EXPECT_FALSE(edit.has("param" + std::to_string(n))) << n;
    // Only the presence of "key2" is checked, not its value.
    EXPECT_TRUE(edit.has("key2"));
}

// The entry and the dialog read the same order into the same draft, so both send parameters 15 to 34
// alike: the order panel filled as the dialog shows the loaded and edited order.
TEST_F(OrderEditTest, EntryAndDialogReadTheSameOrderIntoTheSameDraft)
{
    ASSERT_NO_FATAL_FAILURE(openDialog());
    edit(dialog, "edt_end_addr1_2")->setText(QStringLiteral("  102동 301호 "));
    edit(dialog, "edt_memo1")->setText(QStringLiteral(" 벨 누르지 마세요 "));
    edit(dialog, "edt_delivery_distance1")->setText(QStringLiteral("1,480"));
    edit(dialog, "edt_amount1")->setText(QStringLiteral("31,500"));
    radio(dialog, "rdo_payment1_card")->setChecked(true);

    entrytest::Panel panel;
    // The entry is built without its other helpers, which is enough here because only its draft()
    // is called.
    OrderEntry entry(panel.controls(), nullptr, nullptr, nullptr, nullptr);
    // The texts are copied exactly as the dialog shows them, with blanks and commas, so the entry
    // has to clean them up in the same way to reach an equal draft.
    for (const char *name :
         {"edt_end_tel1", "edt_end_addr1_2", "edt_memo1", "edt_delivery_distance1", "edt_amount1"})
        control<QLineEdit>(panel.window(), name)->setText(edit(dialog, name)->text());
    for (const char *name : {"lbl_end_addr1_split", "lbl_end_road1_split", "lbl_end_xy_latlng1",
                             "lbl_shop_vaninfo1", "lbl_businessno1"})
        control<QLabel>(panel.window(), name)->setText(label(dialog, name)->text());
    panel->rdo_payment1_card->setChecked(true);

    const OrderDraft shown = dialog->draft();
    EXPECT_EQ(shown.detail, QStringLiteral("102동 301호"));
    EXPECT_EQ(shown.amount, 31500);
    EXPECT_EQ(shown.payment, OrderDraft::Payment::Card);
    // The safe number and the requested time are passed in from the dialog's draft, so the
    // comparison says nothing about how the entry gets these two.
    const OrderDraft typed = entry.draft(shown.safeNumber, shown.arriveTime);
    EXPECT_EQ(typed, shown);
    EXPECT_EQ(draftParams(typed), draftParams(shown));
}

TEST_F(OrderEditTest, SaveOfUnusualOrders)
{
    // An empty part is handled differently by field. Without a VAN company the code moves up into
    // parameter 28 and 29 stays empty, but without a road name parameter 24 stays empty and the
    // number keeps its place in 25.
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
    // Each case changes one member of the usual row and saves without touching the dialog, so the
    // expected values show what loading and sending do to it by themselves.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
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

// The safe number has to match the telephone. An unchanged telephone keeps the loaded number
// without a request, a number beginning with 050 is used as its own safe number, and any other
// change in the table asks the service once. If that service cannot be reached, one error box
// appears and the order is still saved with the old safe number.
TEST_F(OrderEditTest, SafeNumberFollowsTheTelephone)
{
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
        // Only the second port changes, so the order still loads and saves while the safe-number
        // service is down. Its request count is then 0, since the attempt never reaches the
        // scripted service.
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

// A record that breaks off during loading must not be saved, because boxes that were not filled
// would overwrite good data. A cancel needs less and stays possible once the state has been read.
TEST_F(OrderEditTest, HalfLoadedOrderIsNeverSavedButCancelsOnceItsStateWasRead)
{
    QJsonObject missing = infoRow();
    missing.remove("memo1");
    QJsonObject badTime = infoRow();
    badTime["arrive_time"] = "곧";
    // State 3 checks that the half-loaded order still follows the state rule: the cancel button is
    // enabled, but pressing it sends nothing.
    QJsonObject lateState = infoRow(QStringLiteral("3"));
    lateState.remove("amount");
    const struct
    {
        const char *name;
        std::string answer;
        bool shopTelShown; // filled before the requested time
        bool stateRead;    // a cancel needs only the key and the state
        size_t cancels;    // cancels sent once 배달취소 is pressed and answered
    } cases[] = {
        {"a member missing", infoReply(missing), false, true, 1},
        {"an unreadable requested time", infoReply(badTime), true, true, 1},
        {"a member missing, state 3", infoReply(lateState), false, true, 0},
        {"a reply that is no JSON", "<html>500</html>", false, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        reported.clear();
        // Changes succeed in this test, so that the permitted cancels can run to their end and
        // close the dialog with tag 2.
        answerInfoWith(c.answer, true);
        ASSERT_NO_FATAL_FAILURE(openDialog());
        ASSERT_EVENTUALLY(reported.size() == 1, 5000);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isLoaded());
        EXPECT_EQ(dialog->isStateRead(), c.stateRead);
        EXPECT_EQ(dialog->tag(), 0);
        EXPECT_FALSE(dialog->noticeText().isEmpty());
        EXPECT_FALSE(button(dialog, "btn_delivery_save")->isEnabled());
        EXPECT_EQ(button(dialog, "btn_delivery_cancel")->isEnabled(), c.stateRead);
        EXPECT_TRUE(button(dialog, "btn_close")->isEnabled());
        // How far loading got can be seen from the boxes: a missing member leaves the shop
        // telephone empty, while an unreadable time is met only after it was filled. The amount
        // stays empty in all the cases.
        EXPECT_EQ(!edit(dialog, "edt_shop_tel1")->text().isEmpty(), c.shopTelShown);
        EXPECT_TRUE(edit(dialog, "edt_amount1")->text().isEmpty());

        // Even driven directly, a save sends nothing.
        auto save = launch(dialog->btn_delivery_saveClick());
        // Calling the handler goes past the disabled button, so this shows that the method has its
        // own guard.
        ASSERT_TRUE(finish(save));
        EXPECT_TRUE(requestsOf("ordermasteredit").empty());
        // A normal save reads the order again before it sends. The count is still 1, so the guard
        // stops this save before that step.
        EXPECT_EQ(requestsOf("ordermasterinfo").size(), 1u);

        // In the last case no state was read, so the cancel ends without a request although its
        // handler is called directly.
        auto cancel = launch(dialog->btn_delivery_cancelClick());
        answerCancelQuestion(dialog.get(), true);
        ASSERT_TRUE(finish(cancel));
        EXPECT_EQ(requestsOf("ordermastercancel").size(), c.cancels);
        if (c.cancels > 0) {
            const auto sent = requestsOf("ordermastercancel").front();
            EXPECT_EQ(sent.field("param1"), "K1");
            EXPECT_EQ(sent.field("param2"), "240305140709");
            EXPECT_EQ(sent.field("param3"), "C1");
            EXPECT_EQ(dialog->tag(), 2);
            EXPECT_FALSE(dialog->isVisible());
        }
        dialog.reset();
    }
}

// Follows one save through its two requests, the re-read and the edit, by holding each at the
// service. The buttons have to stay disabled across both, including the gap between them.
TEST_F(OrderEditTest, ButtonsWaitWhileARequestRuns)
{
    ASSERT_NO_FATAL_FAILURE(openDialog());
    service.hold(true);
    clickSave();
    // The save reads the order once more before it sends; both wait here in turn.
    ASSERT_EVENTUALLY(service.held() == 1, 10000);
    // One load comes from opening the dialog and the other is the re-read at the start of the
    // save, which is being held now.
    EXPECT_EQ(requestsOf("ordermasterinfo").size(), 2u);
    EXPECT_FALSE(button(dialog, "btn_delivery_save")->isEnabled());
    EXPECT_FALSE(button(dialog, "btn_delivery_cancel")->isEnabled());
    // Closing now would lose whether the order changed.
    EXPECT_FALSE(button(dialog, "btn_close")->isEnabled());
    // reject() is the way Escape closes a dialog, so it has to be blocked as well as the close
    // button.
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    auto again = launch(dialog->btn_delivery_saveClick());
    auto cancel = launch(dialog->btn_delivery_cancelClick());
    // Both calls finish although the first request is still held, so they return at once instead
    // of queuing behind it.
    ASSERT_TRUE(finish(again));
    ASSERT_TRUE(finish(cancel));
    service.release();
    // Once the re-read is released, the next request to be held has to be the edit itself.
    ASSERT_EVENTUALLY(service.held() == 1 && requestsOf("ordermasteredit").size() == 1, 10000);
    EXPECT_FALSE(button(dialog, "btn_close")->isEnabled());
    service.release();
    service.hold(false);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(requestsOf("ordermasteredit").size(), 1u);
    EXPECT_TRUE(requestsOf("ordermastercancel").empty());
    // At no time were two requests open together. The edit was answered with the default refusal,
    // so the dialog stays open and its buttons come back.
    EXPECT_EQ(service.maxInFlight(), 1);
    EXPECT_TRUE(button(dialog, "btn_delivery_save")->isEnabled());
    EXPECT_TRUE(button(dialog, "btn_close")->isEnabled());
}

TEST_F(OrderEditTest, ChangeWithoutAnswerSaysSoInTheDialog)
{
    ASSERT_NO_FATAL_FAILURE(openDialog());
    // The order service goes away after the order was loaded.
    DeployConfig::setCurrent(configFor(refusedPort(), service.port()));
    // Both changes run in the same dialog, which works because a change that gets no answer leaves
    // it open.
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
        ASSERT_EVENTUALLY(!dialog->noticeText().isEmpty() && !dialog->isBusy(), 10000);
        // The save cannot even read the order again; the cancel cannot connect: nothing left the desk.
        EXPECT_TRUE(dialog->noticeText().contains(QStringLiteral("보내지 않았습니다")) ||
                    dialog->noticeText().contains(QStringLiteral("보내지 못했습니다")))
            << dialog->noticeText().toStdString();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->tag(), 0);
        EXPECT_TRUE(alertText(*dialog->AdvAlert).isEmpty());
        // Unlike a failed load, a change that cannot be sent shows no error box; the line in the
        // dialog is the only message.
        EXPECT_TRUE(errorBoxes.isEmpty());
        // The wait above ends when a notice is shown, so the old one has to be removed or the
        // second round would take it for its own.
        label(dialog, "lbl_notice")->clear();
    }
}

TEST_F(OrderEditTest, SuccessfulChangesCloseWithTheirTag)
{
    // The owner learns the outcome from the tag: 1 after a save and 2 after a cancel. An order
    // that was not found also closes with 1, and 0 means that nothing was changed.
    for (const auto &[name, tag] : std::vector<std::pair<const char *, int>>{{"save", 1}, {"cancel", 2}}) {
        SCOPED_TRACE(name);
        answerWith(infoRow(), true);
        ASSERT_NO_FATAL_FAILURE(openDialog());
        tag == 1 ? clickSave() : clickCancel();
        ASSERT_EVENTUALLY(!dialog->isVisible(), 10000);
        EXPECT_EQ(dialog->tag(), tag);
        dialog.reset();
    }
}

TEST(OrderTime, ReadsTheFormsOfTheDesksDateAndTimeSettings)
{
    // A time marker may stand before or after the time but not on both sides, and it needs an hour
    // from 1 to 12: "오전 12:30:00" is 00:30 and "오후 12:30:00" is 12:30. Fractions are cut to
    // milliseconds, so .1234567 gives 123, and ten digits are refused. Mixed separators, doubled
    // or trailing blanks and a "T" make the text unreadable.
    const struct
    {
        const char *text;
        QDateTime expected; // invalid: no date-time
    } cases[] = {
        {"2024-03-05 14:07:09", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))},
        {"2024-03-05 14:07", QDateTime(QDate(2024, 3, 5), QTime(14, 7))},
        {"2024-3-5 4:07:09", QDateTime(QDate(2024, 3, 5), QTime(4, 7, 9))},
        {"2024-03-05", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"2024-03-05 오후 2:07:09", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))},
        {"2024-03-05 오전 2:07:09", QDateTime(QDate(2024, 3, 5), QTime(2, 7, 9))},
        {"2024-03-05 오전 12:30:00", QDateTime(QDate(2024, 3, 5), QTime(0, 30))},
        {"2024-03-05 오후 12:30:00", QDateTime(QDate(2024, 3, 5), QTime(12, 30))},
        {"2024-03-05 PM 2:07:09", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))},
        {"2024-03-05 2:07:09 PM", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))},
        {"2024-03-05 11:59:59 AM", QDateTime(QDate(2024, 3, 5), QTime(11, 59, 59))},
        {"2024/03/05 14:07:09", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))},
        {"2024/03/05 오후 2:07", QDateTime(QDate(2024, 3, 5), QTime(14, 7))},
        {"2024-03-05 14:07:09.123", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 123))},
        {"2024-03-05 14:07:09.5", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 500))},
        {"2024-03-05 14:07:09.1234567", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 123))},
        {"2024-03-05 오후 2:07:09.250", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 250))},
        // Texts that stay no date-time.
        {"곧", {}},
        {"", {}},
        {"2024-13-05 14:07:09", {}},
        {"2024-02-30", {}},
        {"2024-03-05 25:00:00", {}},
        {"2024-03-05 오후 13:07:09", {}},
        {"2024-03-05 오후 2:07:09 PM", {}},
        {"2024-03-05 2:07:09 저녁", {}},
        {"2024/03-05 14:07:09", {}},
        {"2024.03.05 14:07:09", {}},
        {"2024-03-05T14:07:09", {}},
        {"2024-03-05  14:07:09", {}},
        {"2024-03-05 14:07:09.", {}},
        {"2024-03-05 14:07:09.1234567890", {}},
        {"2024-03-05 오후2:07:09", {}},
        {"오후 2:07:09", {}},
        {"2024-03-05 14:07:09 ", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        // The reader takes UTF-16 text as well as UTF-8 bytes; both forms run through the same
        // table so that they cannot drift apart.
        for (const std::optional<OrderMoment> &read :
             {readOrderMoment(QStringView(text)), readOrderMoment(QByteArrayView(c.text))}) {
            // An empty QDateTime in the table is invalid and stands for a text that must be
            // refused. ASSERT stops at the first mismatch, before `read` or the expected value is
            // used.
            ASSERT_EQ(read.has_value(), c.expected.isValid());
            if (read) {
                EXPECT_EQ(QDateTime(read->date, read->time), c.expected);
            }
        }
    }
}

// "오후 2:07:09" is loaded as 14:07:09 and goes out in the 24-hour form, so a save rewrites the time
// in one format whatever form it was loaded in.
TEST_F(OrderEditTest, KoreanWindowsTimeIsLoadedAndSavedInTheDashedForm)
{
    QJsonObject row = infoRow();
    row["arrive_time"] = "2024-03-05 오후 2:07:09";
    answerWith(row);
    ASSERT_NO_FATAL_FAILURE(openDialog());
    EXPECT_TRUE(dialog->isLoaded());
    EXPECT_EQ(picker(dialog, "dtp_time_other1")->dateTime(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    clickSave();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(sent(onlyEdit().field("param33")), QStringLiteral("2024-03-05 14:07:09"));
}

TEST_F(OrderEditTest, CancelAsksFirst)
{
    // Each way of declining has to send nothing. The case about Enter clicks the default button
    // itself and does not press a key, so what it checks is which button is the default.
    const struct
    {
        const char *name;
        std::function<void(QMessageBox *)> answer;
        size_t cancels;
    } cases[] = {
        {"아니오", [](QMessageBox *box) { box->escapeButton()->click(); }, 0},
        {"Escape", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); }, 0},
        {"Enter takes the default", [](QMessageBox *box) { box->defaultButton()->click(); }, 0},
        {"예",
         [](QMessageBox *box) {
             for (QAbstractButton *b : box->buttons())
                 if (b->text() == QStringLiteral("예"))
                     b->click();
         },
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        answerWith(infoRow(), true);
        ASSERT_NO_FATAL_FAILURE(openDialog());
        // The button is clicked directly because clickCancel() would answer the question before it
        // could be looked at.
        button(dialog, "btn_delivery_cancel")->click();
        QMessageBox *box = dialog->cancelQuestion();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowTitle(), QStringLiteral("배달취소"));
        EXPECT_TRUE(box->text().startsWith(QStringLiteral("이 배달을 취소하시겠습니까?")));
        EXPECT_TRUE(box->text().contains(QStringLiteral("행복치킨 역삼점")));
        EXPECT_TRUE(box->text().contains(QStringLiteral("010-1234-5678")));
        EXPECT_TRUE(box->text().contains(QStringLiteral("서울특별시 강남구 역삼동 737 101동 1203호")));
        // "아니오" is both the default and the escape button, so a stray Enter or Escape keeps the
        // order.
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("아니오"));
        EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("아니오"));
        // While the question is open nothing else may start.
        EXPECT_FALSE(button(dialog, "btn_delivery_save")->isEnabled());
        c.answer(box);
        ASSERT_EVENTUALLY(!dialog->cancelQuestion() && !dialog->isBusy(), 10000);
        EXPECT_EQ(requestsOf("ordermastercancel").size(), c.cancels);
        // A declined question leaves the dialog open with tag 0; a confirmed one closes it with
        // tag 2, as the service accepts changes in this test.
        EXPECT_EQ(dialog->tag(), c.cancels ? 2 : 0);
        EXPECT_EQ(dialog->isVisible(), c.cancels == 0);
        dialog.reset();
    }
}

TEST_F(OrderEditTest, LoadedTextsAreNeverCutAndUntouchedOnesGoOutAsLoaded)
{
    // Longer than the 1,000 and 255 characters the boxes take from the keyboard.
    const QString longMemo = QString(1200, u'a') + QStringLiteral("끝");
    const QString longDetail = QString(300, u'b') + QStringLiteral("호");
    // The ideographic space counts as white space in Qt, so QString::trimmed() would remove it.
    // These cases require that it survives, both in loaded texts and in typed ones.
    const QString ideographic = QString(QChar(0x3000));
    // Loaded texts have to go out unchanged if nobody edits them, whatever their length. In the
    // last case the tab, blanks and line end around the typed texts are dropped, but the
    // ideographic spaces stay.
    const struct
    {
        const char *name;
        QJsonObject row;
        QString typedDetail; // null: untouched
        QString typedMemo;   // null: untouched
        QString param19;
        QString param26;
    } cases[] = {
        {"a memo of 1,201 characters, untouched",
         [&] {
             QJsonObject row = infoRow();
             row["memo1"] = longMemo;
             return row;
         }(),
         QString(), QString(), QStringLiteral("101동 1203호"), longMemo},
        {"a detail of 301 characters, untouched",
         [&] {
             QJsonObject row = infoRow();
             row["end_addr3"] = longDetail;
             return row;
         }(),
         QString(), QString(), longDetail, QStringLiteral("문 앞에 놓아 주세요")},
        {"a memo ending in U+3000, untouched",
         [&] {
             QJsonObject row = infoRow();
             row["memo1"] = QString(QStringLiteral("벨 누르지 마세요") + ideographic);
             return row;
         }(),
         QString(), QString(), QStringLiteral("101동 1203호"),
         QStringLiteral("벨 누르지 마세요") + ideographic},
        {"typed texts lose blanks only", infoRow(),
         QStringLiteral("\t") + ideographic + QStringLiteral("3층 "),
         QStringLiteral(" 벨 누르지 마세요") + ideographic + QStringLiteral("\r\n "),
         ideographic + QStringLiteral("3층"), QStringLiteral("벨 누르지 마세요") + ideographic},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        answerWith(c.row);
        ASSERT_NO_FATAL_FAILURE(openDialog());
        // QLineEdit cuts a text set from code when it is longer than its maximum length, so this
        // comparison would fail if the limit for typing were also applied to loading.
        EXPECT_EQ(edit(dialog, "edt_memo1")->text(), c.row["memo1"].toString());
        EXPECT_EQ(edit(dialog, "edt_end_addr1_2")->text(), c.row["end_addr3"].toString());
        // The test is for null and not for empty, since an empty string would mean that the agent
        // cleared the box.
        if (!c.typedDetail.isNull())
            edit(dialog, "edt_end_addr1_2")->setText(c.typedDetail);
        if (!c.typedMemo.isNull())
            edit(dialog, "edt_memo1")->setText(c.typedMemo);
        clickSave();
        ASSERT_NO_FATAL_FAILURE(settle());
        const auto edit = onlyEdit();
        EXPECT_EQ(sent(edit.field("param19")), c.param19);
        EXPECT_EQ(sent(edit.field("param26")), c.param26);
        dialog.reset();
    }
}

TEST_F(OrderEditTest, AmountAndDistanceTakeNineDigits)
{
    // Typing stops at nine digits, so 4294972296 becomes 429,497,229. Loaded values are not cut: a
    // longer one is shown in full and the save is refused with a notice, because sending a
    // shortened number would change the order unseen. Any number of nine digits fits into a 32-bit
    // int.
    const struct
    {
        const char *name;
        const char *loadedAmount;
        const char *loadedDistance;
        QString typedAmount; // typed key by key; null: left as loaded
        QString shownAmount; // the box after loading and typing
        QString shownDistance;
        QString notice; // part of the line when the save is refused; empty: sent
        QString param30;
        QString param27;
    } cases[] = {
        {"typing stops at nine digits", "23000", "1250", QStringLiteral("4294972296"),
         QStringLiteral("429,497,229"), QStringLiteral("1,250"), QString(), QStringLiteral("429497229"),
         QStringLiteral("1250")},
        {"nine digits go out whole", "999999999", "123456789", QString(), QStringLiteral("999,999,999"),
         QStringLiteral("123,456,789"), QString(), QStringLiteral("999999999"), QStringLiteral("123456789")},
        {"a loaded amount of ten digits is shown whole and refused", "4294972296", "1250", QString(),
         QStringLiteral("4,294,972,296"), QStringLiteral("1,250"), QStringLiteral("결제금액이 너무 큽니다"),
         QString(), QString()},
        {"a loaded distance of twelve digits is shown whole and refused", "23000", "100000000000", QString(),
         QStringLiteral("23,000"), QStringLiteral("100,000,000,000"),
         QStringLiteral("배달거리가 너무 큽니다"), QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        QJsonObject row = infoRow();
        row["amount"] = c.loadedAmount;
        row["distance"] = c.loadedDistance;
        answerWith(row);
        ASSERT_NO_FATAL_FAILURE(openDialog());
        QLineEdit *amount = edit(dialog, "edt_amount1");
        if (!c.typedAmount.isNull()) {
            // The keys are sent one at a time to the focused box, so the input limit takes part;
            // setText() would test something else.
            amount->clear();
            amount->setFocus();
            QTest::keyClicks(amount, c.typedAmount);
        }
        EXPECT_EQ(amount->text(), c.shownAmount);
        EXPECT_EQ(edit(dialog, "edt_delivery_distance1")->text(), c.shownDistance);
        clickSave();
        ASSERT_NO_FATAL_FAILURE(settle());
        if (c.notice.isEmpty()) {
            const auto edit = onlyEdit();
            EXPECT_EQ(sent(edit.field("param30")), c.param30);
            EXPECT_EQ(sent(edit.field("param27")), c.param27);
        } else {
            // A refused save sends nothing and leaves the dialog usable. The box to correct is
            // then picked by the word "amount" in the case's name, so renaming a case can make the
            // test fill the wrong one.
            EXPECT_TRUE(requestsOf("ordermasteredit").empty());
            EXPECT_TRUE(dialog->noticeText().contains(c.notice)) << dialog->noticeText().toStdString();
            // Once the agent puts a sound number in, it goes out.
            (std::string(c.name).find("amount") != std::string::npos ? amount
                                                                     : edit(dialog, "edt_delivery_distance1"))
                ->setText(QStringLiteral("5,000"));
            clickSave();
            ASSERT_NO_FATAL_FAILURE(settle());
            // The refused attempt left no edit behind, so the corrected save is the only one
            // recorded.
            EXPECT_EQ(requestsOf("ordermasteredit").size(), 1u);
        }
        dialog.reset();
    }
}

// The dialog shows the stored distance in whole metres, grouped by thousands, and a save sends the
// number it always did.
TEST_F(OrderEditTest, TheDistanceReadsAsWholeMetres)
{
    // The fraction is cut off and not rounded, so 81.7 is shown and sent as 81. A text without a
    // number becomes 0, and the thousands comma appears only on the screen: "12,345" goes out as
    // "12345".
    const struct
    {
        const char16_t *loaded;
        const char16_t *shown;
        const char *param27;
    } cases[] = {
        {u"0", u"0", "0"},
        {u"81.7", u"81", "81"},
        {u"725.229004139628", u"725", "725"},
        {u"12345.5", u"12,345", "12345"},
        {u"거리없음", u"0", "0"},
    };
    for (const auto &c : cases) {
        const QString loaded = QString::fromUtf16(c.loaded);
        SCOPED_TRACE(loaded.toStdString());
        service.clearRequests();
        QJsonObject row = infoRow();
        row["distance"] = loaded;
        answerWith(row);
        ASSERT_NO_FATAL_FAILURE(openDialog());
        auto *box = control<MoneyEdit>(dialog.get(), "edt_delivery_distance1");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->suffix(), QStringLiteral("m"));
        // The number is checked as text, as it is read back and for whether it fits the box,
        // because a value that is right but partly hidden would still mislead the agent.
        const entrytest::ShownNumber shown = entrytest::shownNumber(box);
        EXPECT_EQ(shown.text, QString::fromUtf16(c.shown));
        EXPECT_EQ(shown.read, QString::fromUtf16(c.shown));
        EXPECT_TRUE(shown.whole) << "the agent sees only the tail of " << shown.text.toStdString();
        clickSave();
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(sent(onlyEdit().field("param27")), QString::fromLatin1(c.param27));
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
        // Port 0 lets the system choose a free one, which port() then reports.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so all of them are taken.
            // Their bytes go into a single buffer in the order of arrival, without a record of the
            // sender.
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

// Adds a board with one order, a manager link and the edit action to the dialog tests, so that a
// change can be followed from the board to the notice and the refresh.
class OrderEditActionTest : public OrderEditTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, since it points the config to the scripted service that
        // the queue and the dialog use.
        OrderEditTest::SetUp();
        session.ManagerHost = QStringLiteral("127.0.0.1");
        session.ManagerPort = QString::number(lines.port());
        session.CompanyGroup = QStringLiteral("G1");
        session.AgentId = QStringLiteral("agent");
        session.ManagerType = QStringLiteral("2");
        link.start();
        // The greeting has to have arrived as a whole line, because notices() drops everything up
        // to the first line end. A greeting that came later would be taken for a notice.
        ASSERT_EVENTUALLY(link.isConnected() && lines.received().endsWith('\n'), 5000);
        // One order on the board, selected.
        board.writeWholeBoardReply(QByteArray::fromStdString(rowsReply({order("K1", "240305140709")})),
                                   QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
        grid.selectRow(1);
        QObject::connect(&action, &OrderEditAction::dialogOpened, &action,
                         [this](Tordereditf *d) { opened = d; });
    }
    void TearDown() override
    {
        // The link is stopped while its session and the line sink still exist, and before the base
        // class puts the config back.
        link.stop();
        OrderEditTest::TearDown();
    }
    // The lines the desk sent after its greeting.
    QByteArray notices() const { return lines.received().mid(lines.received().indexOf('\n') + 1); }

    LineSink lines;
    ManagerSession session;
    // The link reads the session through the lambda when it needs it, so the values filled in by
    // SetUp() are used although the link is constructed earlier.
    ManagerLink link{[this] {
        return session;
    }};
    TWebPost post;
    PostQueue queue{&post};
    StringGrid grid;
    OrderBoard board{&grid, &queue};
    // The members are declared in the order they depend on each other, ending with the action,
    // which is therefore destroyed before the board, the link and the alert window it points to.
    OrderEditAction action{nullptr, &board, &link, &ownerAlert};
    // A QPointer turns null when the dialog is deleted, which is how a test can wait for its end.
    QPointer<Tordereditf> opened;
};

// Runs a save and a cancel from a double click on the board to the end. Each has to send one
// notice, MR0002 for a change and MR0003 for a cancel, then re-read that one order and report one
// status line.
TEST_F(OrderEditActionTest, ChangeAndCancelTellTheOtherDesksAndRefreshTheOrder)
{
    QObject::connect(&board, &OrderBoard::orderOpened, &action, &OrderEditAction::open);
    QStringList statusLines;
    QObject::connect(&action, &OrderEditAction::statusMessage, &action,
                     [&statusLines](const QString &text) { statusLines << text; });
    for (const auto &[name, expected] : std::vector<std::pair<const char *, QByteArray>>{
             {"save", "MR0002|C1|K1|240305140709\n"}, {"cancel", "MR0003|C1|K1|240305140709\n"}}) {
        SCOPED_TRACE(name);
        statusLines.clear();
        service.clearRequests();
        // The sink keeps all lines of the test, so the second round is compared with what was
        // there before it began.
        const QByteArray before = notices();
        answerWith(infoRow(), true);
        board.grid_master_nowDblClickCell(3, 1);
        ASSERT_EVENTUALLY(opened && opened->isLoaded(), 10000);
        EXPECT_EQ(label(opened, "lbl_center_id1")->text(), QStringLiteral("C1"));
        EXPECT_EQ(label(opened, "lbl_company_id1")->text(), QStringLiteral("K1"));
        EXPECT_EQ(label(opened, "lbl_saleno")->text(), QStringLiteral("240305140709"));
        EXPECT_TRUE(opened->isModal());
        if (std::string(name) == "save") {
            button(opened, "btn_delivery_save")->click();
        } else {
            button(opened, "btn_delivery_cancel")->click();
            EXPECT_TRUE(answerCancelQuestion(opened, true));
        }
        // Comparing the whole text also catches a notice that was sent twice or for another order.
        ASSERT_EVENTUALLY(notices() == before + expected, 10000);
        ASSERT_EVENTUALLY(requestsOf("ordermasterlist").size() == 1, 10000);
        const auto refresh = requestsOf("ordermasterlist").front();
        EXPECT_EQ(refresh.field("param1"), "K1");
        EXPECT_EQ(refresh.field("param2"), "240305140709");
        EXPECT_EQ(refresh.field("param3"), "C1");
        // The dialog is gone once it has been read, and the status line says what went through.
        ASSERT_EVENTUALLY(!opened, 5000);
        ASSERT_EQ(statusLines.size(), 1);
        EXPECT_TRUE(statusLines[0].startsWith(std::string(name) == "save" ? u"주문이 수정되었습니다: "
                                                                          : u"배달이 취소되었습니다: "))
            << statusLines[0].toStdString();
        EXPECT_TRUE(statusLines[0].contains(u"행복치킨 역삼점")) << statusLines[0].toStdString();
        // The refresh found the order no longer in progress; put it back for the next round.
        board.writeWholeBoardReply(QByteArray::fromStdString(rowsReply({order("K1", "240305140709")})),
                                   QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
        // The row is selected again because the board was just rewritten and the next round starts
        // from the same position as the first.
        grid.selectRow(1);
    }
}

TEST_F(OrderEditActionTest, ClosingAfterAFailedSaveSendsNothing)
{
    // The key is given to run() directly, without the board. The call lasts as long as the dialog
    // is open, so it is kept and finished only after the close button was pressed.
    auto run =
        launch(action.run({QStringLiteral("C1"), QStringLiteral("K1"), QStringLiteral("240305140709")}));
    ASSERT_EVENTUALLY(opened && opened->isLoaded(), 10000);
    button(opened, "btn_delivery_save")->click();
    ASSERT_EVENTUALLY(alertText(*opened->AdvAlert).contains(QStringLiteral("거절")) && !opened->isBusy(),
                      10000);
    button(opened, "btn_close")->click();
    ASSERT_TRUE(finish(run));
    // The dialog closed with tag 0, so the other desks hear nothing and the order is not read
    // again, even though an edit was sent and refused.
    EXPECT_EQ(notices(), QByteArray());
    EXPECT_TRUE(requestsOf("ordermasterlist").empty());
    EXPECT_EQ(requestsOf("ordermasteredit").size(), 1u);
}

TEST_F(OrderEditActionTest, EmptyBoardRowOpensNothing)
{
    QObject::connect(&board, &OrderBoard::orderOpened, &action, &OrderEditAction::open);
    ClearGrid(&grid);
    grid.selectRow(1);
    // Both ways to open an order, the double click and the button, have to ignore a row without a
    // key. The checks below make sure that no dialog, window or request came of it.
    board.grid_master_nowDblClickCell(0, 1);
    board.btn_orderedit1Click();
    EXPECT_FALSE(opened);
    EXPECT_EQ(action.dialog(), nullptr);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(visibleTopLevels(), 0);
}

} // namespace
