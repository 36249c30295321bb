// The order entry against a scripted order service and safe-number service on loopback: the 34
// parameters of "ordermasteradd" from the panel, the delivery-time options, what follows a success, a
// refusal and a failure, and the guards that keep an order from being registered twice.

#include "../board/BoardTestSupport.h"
#include "EntryTestSupport.h"
#include "support/Eventually.h"

#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/DeployConfig.h"
#include "common/ErrorReport.h"
#include "link/ManagerLink.h"
#include "orders/OrderEntry.h"
#include "safenumber/SafeNumber.h"
#include "service/WebPost.h"
#include "widgets/AlertWindow.h"
#include "widgets/CircularGauge.h"
#include "widgets/MoneyEdit.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace boardtest;
using namespace entrytest;

namespace {

const QDateTime kSaveMoment(QDate(2024, 3, 5), QTime(14, 5, 10));
const char *const kSafeNumber = "05071234567";

using Fields = std::map<std::string, std::string>;

// The order's parameters as sent; the desk writes a blank as "+" before escaping, so "+" reads back as a
// blank here.
Fields paramsOf(const ScriptedOrderService::Request &request)
{
    Fields params;
    for (const auto &[name, value] : request.fields) {
        std::string v = value;
        std::replace(v.begin(), v.end(), '+', ' ');
        params[name] = v;
    }
    return params;
}

class OrderEntryTest : public ::testing::Test, public EntryDesk
{
protected:
    OrderEntryTest() : EntryDesk(kSaveMoment) {}

    void SetUp() override
    {
        useService(service.port());
        service.setHandler([](const ScriptedOrderService::Request &r) -> std::string {
            if (r.path == "/ansim1/index_assign.jsp")
                return std::string(R"({"RESULT":")") + kSafeNumber + "\"}";
            if (r.field("key1") == "ordermasteradd")
                return reply(QStringLiteral("1"), QStringLiteral("1"));
            Order o =
                order(QString::fromStdString(r.field("param1")), QString::fromStdString(r.field("param2")));
            o.arriveTime = QStringLiteral("2024-03-05 15:05:10");
            return rowsReply({o});
        });
        m_previousSink = ErrorReport::setSink([this](const QString &text) { reported << text; });
        m_previousBox =
            TWebPost::setErrorBoxPresenter([this](const QString &text, int) { errorBoxes << text; });
        link.start();
        ASSERT_EVENTUALLY(link.isConnected(), 10000);
        entry.ClearOrderInput();
    }

    void TearDown() override
    {
        link.stop();
        alert.hide();
        ErrorReport::setSink(m_previousSink);
        TWebPost::setErrorBoxPresenter(m_previousBox);
        DeployConfig::setCurrent(DeployConfig());
    }

    static void useService(int port)
    {
        DeployConfig config;
        config.orderServer = QStringLiteral("127.0.0.1");
        config.orderPort = port;
        config.safeNumberServer = QStringLiteral("127.0.0.1");
        config.safeNumberPort = port;
        DeployConfig::setCurrent(config);
    }

    // The panel as the agent leaves it after choosing the address and the shop and typing the rest.
    void fillPanel()
    {
        panel->lbl_end_addr1_split->setText(QStringLiteral("서울 강남구 역삼동|825"));
        panel->lbl_end_road1_split->setText(QStringLiteral("강남대로|396"));
        panel->lbl_end_xy_latlng1->setText(QStringLiteral("37.4979|127.0276|314300.5|544500.25"));
        panel->edt_end_addr1_1->setText(QStringLiteral("서울 강남구 역삼동 825"));
        panel->edt_end_addr1_2->setText(QStringLiteral(" 3층 301호 "));
        panel->edt_end_tel1->setText(QStringLiteral("010-1234-5678"));
        panel->lbl_center_id1->setText(QStringLiteral("C1100"));
        panel->lbl_company_id1->setText(QStringLiteral("S10001"));
        panel->edt_shop_code1->setText(QStringLiteral("P0101"));
        panel->edt_shop_name1->setText(QStringLiteral("펠로라 강남역점"));
        panel->edt_shop_tel1->setText(QStringLiteral("02-555-1234"));
        panel->edt_shop_addr1->setText(QStringLiteral("서울 강남구 역삼동 823-1 1층"));
        panel->lbl_shop_addr1_split->setText(QStringLiteral("서울 강남구 역삼동|823-1|1층"));
        panel->lbl_shop_xy_latlng1->setText(QStringLiteral("37.497900|127.027600|314214.756|544414.484"));
        panel->lbl_shop_vaninfo1->setText(QStringLiteral("한국정보통신|KICC0101"));
        panel->lbl_businessno1->setText(QStringLiteral("214-81-10231"));
        panel->edt_delivery_distance1->setText(QStringLiteral("85.5"));
        panel->edt_amount1->setText(QStringLiteral("12,000"));
        panel->edt_memo1->setText(QStringLiteral(" 문 앞에 두세요 "));
        panel->rdo_time_60->click();
    }

