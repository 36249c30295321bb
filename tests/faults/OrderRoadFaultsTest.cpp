// The order entry against the real devserver through a path that loses, holds or delivers late chosen
// requests: an order is registered at most once and never reported registered when it is not, and the
// order stored is the panel at the press, its safe number forwarding to its own telephone.

#include "../devserver/DevServerTestUtil.h"
#include "../orders/EntryTestSupport.h"
#include "Sqlite.h"
#include "support/DevServer.h"
#include "support/Eventually.h"
#include "support/FaultRelay.h"
#include "support/QStringPrinter.h"
#include "support/TaskWait.h"

#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/DeployConfig.h"
#include "common/ErrorReport.h"
#include "link/ManagerLink.h"
#include "orders/OrderEntry.h"
#include "service/WebPost.h"
#include "widgets/AlertWindow.h"
#include "widgets/MoneyEdit.h"
#include "widgets/StringGrid.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace entrytest;

namespace {

using Outcome = OrderEntry::Outcome;

// The devserver's data as it stands, read from its database beside the running program.
class Store
{
public:
    explicit Store(const QString &dataDir)
        : m_db(QDir(dataDir).absoluteFilePath(QStringLiteral("devserver.sqlite3")).toStdString())
    {}
    // Orders of any state for this customer telephone.
    int ordersFor(const QString &telephone)
    {
        devserver::SqliteStatement q(m_db, "SELECT COUNT(*) FROM orders WHERE end_tel = ?1");
        q.bind(1, telephone.toStdString());
        return q.step() ? int(q.integer(0)) : -1;
    }
    // The customer number a safe number forwards to, or empty.
    QString forwardsTo(const QString &safeNumber)
    {
        devserver::SqliteStatement q(m_db, "SELECT called FROM safe_numbers WHERE safe_number = ?1");
        q.bind(1, safeNumber.toStdString());
        return q.step() ? QString::fromStdString(q.text(0)) : QString();
    }

private:
    devserver::SqliteConnection m_db;
};

QString digitsOf(const QString &text)
{
    QString digits;
    for (QChar c : text)
        if (c.isDigit())
            digits += c;
    return digits;
}

// The cases' own lambdas reach into the fixture, so its members are public.
class OrderRoadFaults : public DevServerSuite, public EntryDesk
{
public:
    OrderRoadFaults() : EntryDesk(caseMoment(0)) {}

    void SetUp() override
    {
        DevServerSuite::SetUp();
        if (HasFatalFailure())
            return;
        path.setTarget(quint16(server().httpPort()));
        DeployConfig config = server().deployConfig();
        config.orderPort = path.port();
        config.safeNumberServer = server().host();
        config.safeNumberPort = path.port();
        DeployConfig::setCurrent(config);
        m_previousSink = ErrorReport::setSink([this](const QString &text) { reported << text; });
        m_previousBox =
            TWebPost::setErrorBoxPresenter([this](const QString &text, int) { reported << text; });
        // As the main window's Insert_WebPost1: its transport failures are the order entry's to tell.
        insertPost.OnError = [](TWebPost *, const QString &, int) {
        };
        link.start();
        ASSERT_EVENTUALLY(link.isConnected(), 10000);
        const auto shops = allShops(server());
        ASSERT_GE(shops.size(), 2u);
        shop = shops[0];
        otherShop = shops[1];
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

    // A moment today that no order of the demo data or of an earlier case shares: the request key follows
    // the clock's date, so the date stays the devserver's.
    static QDateTime caseMoment(int index)
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QTime base = now.time() < QTime(22, 0) ? QTime(23, 0) : QTime(1, 0);
        return QDateTime(now.date(), base.addSecs(index * 600));
    }