    std::shared_ptr<Outcome> save()
    {
        auto outcome = launch(entry.btn_save1Click());
        EXPECT_TRUE(finish(outcome)) << "the registration did not end";
        return outcome;
    }

    std::vector<ScriptedOrderService::Request> requestsFor(const std::string &command) const
    {
        std::vector<ScriptedOrderService::Request> found;
        for (const auto &r : service.requests())
            if (r.field("key1") == command)
                found.push_back(r);
        return found;
    }

    std::vector<ScriptedOrderService::Request> safeNumberRequests() const
    {
        std::vector<ScriptedOrderService::Request> found;
        for (const auto &r : service.requests())
            if (r.path == "/ansim1/index_assign.jsp")
                found.push_back(r);
        return found;
    }

    ScriptedOrderService service;
    QStringList reported;
    QStringList errorBoxes;

private:
    ErrorReport::Sink m_previousSink;
    TWebPost::ErrorBoxPresenter m_previousBox;
};

// The parameters of the full panel above, saved at 14:05:10 with "1시간" and cash.
Fields fullPanelParams()
{
    return {
        {"key1", "ordermasteradd"},
        {"key2", "20240305"},
        {"param1", "S10001"},
        {"param2", "240305140510"},
        {"param3", "C1100"},
        {"param4", "pelora"},
        {"param5", "P0101"},
        {"param6", "펠로라 강남역점"},
        {"param7", "02-555-1234"},
        {"param8", "서울 강남구 역삼동"},
        {"param9", "823-1"},
        {"param10", "1층"},
        {"param11", "314214.756"},
        {"param12", "544414.484"},
        {"param13", "37.497900"},
        {"param14", "127.027600"},
        {"param15", "010-1234-5678"},
        {"param16", kSafeNumber},
        {"param17", "서울 강남구 역삼동"},
        {"param18", "825"},
        {"param19", "3층 301호"},
        {"param20", "314300.5"},
        {"param21", "544500.25"},
        {"param22", "37.4979"},
        {"param23", "127.0276"},
        {"param24", "강남대로"},
        {"param25", "396"},
        {"param26", "문 앞에 두세요"},
        {"param27", "85"},
        {"param28", "한국정보통신"},
        {"param29", "KICC0101"},
        {"param30", "12000"},
        {"param31", "4500"},
        {"param32", "01"},
        {"param33", "2024-03-05 15:05:10"},
        {"param34", "214-81-10231"},
    };
}

struct ParamCase
{
    const char *name;
    std::function<void(const Panel &, FixedClock &)> change;
    Fields expected;        // the parameters that differ from the full panel's
    const char *calledSent; // the digits sent for a safe number, or nullptr when none is asked for
};

TEST_F(OrderEntryTest, ThePanelGoesOutAsTheThirtyFourParameters)
{
    const std::vector<ParamCase> cases = {
        {"full panel", [](const Panel &, FixedClock &) {}, {}, "01012345678"},
        {"empty amount",
         [](const Panel &p, FixedClock &) { p->edt_amount1->clear(); },
         {{"param30", "0"}},
         "01012345678"},
        {"telephone of 9 characters",
         [](const Panel &p, FixedClock &) { p->edt_end_tel1->setText(QStringLiteral("1234-5678")); },
         {{"param15", "1234-5678"}},
         "12345678"},
        {"telephone of 8 characters is its own safe number",
         [](const Panel &p, FixedClock &) { p->edt_end_tel1->setText(QStringLiteral("12345678")); },
         {{"param15", "12345678"}, {"param16", "12345678"}},
         nullptr},
        {"card",
         [](const Panel &p, FixedClock &) { p->rdo_payment1_card->click(); },
         {{"param32", "02"}},
         "01012345678"},
        {"paid in advance",
         [](const Panel &p, FixedClock &) { p->rdo_payment1_advance->click(); },
         {{"param32", "03"}},
         "01012345678"},
        {"one and a half hours",
         [](const Panel &p, FixedClock &) { p->rdo_time_90->click(); },
         {{"param33", "2024-03-05 15:35:10"}},
         "01012345678"},
        {"two hours chosen at 14:00:00, saved at 14:05:10",
         [](const Panel &p, FixedClock &clock) {
             clock.set(QDateTime(QDate(2024, 3, 5), QTime(14, 0, 0)));
             p->rdo_time_120->click();
             clock.set(kSaveMoment);
         },
         {{"param33", "2024-03-05 16:05:10"}},
         "01012345678"},
        {"reservation in the past is sent as set",
         [](const Panel &p, FixedClock &) {
             p->rdo_time_other1->click();
             p->dtp_time_other1->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(9, 0, 0)));
         },
         {{"param33", "2024-03-01 09:00:00"}},
         "01012345678"},
        {"full-width and no-break spaces the agent typed are text; blanks and controls go",
         [](const Panel &p, FixedClock &) {
             p->edt_memo1->setText(QStringLiteral(" 문 앞에 두세요\u3000\t"));
             p->edt_end_addr1_2->setText(QStringLiteral("\u30003층 301호 \n"));
             p->lbl_businessno1->setText(QStringLiteral("\u3000214-81-10231 "));
         },
         {{"param26", "문 앞에 두세요\u3000"},
          {"param19", "\u30003층 301호"},
          {"param34", "\u3000214-81-10231"}},
         "01012345678"},
        {"no shop chosen: the last shop's business number stays",
         [](const Panel &p, FixedClock &) {
             for (QLabel *l : {p->lbl_center_id1, p->lbl_company_id1, p->lbl_shop_addr1_split,
                               p->lbl_shop_xy_latlng1, p->lbl_shop_vaninfo1})
                 l->clear();
             for (QLineEdit *e : {p->edt_shop_code1, p->edt_shop_name1, p->edt_shop_tel1, p->edt_shop_addr1})
                 e->clear();
         },
         {{"param1", ""},
          {"param3", ""},
          {"param5", ""},
          {"param6", ""},
          {"param7", ""},
          {"param8", ""},
          {"param9", ""},
          {"param10", ""},
          {"param11", ""},
          {"param12", ""},
          {"param13", ""},
          {"param14", ""},
          {"param28", ""},
          {"param29", ""}},
         "01012345678"},
    };
    for (const ParamCase &c : cases) {
        SCOPED_TRACE(c.name);
        clock.set(kSaveMoment);
        entry.ClearOrderInput();
        panel->rdo_payment1_cash->click();
        fillPanel();
        c.change(panel, clock);
        service.clearRequests();

        save();
        ASSERT_EQ(entry.lastOutcome(), OrderEntry::Outcome::Registered);
        const auto adds = requestsFor("ordermasteradd");
        ASSERT_EQ(adds.size(), 1u);
        Fields expected = fullPanelParams();
        expected["key2"] = std::to_string(20240305 + DeployConfig::current().requestKeyAddend);
        for (const auto &[name, value] : c.expected)
            expected[name] = value;
        EXPECT_EQ(paramsOf(adds[0]), expected);
        EXPECT_EQ(adds[0].path, "/app.delivery/app.vrn/app.vrn.manager.edit.asp");

        const auto safe = safeNumberRequests();
        if (c.calledSent) {
            ASSERT_EQ(safe.size(), 1u);
            EXPECT_EQ(paramsOf(safe[0]),
                      (Fields{{"called", c.calledSent}, {"term", "1"}, {"subcode", "norik"}}));
        } else {
            EXPECT_TRUE(safe.empty());
        }
    }
}

// A no-break space never reaches the service as itself (the desk's code page has none), but the order's
// parameters keep it as the agent typed it, as they keep a full-width space.
TEST_F(OrderEntryTest, TheParametersTrimOnlyBlanksAndControls)
{
    fillPanel();
    panel->edt_memo1->setText(QStringLiteral("\u00a0메모\u00a0 \r"));
    panel->edt_end_addr1_2->setText(QStringLiteral("\t\u00a03층"));
    const OrderService::Params params = entry.orderParams(QStringLiteral("1"), QString(), QString());
    EXPECT_EQ(params.at(26), QStringLiteral("\u00a0메모\u00a0"));
    EXPECT_EQ(params.at(19), QStringLiteral("\u00a03층"));
}

TEST_F(OrderEntryTest, TwoSavesWithinOneSecondCarryTheSameOrderNumber)
{
    for (int i = 0; i < 2; ++i) {
        fillPanel();
        save();
        clock.set(kSaveMoment.addMSecs(900));
    }
    const auto adds = requestsFor("ordermasteradd");
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(adds[0].field("param2"), "240305140510");
    EXPECT_EQ(adds[1].field("param2"), adds[0].field("param2"));
}

TEST_F(OrderEntryTest, AfterSuccessTheOrderHeadsTheBoardAndThePanelIsEmptyForTheNextCall)
{
    board.grid()->setRowCount(2);
    board.grid()->setCell(OrderBoard::ColCompanyId, 1, QStringLiteral("S20001"));
    board.grid()->setCell(OrderBoard::ColOrderNo, 1, QStringLiteral("240305130000"));
    fillPanel();
    panel->rdo_payment1_card->click();
    panel->cp_center1->setPosition(45);
    panel->cp_center1->setDigitFormat(centreLoadFormat(45));
    statusLines << QStringLiteral("an earlier note");
    // What the other areas of the window hear: the order's key and customer, then the emptied panel and
    // the telephone it held.
    QStringList heard;
    QObject::connect(&entry, &OrderEntry::orderRegistered, [&heard](const OrderKey &key, const QString &tel) {
        heard << key.C + u'|' + key.K + u'|' + key.N + u'|' + tel;
    });
    QObject::connect(&entry, &OrderEntry::panelCleared,
                     [&heard](const QString &tel) { heard << QStringLiteral("cleared|") + tel; });

    const auto outcome = save();
    ASSERT_FALSE(outcome->failed) << outcome->error.toStdString();
    EXPECT_EQ(entry.lastOutcome(), OrderEntry::Outcome::Registered);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("C1100|S10001|240305140510|010-1234-5678"),
                                  QStringLiteral("cleared|010-1234-5678")}));

    EXPECT_EQ(grid.cell(OrderBoard::ColCompanyId, 1), QStringLiteral("S10001"));
    EXPECT_EQ(grid.cell(OrderBoard::ColOrderNo, 1), QStringLiteral("240305140510"));
    EXPECT_EQ(grid.cell(OrderBoard::ColCompanyId, 2), QStringLiteral("S20001"));
    ASSERT_EVENTUALLY(!noticesSent().isEmpty(), 10000);
    EXPECT_EQ(noticesSent(), QStringList{QStringLiteral("MR0001|C1100|S10001|240305140510\n")});
    // The status line says the order is in, with its shop and the moment of the press.
    ASSERT_FALSE(statusLines.isEmpty());
    EXPECT_EQ(statusLines.last(), QStringLiteral("주문이 등록되었습니다: 펠로라 강남역점, 14:05:10"));

    for (QLineEdit *e :
         {panel->edt_end_addr1_1, panel->edt_end_addr1_2, panel->edt_end_tel1, panel->edt_shop_name1,
          panel->edt_shop_code1, panel->edt_shop_addr1, panel->edt_shop_tel1, panel->edt_memo1})
        EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
    EXPECT_EQ(panel->edt_delivery_distance1->text(), QStringLiteral("0"));
    EXPECT_EQ(panel->edt_amount1->text(), QStringLiteral("0"));
    for (QLabel *l : {panel->lbl_end_addr1_split, panel->lbl_end_road1_split, panel->lbl_end_xy_latlng1,
                      panel->lbl_shop_addr1_split, panel->lbl_shop_xy_latlng1, panel->lbl_shop_vaninfo1,
                      panel->lbl_center_id1, panel->lbl_company_id1})
        EXPECT_TRUE(l->text().isEmpty()) << l->objectName().toStdString();
    for (QRadioButton *r :
         {panel->rdo_time_60, panel->rdo_time_90, panel->rdo_time_120, panel->rdo_time_other1})
        EXPECT_FALSE(r->isChecked()) << r->objectName().toStdString();
    EXPECT_TRUE(panel->rdo_payment1_card->isChecked()) << "the payment choice stays for the next order";
    EXPECT_TRUE(panel->rdo_payment1_card->isEnabled());
    EXPECT_EQ(panel->lbl_businessno1->text(), QStringLiteral("214-81-10231"));
    EXPECT_EQ(panel->cp_center1->position(), 0);
    EXPECT_EQ(panel->cp_center1->displayText(), QStringLiteral("원활"));
    EXPECT_EQ(panel->dtp_time_other1->dateTime(), kSaveMoment);
    EXPECT_TRUE(panel->btn_save1->isEnabled());
    EXPECT_TRUE(reported.isEmpty()) << reported.join(u'\n').toStdString();
}