    static void chooseShop(const Panel &p, const Row &s)
    {
        const auto q = [](const std::string &text) {
            return QString::fromStdString(text);
        };
        p->lbl_center_id1->setText(q(s.at("center_id")));
        p->lbl_company_id1->setText(q(s.at("company_id")));
        p->edt_shop_code1->setText(q(s.at("company_code")));
        p->edt_shop_name1->setText(q(s.at("company_name")));
        p->edt_shop_tel1->setText(q(s.at("company_tel")));
        p->edt_shop_addr1->setText(q(s.at("addr1") + " " + s.at("addr2") + " " + s.at("addr3")));
        p->lbl_shop_addr1_split->setText(q(s.at("addr1") + "|" + s.at("addr2") + "|" + s.at("addr3")));
        p->lbl_shop_xy_latlng1->setText(
            q(s.at("lat") + "|" + s.at("lng") + "|" + s.at("x") + "|" + s.at("y")));
        p->lbl_shop_vaninfo1->setText(q(s.at("vancompany") + "|" + s.at("vancode")));
        p->lbl_businessno1->setText(q(s.at("businessno")));
    }

    static void chooseAddress(const Panel &p, const QString &area, const QString &number, const QString &road,
                              const QString &xy, const QString &detail)
    {
        p->edt_end_addr1_1->setText(area + u' ' + number);
        p->edt_end_addr1_2->setText(detail);
        p->lbl_end_addr1_split->setText(area + u'|' + number);
        p->lbl_end_road1_split->setText(road);
        p->lbl_end_xy_latlng1->setText(xy);
    }

    void fillPanel(const QString &telephone)
    {
        chooseShop(panel, shop);
        chooseAddress(panel, QStringLiteral("서울 강남구 역삼동"), QStringLiteral("825"),
                      QStringLiteral("강남대로|396"), QStringLiteral("37.4979|127.0276|314300.5|544500.25"),
                      QStringLiteral("3층 301호"));
        panel->edt_end_tel1->setText(telephone);
        panel->edt_delivery_distance1->setText(QStringLiteral("850"));
        panel->edt_amount1->setText(QStringLiteral("23,000"));
        panel->edt_memo1->setText(QStringLiteral("문 앞에 두세요"));
        panel->rdo_payment1_cash->click();
        panel->rdo_time_60->click();
    }

    Outcome press()
    {
        const auto outcome = launch(entry.btn_save1Click());
        EXPECT_TRUE(finish(outcome, 30000)) << "the registration did not end";
        EXPECT_FALSE(outcome->failed) << outcome->error.toStdString();
        return entry.lastOutcome();
    }

    int addsSent() const
    {
        int adds = 0;
        for (const FaultRelay::Seen &seen : path.seen())
            adds += seen.request.field(QStringLiteral("key1")) == u"ordermasteradd" ? 1 : 0;
        return adds;
    }

    Row orderInfo(const QString &C, const QString &K, const QString &N) const
    {
        const DevServer::Reply info = server().command(
            "ordermasterinfo",
            {{"param1", K.toStdString()}, {"param2", N.toStdString()}, {"param3", C.toStdString()}});
        return info.succeeded() && !info.rows.empty() ? info.rows[0] : Row{};
    }