TEST_F(OrderEntryTest, WithoutADeliveryTimeNothingIsSent)
{
    fillPanel();
    entry.ClearOrderInput();
    panel->edt_end_tel1->setText(QStringLiteral("010-1234-5678"));
    save();
    EXPECT_EQ(entry.lastOutcome(), OrderEntry::Outcome::NoDeliveryTime);
    EXPECT_TRUE(alert.messages().join(u' ').contains(QStringLiteral("배달시간을 선택하세요.")));
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(panel->edt_end_tel1->text(), QStringLiteral("010-1234-5678"));
}

TEST_F(OrderEntryTest, ARefusedOrderKeepsThePanelAndSendsNoNotice)
{
    service.setHandler([](const ScriptedOrderService::Request &r) {
        return r.path == "/ansim1/index_assign.jsp" ? std::string(R"({"RESULT":"05071234567"})")
                                                    : reply(QStringLiteral("0"), QStringLiteral("0"));
    });
    fillPanel();
    bool registered = false;
    QObject::connect(&entry, &OrderEntry::orderRegistered, [&registered] { registered = true; });
    save();
    EXPECT_EQ(entry.lastOutcome(), OrderEntry::Outcome::Refused);
    EXPECT_FALSE(registered);
    EXPECT_TRUE(alert.messages().join(u' ').contains(QStringLiteral("입력되지 않았습니다.")));
    EXPECT_EQ(panel->edt_end_tel1->text(), QStringLiteral("010-1234-5678"));
    EXPECT_TRUE(requestsFor("ordermasterlist").empty()) << "no board change";
    EXPECT_TRUE(noticesSent().isEmpty());
    EXPECT_TRUE(panel->btn_save1->isEnabled());
}

TEST_F(OrderEntryTest, AnUnreadableReplyReachesTheErrorReportAndKeepsThePanel)
{
    service.setHandler(
        [](const ScriptedOrderService::Request &) { return std::string("<html>busy</html>"); });
    fillPanel();
    panel->edt_end_tel1->setText(QStringLiteral("02-5551"));
    const auto outcome = save();
    EXPECT_TRUE(outcome->failed);
    EXPECT_EQ(panel->edt_end_tel1->text(), QStringLiteral("02-5551"));
    EXPECT_EQ(panel->edt_amount1->text(), QStringLiteral("12,000"));
    EXPECT_TRUE(panel->btn_save1->isEnabled());
    EXPECT_FALSE(entry.isSaving());
}

TEST_F(OrderEntryTest, ASecondPressWhileRegisteringStartsNothing)
{
    fillPanel();
    panel->edt_end_tel1->setText(QStringLiteral("12345678"));
    service.hold(true);
    const auto first = launch(entry.btn_save1Click());
    ASSERT_EVENTUALLY(service.held() == 1, 10000);
    EXPECT_FALSE(panel->btn_save1->isEnabled());
    EXPECT_TRUE(entry.isSaving());

    panel->btn_save1->click(); // disabled: no click
    const auto second = launch(entry.btn_save1Click());
    ASSERT_TRUE(second->done);
    EXPECT_EQ(entry.lastOutcome(), OrderEntry::Outcome::Busy);

    service.hold(false);
    ASSERT_TRUE(finish(first));
    EXPECT_EQ(entry.lastOutcome(), OrderEntry::Outcome::Registered);
    EXPECT_EQ(requestsFor("ordermasteradd").size(), 1u);
    EXPECT_EQ(service.maxInFlight(), 1);
    EXPECT_TRUE(panel->btn_save1->isEnabled());
}