    FaultRelay path;
    Row shop;
    Row otherShop;
    QStringList reported;

private:
    ErrorReport::Sink m_previousSink;
    TWebPost::ErrorBoxPresenter m_previousBox;
};

// What happens between two presses of "배달입력".
enum class Between {
    Nothing,
    LateRequestArrives,               // the held request reaches the service, which stores it
    LateRequestArrivesAndMemoChanges, // the same, and the agent changes the memo on the kept panel
    // The clock at two seconds before the end of the sent order's window (the post client's
    // whole-exchange limit and the margin after the send), and at its end.
    WindowAlmostOver,
    WindowOver,
};

struct Press
{
    Between before;
    Outcome outcome;
    bool panelEmptied;
    int sends; // "ordermasteradd" requests the press sends
};

// The post client's limit on a whole exchange in these cases, and the written rule on top of it: an order
// sent may still reach the service until five seconds after the exchange's limit has passed.
constexpr int kWholeLimitMs = 40000;
constexpr int kLateArrivalMarginMs = 5000;

TEST_F(OrderRoadFaults, AnOrderIsRegisteredAtMostOnceAndNeverReportedRegisteredWhenItIsNot)
{
    // Another desk registered the same key first, with the order on the panel but for one field.
    struct OtherDesk
    {
        const char *param;  // the field that differs; nullptr: no other desk
        const char *member; // the same field in the service's record
        QString value;
    };
    const OtherDesk noOtherDesk{nullptr, nullptr, {}};
    const struct
    {
        const char *name;
        FaultRelay::Fault fault; // on the first "ordermasteradd"
        OtherDesk otherDesk;
        std::vector<Press> presses;
    } cases[] = {
        {"reply lost after the service stored it",
         FaultRelay::Fault::LoseReply,
         noOtherDesk,
         {{Between::Nothing, Outcome::Registered, true, 1}}},
        {"request lost",
         FaultRelay::Fault::LoseRequest,
         noOtherDesk,
         {{Between::Nothing, Outcome::Unknown, false, 1},
          {Between::Nothing, Outcome::Unknown, false, 0},
          {Between::WindowAlmostOver, Outcome::Unknown, false, 0},
          {Between::WindowOver, Outcome::Registered, true, 1}}},
        {"request stored after the first check",
         FaultRelay::Fault::LateRequest,
         noOtherDesk,
         {{Between::Nothing, Outcome::Unknown, false, 1},
          {Between::LateRequestArrives, Outcome::Registered, true, 0}}},
        {"request stored after the first check, the panel changed before the next press",
         FaultRelay::Fault::LateRequest,
         noOtherDesk,
         {{Between::Nothing, Outcome::Unknown, false, 1},
          {Between::LateRequestArrivesAndMemoChanges, Outcome::EarlierRegistered, false, 0}}},
        {"another desk's order with the same key and another telephone",
         FaultRelay::Fault::LoseReply,
         {"param15", "end_tel", {}},
         {{Between::Nothing, Outcome::Unknown, false, 1},
          {Between::Nothing, Outcome::Unknown, false, 0},
          {Between::WindowOver, Outcome::Registered, true, 1}}},
        {"another desk's order with the same key and another detail address",
         FaultRelay::Fault::LoseReply,
         {"param19", "end_addr3", QStringLiteral("지하 1층 관리실")},
         {{Between::Nothing, Outcome::Unknown, false, 1},
          {Between::Nothing, Outcome::Unknown, false, 0},
          {Between::WindowOver, Outcome::Registered, true, 1}}},
    };
    insertPost.setWholeLimit(kWholeLimitMs);
    Store store(server().dataDir());
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++index;
        clock.set(caseMoment(index));
        const QString telephone = QStringLiteral("010-5100-%1").arg(index, 4, 10, QChar(u'0'));
        const QString otherTelephone = QStringLiteral("010-5200-%1").arg(index, 4, 10, QChar(u'0'));
        const QString otherValue = c.otherDesk.value.isEmpty() ? otherTelephone : c.otherDesk.value;
        const QString firstN = clock.now().addSecs(3).toString(QStringLiteral("yyMMddHHmmss"));
        entry.ClearOrderInput();
        fillPanel(telephone);
        const QString C = panel->lbl_center_id1->text();
        const QString K = panel->lbl_company_id1->text();
        if (c.otherDesk.param) {
            DevServer::Form other;
            const QString arrive = clock.now().addSecs(3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            for (const auto &[number, value] : entry.orderParams(firstN, QString(), arrive))
                other.emplace_back("param" + std::to_string(number), value.toStdString());
            setField(other, c.otherDesk.param, otherValue.toStdString());
            ASSERT_TRUE(server().command("ordermasteradd", other).succeeded());
        }
        path.clearRules();
        path.addRule(FaultRelay::command(QStringLiteral("ordermasteradd")), c.fault);
        const int addsBefore = addsSent();
        manager.clear();
        // When the order in doubt went: the fixed clock stands still through a press.
        QDateTime sentAt;

        for (const Press &p : c.presses) {
            // Presses come seconds apart, each with an order number of its own moment.
            clock.set(clock.now().addSecs(3));
            const QDateTime windowEnds = sentAt.addMSecs(kWholeLimitMs + kLateArrivalMarginMs);
            switch (p.before) {
            case Between::Nothing:
                break;
            case Between::LateRequestArrives:
            case Between::LateRequestArrivesAndMemoChanges: {
                const int answered = path.lateAnswered();
                path.release();
                ASSERT_EVENTUALLY(path.lateAnswered() == answered + 1, 10000);
                if (p.before == Between::LateRequestArrivesAndMemoChanges)
                    panel->edt_memo1->setText(QStringLiteral("벨 누르지 마세요"));
                break;
            }
            case Between::WindowAlmostOver:
                ASSERT_TRUE(sentAt.isValid());
                clock.set(windowEnds.addSecs(-2));
                break;
            case Between::WindowOver:
                ASSERT_TRUE(sentAt.isValid());
                clock.set(windowEnds);
                break;
            }
            statusLines.clear();
            const int sentBefore = addsSent();
            const QDateTime pressedAt = clock.now();
            EXPECT_EQ(press(), p.outcome) << statusLines.join(u'\n').toStdString();
            EXPECT_EQ(addsSent() - sentBefore, p.sends);
            if (p.sends > 0 && p.outcome == Outcome::Unknown)
                sentAt = pressedAt;
            EXPECT_EQ(panel->edt_end_tel1->text().isEmpty(), p.panelEmptied);
            EXPECT_EQ(entry.hasPendingAttempt(), p.outcome == Outcome::Unknown);
            // "Registered" is said only of our own order; an unknown outcome says so and keeps the panel.
            if (p.outcome == Outcome::Unknown) {
                ASSERT_EQ(statusLines.size(), 1);
                EXPECT_TRUE(statusLines[0].contains(QStringLiteral("알 수 없")) ||
                            statusLines[0].contains(QStringLiteral("늦게 도착할 수 있습니다")))
                    << statusLines[0].toStdString();
            }
        }

        // Never two orders: the customer's order exists exactly once, and the other desk's is untouched.
        const bool otherDeskSameTelephone = c.otherDesk.param && std::string(c.otherDesk.param) != "param15";
        EXPECT_EQ(store.ordersFor(telephone), otherDeskSameTelephone ? 2 : 1);
        EXPECT_LE(addsSent() - addsBefore, 2) << "a second order is sent only once the first surely failed";
        if (c.otherDesk.param) {
            EXPECT_EQ(orderInfo(C, K, firstN)[c.otherDesk.member], otherValue.toStdString());
        }
        // The notice and the board name the order registered for this customer, never another desk's.
        ASSERT_EVENTUALLY(noticesSent().size() == 1, 10000);
        const QString notice = noticesSent().first().trimmed();
        const QString N = notice.section(u'|', 3, 3);
        EXPECT_EQ(notice, QStringLiteral("MR0001|%1|%2|%3").arg(C, K, N));
        EXPECT_EQ(orderInfo(C, K, N)["end_tel"], telephone.toStdString());
        EXPECT_EQ(N == firstN, !c.otherDesk.param && c.fault != FaultRelay::Fault::LoseRequest);
        EXPECT_EQ(path.held(), 0);
    }
    EXPECT_TRUE(reported.isEmpty()) << reported.join(u'\n').toStdString();
}

// What changes on the panel while the safe number is being asked for.
struct Change
{
    const char *name;
    // As the agent would: keys and clicks, which a read-only panel does not take.
    std::function<void(const Panel &)> byTheAgent;
    // As a late writer would (a dialog's commit, a direct call): the order sent must not follow it.
    std::function<void(OrderRoadFaults &, const Panel &)> written;
};

TEST_F(OrderRoadFaults, TheOrderStoredIsThePanelAtThePress)
{
    const std::vector<Change> cases = {
        {"telephone",
         [](const Panel &p) {
             p->edt_end_tel1->setFocus();
             QTest::keyClicks(p->edt_end_tel1, QStringLiteral("9"));
         },
         [](OrderRoadFaults &, const Panel &p) {
             p->edt_end_tel1->setText(QStringLiteral("010-9999-8888"));
         }},
        {"shop", [](const Panel &p) { p->btn_shop1->click(); },
         [](OrderRoadFaults &t, const Panel &p) {
             chooseShop(p, t.otherShop);
         }},
        {"address", [](const Panel &p) { QTest::keyClicks(p->edt_end_addr1_2, QStringLiteral(" B1")); },
         [](OrderRoadFaults &, const Panel &p) {
             p->edt_end_addr1_2->setText(QStringLiteral("옆집"));
         }},
        {"입력취소", [](const Panel &p) { p->btn_cancel1->click(); },
         [](OrderRoadFaults &t, const Panel &) {
             t.entry.ClearOrderInput();
         }},
        {"a new address committed", [](const Panel &p) { p->btn_juso1->click(); },
         [](OrderRoadFaults &, const Panel &p) {
             chooseAddress(p, QStringLiteral("서울 송파구 잠실동"), QStringLiteral("40"),
                           QStringLiteral("올림픽로|300"),
                           QStringLiteral("37.5133|127.1001|320000.5|546000.25"), QStringLiteral("101동"));
         }},
    };
    Store store(server().dataDir());
    panel.window()->show();
    int index = 10;
    for (const Change &c : cases) {
        SCOPED_TRACE(c.name);
        ++index;
        clock.set(caseMoment(index));
        const QString telephone = QStringLiteral("010-5300-%1").arg(index, 4, 10, QChar(u'0'));
        entry.ClearOrderInput();
        fillPanel(telephone);
        manager.clear();
        const QString N = clock.now().toString(QStringLiteral("yyMMddHHmmss"));
        const QString C = panel->lbl_center_id1->text();
        const QString K = panel->lbl_company_id1->text();
        panel->rdo_time_60->click();
        const OrderService::Params atThePress = entry.orderParams(
            N, QString(), clock.now().addSecs(3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        const QStringList panelTexts = {panel->edt_end_tel1->text(), panel->edt_end_addr1_2->text(),
                                        panel->lbl_company_id1->text(), panel->lbl_end_addr1_split->text()};

        path.clearRules();
        path.addRule(FaultRelay::path(QStringLiteral("/ansim1/index_assign.jsp")), FaultRelay::Fault::Hold);
        const auto outcome = launch(entry.btn_save1Click());
        ASSERT_EVENTUALLY(path.held() == 1, 10000);

        // The panel takes nothing from the agent while the order is on its way.
        c.byTheAgent(panel);
        EXPECT_EQ((QStringList{panel->edt_end_tel1->text(), panel->edt_end_addr1_2->text(),
                               panel->lbl_company_id1->text(), panel->lbl_end_addr1_split->text()}),
                  panelTexts);
        c.written(*this, panel);

        path.release();
        ASSERT_TRUE(finish(outcome, 30000));
        ASSERT_FALSE(outcome->failed) << outcome->error.toStdString();
        EXPECT_EQ(entry.lastOutcome(), Outcome::Registered);

        // The stored order is the panel at the press, member for member.
        const Row stored = orderInfo(C, K, N);
        ASSERT_FALSE(stored.empty()) << "no order under the key of the press";
        for (const auto &[param, member] : kParamMembers) {
            const int number = std::stoi(param.substr(5));
            if (number == 16)
                continue;
            EXPECT_EQ(QString::fromStdString(stored.at(member)), atThePress.at(number)) << member;
        }
        // Its safe number rings its own customer.
        const QString safe = QString::fromStdString(stored.at("end_ansim_tel"));
        ASSERT_EQ(safe.size(), 11);
        EXPECT_EQ(store.forwardsTo(safe), digitsOf(telephone));
        EXPECT_EQ(store.ordersFor(telephone), 1);
        // The notice names the order stored.
        ASSERT_EVENTUALLY(noticesSent().size() == 1, 10000);
        EXPECT_EQ(noticesSent().first(), QStringLiteral("MR0001|%1|%2|%3\n").arg(C, K, N));
    }
    EXPECT_EQ(store.ordersFor(QStringLiteral("010-9999-8888")), 0);
    panel.window()->close();
    EXPECT_TRUE(reported.isEmpty()) << reported.join(u'\n').toStdString();
}

} // namespace