// The panel is the order at the press: nothing on it can change until the registration ends, and every
// control gets its own state back however it ends.
TEST_F(OrderEntryTest, ThePanelIsReadOnlyUntilTheRegistrationEndsHoweverItEnds)
{
    const struct
    {
        const char *name;
        std::string addReply;
        OrderEntry::Outcome outcome; // Busy stands for "ended by an exception"
        bool emptied;
    } cases[] = {
        {"registered", reply(QStringLiteral("1"), QStringLiteral("1")), OrderEntry::Outcome::Registered,
         true},
        {"refused", reply(QStringLiteral("0"), QStringLiteral("0")), OrderEntry::Outcome::Refused, false},
        {"unreadable reply", "<html>busy</html>", OrderEntry::Outcome::Busy, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.setHandler([&c](const ScriptedOrderService::Request &r) -> std::string {
            if (r.field("key1") == "ordermasteradd")
                return c.addReply;
            Order o =
                order(QString::fromStdString(r.field("param1")), QString::fromStdString(r.field("param2")));
            o.arriveTime = QStringLiteral("2024-03-05 15:05:10");
            return rowsReply({o});
        });
        entry.ClearOrderInput();
        fillPanel();
        panel->edt_end_tel1->setText(QStringLiteral("12345678"));
        panel->rdo_payment1_card->setEnabled(false); // the shop takes no cards
        panel->edt_shop_tel1->setReadOnly(false);
        service.hold(true);
        const auto outcome = launch(entry.btn_save1Click());
        ASSERT_EVENTUALLY(service.held() == 1, 10000);

        for (QLineEdit *e : {panel->edt_end_addr1_2, panel->edt_end_tel1, panel->edt_shop_tel1,
                             static_cast<QLineEdit *>(panel->edt_amount1),
                             static_cast<QLineEdit *>(panel->edt_delivery_distance1), panel->edt_memo1})
            EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
        for (QWidget *w : std::initializer_list<QWidget *>{
                 panel->rdo_time_60, panel->rdo_time_other1, panel->dtp_time_other1, panel->rdo_payment1_cash,
                 panel->rdo_payment1_advance, panel->btn_save1, panel->btn_cancel1, panel->btn_juso1,
                 panel->btn_shop1})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        panel->btn_cancel1->click(); // disabled: nothing is emptied
        EXPECT_EQ(panel->edt_end_tel1->text(), QStringLiteral("12345678"));

        service.hold(false);
        ASSERT_TRUE(finish(outcome));
        EXPECT_EQ(outcome->failed, c.outcome == OrderEntry::Outcome::Busy);
        if (c.outcome != OrderEntry::Outcome::Busy) {
            EXPECT_EQ(entry.lastOutcome(), c.outcome);
        }
        EXPECT_EQ(panel->edt_end_tel1->text().isEmpty(), c.emptied);
        for (QLineEdit *e : {panel->edt_end_addr1_2, panel->edt_end_tel1, panel->edt_shop_tel1,
                             static_cast<QLineEdit *>(panel->edt_amount1), panel->edt_memo1})
            EXPECT_FALSE(e->isReadOnly()) << e->objectName().toStdString();
        for (QWidget *w : std::initializer_list<QWidget *>{
                 panel->rdo_time_60, panel->dtp_time_other1, panel->rdo_payment1_cash, panel->btn_save1,
                 panel->btn_cancel1, panel->btn_juso1, panel->btn_shop1})
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        // An emptied panel takes cards again; a kept one keeps its shop's rule.
        EXPECT_EQ(panel->rdo_payment1_card->isEnabled(), c.emptied);
    }
}

// While the coordinates of a newly chosen address are on their way, the order and the shop choice wait.
TEST_F(OrderEntryTest, WhileTheAddressIsBeingLocatedTheOrderWaits)
{
    fillPanel();
    entry.setAddressPending(true);
    EXPECT_FALSE(panel->btn_save1->isEnabled());
    EXPECT_FALSE(panel->btn_shop1->isEnabled());
    EXPECT_FALSE(panel->btn_juso1->isEnabled());
    EXPECT_TRUE(panel->btn_cancel1->isEnabled());
    save();
    EXPECT_EQ(entry.lastOutcome(), OrderEntry::Outcome::WaitingForAddress);
    EXPECT_TRUE(service.requests().empty());
    ASSERT_FALSE(statusLines.isEmpty());
    EXPECT_TRUE(statusLines.last().contains(QStringLiteral("좌표를 찾는 중입니다")))
        << statusLines.last().toStdString();

    entry.setAddressPending(false);
    EXPECT_TRUE(panel->btn_save1->isEnabled());
    EXPECT_TRUE(panel->btn_shop1->isEnabled());
    save();
    EXPECT_EQ(entry.lastOutcome(), OrderEntry::Outcome::Registered);
}

TEST_F(OrderEntryTest, AFailedBoardRefreshStillEndsTheRegisteredOrder)
{
    service.setHandler([](const ScriptedOrderService::Request &r) -> std::string {
        if (r.path == "/ansim1/index_assign.jsp")
            return R"({"RESULT":"05071234567"})";
        if (r.field("key1") == "ordermasteradd")
            return reply(QStringLiteral("1"), QStringLiteral("1"));
        return "not a reply";
    });
    fillPanel();
    const auto outcome = save();
    EXPECT_TRUE(outcome->failed) << "the board's error goes on to the general report";
    EXPECT_EQ(entry.lastOutcome(), OrderEntry::Outcome::Registered);
    EXPECT_TRUE(panel->edt_end_tel1->text().isEmpty()) << "a second press must not register it again";
    EXPECT_TRUE(panel->lbl_company_id1->text().isEmpty());
    ASSERT_EVENTUALLY(!noticesSent().isEmpty(), 10000);
    EXPECT_TRUE(panel->btn_save1->isEnabled());
}

TEST_F(OrderEntryTest, ADroppedConnectionAfterTheOrderWasStoredEndsAsASuccess)
{
    DroppingOrderService dropping;
    useService(dropping.port());
    fillPanel();
    panel->edt_end_tel1->setText(QStringLiteral("12345678"));
    const auto outcome = save();
    ASSERT_FALSE(outcome->failed) << outcome->error.toStdString();

    EXPECT_EQ(entry.lastOutcome(), OrderEntry::Outcome::Registered);
    EXPECT_EQ(dropping.stored(), QStringList{QStringLiteral("S10001/240305140510")});
    EXPECT_EQ(dropping.commands().count(QStringLiteral("ordermasteradd")), 1);
    EXPECT_EQ(dropping.commands().value(1), QStringLiteral("ordermasterlist")) << "the order is asked for";
    EXPECT_TRUE(panel->edt_end_tel1->text().isEmpty());
    EXPECT_EQ(grid.cell(OrderBoard::ColOrderNo, 1), QStringLiteral("240305140510"));
    ASSERT_EVENTUALLY(!noticesSent().isEmpty(), 10000);
    ASSERT_FALSE(statusLines.isEmpty());
    EXPECT_TRUE(statusLines.last().contains(QStringLiteral("등록된 것을 확인했습니다")));
}

TEST_F(OrderEntryTest, ADroppedConnectionWithoutTheOrderLeavesThePanelAndKeepsTheAttempt)
{
    DroppingOrderService dropping;
    dropping.setStoring(false);
    useService(dropping.port());
    fillPanel();
    panel->edt_end_tel1->setText(QStringLiteral("12345678"));
    save();

    // Not found right after the post is no proof: the request may still reach the service.
    EXPECT_EQ(entry.lastOutcome(), OrderEntry::Outcome::Unknown);
    EXPECT_TRUE(entry.hasPendingAttempt());
    EXPECT_EQ(entry.pendingOrderNo(), QStringLiteral("240305140510"));
    EXPECT_EQ(dropping.commands(),
              (QStringList{QStringLiteral("ordermasteradd"), QStringLiteral("ordermasterlist")}));
    EXPECT_EQ(panel->edt_end_tel1->text(), QStringLiteral("12345678"));
    EXPECT_EQ(panel->lbl_company_id1->text(), QStringLiteral("S10001"));
    ASSERT_FALSE(statusLines.isEmpty());
    EXPECT_TRUE(statusLines.last().startsWith(QStringLiteral("주문 등록 여부를 아직 알 수 없습니다")))
        << statusLines.last().toStdString();
    EXPECT_TRUE(noticesSent().isEmpty());
    EXPECT_TRUE(panel->btn_save1->isEnabled());
    EXPECT_FALSE(panel->edt_end_tel1->isReadOnly());
}

TEST_F(OrderEntryTest, AnUnreachableServiceSaysSoInTheStatusLine)
{
    useService(refusedPort());
    fillPanel();
    panel->edt_end_tel1->setText(QStringLiteral("12345678"));
    save();
    EXPECT_EQ(entry.lastOutcome(), OrderEntry::Outcome::NotSent);
    ASSERT_EQ(statusLines.size(), 1);
    EXPECT_TRUE(statusLines[0].startsWith(QStringLiteral("주문이 등록되지 않았습니다")));
    EXPECT_FALSE(statusLines[0].contains(u'\n'));
    EXPECT_EQ(panel->edt_end_tel1->text(), QStringLiteral("12345678"));
    EXPECT_EQ(panel->edt_amount1->text(), QStringLiteral("12,000"));
}

TEST_F(OrderEntryTest, ASafeNumberServiceThatIsDownLeavesTheSafeNumberEmpty)
{
    DeployConfig config = DeployConfig::current();
    config.safeNumberPort = refusedPort();
    DeployConfig::setCurrent(config);
    fillPanel();
    save();
    ASSERT_EQ(entry.lastOutcome(), OrderEntry::Outcome::Registered);
    const auto adds = requestsFor("ordermasteradd");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].field("param16"), "");
    EXPECT_EQ(errorBoxes.size(), 1) << "the post client's own error box, once";
}

TEST_F(OrderEntryTest, DeliveryTimeOptionsSetThePicker)
{
    const QDateTime at(QDate(2024, 3, 5), QTime(14, 0, 0));
    clock.set(at);
    const QDateTime reserved(QDate(2024, 3, 6), QTime(11, 30, 0));
    panel->dtp_time_other1->setDateTime(reserved);
    const struct
    {
        QRadioButton *option;
        QDateTime picker;
    } cases[] = {
        {panel->rdo_time_other1, reserved},         {panel->rdo_time_60, at.addSecs(3600)},
        {panel->rdo_time_90, at.addSecs(5400)},     {panel->rdo_time_120, at.addSecs(7200)},
        {panel->rdo_time_other1, at.addSecs(7200)}, // a reservation keeps what the picker shows
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option->objectName().toStdString());
        c.option->click();
        EXPECT_EQ(panel->dtp_time_other1->dateTime(), c.picker);
    }
}

TEST_F(OrderEntryTest, NumberBoxesTakeNineDigitsAndEnterMovesOn)
{
    panel.window()->show();

    MoneyEdit *amount = panel->edt_amount1;
    amount->clear();
    amount->setFocus();
    QTest::keyClicks(amount, QStringLiteral("12345678901"));
    EXPECT_EQ(amount->text(), QStringLiteral("123,456,789"));
    amount->setText(QStringLiteral("98765432109876543210987"));
    EXPECT_EQ(amount->text(), QStringLiteral("987,654,321"));
    EXPECT_EQ(amount->value(), 987654321);

    MoneyEdit *distance = panel->edt_delivery_distance1;
    EXPECT_EQ(distance->suffix(), QStringLiteral("m"));
    distance->setText(QStringLiteral("12345678901.5"));
    EXPECT_EQ(distance->text(), QStringLiteral("123,456,789"));
    // Typed, a fraction stays until the box is left; it never counted.
    QApplication::setActiveWindow(panel.window());
    ASSERT_EVENTUALLY(panel.window()->isActiveWindow(), 5000);
    distance->setFocus();
    distance->selectAll();
    QTest::keyClicks(distance, QStringLiteral("85.5"));
    EXPECT_EQ(distance->text(), QStringLiteral("85.5"));
    EXPECT_EQ(distance->value(), 85);

    QTest::keyClick(distance, Qt::Key_Return);
    EXPECT_EQ(panel.window()->focusWidget(), amount);
    EXPECT_EQ(distance->text(), QStringLiteral("85"));

    panel->edt_end_tel1->setFocus();
    QTest::keyClick(panel->edt_end_tel1, Qt::Key_Return);
    EXPECT_EQ(panel.window()->focusWidget(), panel->edt_shop_name1);
    panel.window()->close();
}

} // namespace
