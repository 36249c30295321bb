// The question before a registration: which board orders count as the same customer's, and what the
// entry sends (nothing on "취소" or Escape, the order on "그래도 입력") against a scripted order service.

#include "../board/BoardTestSupport.h"
#include "../orders/EntryTestSupport.h"
#include "support/Eventually.h"
#include "support/QStringPrinter.h"
#include "support/TaskWait.h"

#include "board/BoardGuards.h"
#include "board/StaleBoardBand.h"
#include "common/DeployConfig.h"
#include "common/ErrorReport.h"
#include "orders/DuplicateWarning.h"
#include "widgets/MoneyEdit.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace boardtest;
using namespace entrytest;

namespace {

// One fixed moment serves both as the time the board is read and as the time orders are aged
// against, so no case depends on the wall clock.
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 30, 0));

// The board's order of the same customer; each case changes what it needs.
Order boardOrder()
{
    Order o = order(QStringLiteral("S10001"), QStringLiteral("240305141000"), QStringLiteral("2"));
    o.companyName = QStringLiteral("펠로라 강남역점");
    // Twenty minutes before kNow, well inside the sixty minutes the search looks back.
    o.regdate = QStringLiteral("2024-03-05 14:10:00");
    o.endTel = QStringLiteral("010-1234-5678");
    // The board joins the three address parts with single blanks, which gives exactly kAddress
    // below.
    o.endAddr1 = QStringLiteral("서울 강남구 역삼동");
    o.endAddr2 = QStringLiteral("825");
    o.endAddr3 = QStringLiteral("3층 301호");
    return o;
}

// One row of the table. The test puts boardOrder() on a board after `board` has altered it, then
// searches with the panel's telephone and address. The two same... flags count only where `asked`
// is true, because the test returns before reading them otherwise.
struct SameCustomerCase
{
    const char *name;
    QDateTime now;
    std::function<void(Order &)> board; // the board order as it stands
    QString telephone;                  // the panel's
    QString address;                    // the panel's, as the board joins it
    bool asked;
    bool sameTelephone;
    bool sameAddress;
};

// GoogleTest finds this through argument-dependent lookup and prints the case name on a failure
// instead of a dump of the struct's bytes.
void PrintTo(const SameCustomerCase &c, std::ostream *os)
{
    *os << c.name;
}

// Shares no full address with the board order, so a case using it can only match by telephone.
const QString kOtherAddress = QStringLiteral("서울 서초구 서초동 1 2층");
const QString kAddress = QStringLiteral("서울 강남구 역삼동 825 3층 301호");

// The cases vary one thing at a time: the spelling of telephone or address, the order's age, its
// state, or its presence on the board. Names become test names, so they must be unique and hold
// only letters, digits and underscores.
std::vector<SameCustomerCase> sameCustomerCases()
{
    const auto asIs = [](Order &) {
    };
    // The age limit is inclusive: against 14:30:00, an order of 13:30:00 still counts and one of
    // 13:29:59 does not. Age is taken from date and time together, so 23:50 read at 00:20 the next
    // day is thirty minutes old. A regdate two minutes in the future, 14:32:00, counts as recent
    // too.
    return {
        {"SameTelephoneWithOtherDashes", kNow, asIs, QStringLiteral("01012345678"), kOtherAddress, true, true,
         false},
        {"SameTelephoneWithBlanksAndBrackets", kNow, asIs, QStringLiteral("(010) 1234 5678"), kOtherAddress,
         true, true, false},
        {"SameAddressWithOtherBlanks", kNow, asIs, QStringLiteral("010-9999-0000"),
         QStringLiteral("서울  강남구 역삼동 825 3층301호 "), true, false, true},
        {"SameTelephoneAndAddress", kNow, asIs, QStringLiteral("010-1234-5678"), kAddress, true, true, true},
        {"RegisteredExactlySixtyMinutesAgo", kNow,
         [](Order &o) { o.regdate = QStringLiteral("2024-03-05 13:30:00"); }, QStringLiteral("010-1234-5678"),
         kOtherAddress, true, true, false},
        {"OlderThanSixtyMinutes", kNow, [](Order &o) { o.regdate = QStringLiteral("2024-03-05 13:29:59"); },
         QStringLiteral("010-1234-5678"), kAddress, false, false, false},
        {"YesterdayEveningReadAfterMidnight", QDateTime(QDate(2024, 3, 6), QTime(0, 20, 0)),
         [](Order &o) { o.regdate = QStringLiteral("2024-03-05 23:50:00"); }, QStringLiteral("010-1234-5678"),
         kOtherAddress, true, true, false},
        {"ServiceClockAFewMinutesAhead", kNow,
         [](Order &o) { o.regdate = QStringLiteral("2024-03-05 14:32:00"); }, QStringLiteral("010-1234-5678"),
         kOtherAddress, true, true, false},
        {"DeliveredButStillOnTheBoard", kNow, [](Order &o) { o.state = QStringLiteral("5"); },
         QStringLiteral("010-1234-5678"), kAddress, false, false, false},
        {"FinishedOrCancelledNotOnTheBoard", kNow,
         [](Order &o) {
             // An empty orderNo tells the test body to leave this order out of the reply
             // altogether, so the board holds only the other customer's.
             o.orderNo.clear();
             o.companyId.clear();
         },
         QStringLiteral("010-1234-5678"), kAddress, false, false, false},
        {"AnotherTelephoneAndAddress", kNow, asIs, QStringLiteral("010-1234-5679"), kOtherAddress, false,
         false, false},
        {"EmptyPanelMatchesNothing", kNow,
         [](Order &o) {
             // With both sides empty a plain comparison would call them equal; an empty telephone
             // or address must never count as a match.
             o.endTel.clear();
             o.endAddr1.clear();
             o.endAddr2.clear();
             o.endAddr3.clear();
         },
         QString(), QString(), false, false, false},
    };
}

class SameCustomerTest : public ::testing::TestWithParam<SameCustomerCase>
{
};

// Runs the search alone on a filled grid, without the entry or the message box. A match needs a
// recent order in progress and at least one of telephone and address.
TEST_P(SameCustomerTest, AskedOnlyForARecentOrderInProgressOfTheSameTelephoneOrAddress)
{
    const SameCustomerCase &c = GetParam();
    StringGrid grid;
    OrderBoard board(&grid, nullptr);
    Order mine = boardOrder();
    c.board(mine);
    // Another customer's order above it, as a busy board has.
    Order other = order(QStringLiteral("S20002"), QStringLiteral("240305142500"));
    // Another telephone on an order only five minutes old at kNow: its age does not keep it out of
    // the result there, so the customer comparison has to.
    other.endTel = QStringLiteral("010-5555-6666");
    other.regdate = QStringLiteral("2024-03-05 14:25:00");
    // The other order goes first, which puts the customer's own order in the second row.
    std::vector<Order> rows{other};
    if (!mine.orderNo.isEmpty())
        rows.push_back(mine);
    // The rows pass through the board's own reply handling, so the search reads the cells as the
    // board writes them rather than values set by hand.
    board.writeWholeBoardReply(QByteArray::fromStdString(rowsReply(rows)), c.now);

    const auto found = BoardGuards::findSameCustomer(*grid.gridModel(), {c.telephone, c.address}, c.now);
    // Has to stop the test on a mismatch, since found[0] is read below.
    ASSERT_EQ(found.size(), c.asked ? 1u : 0u);
    if (!c.asked)
        return;
    // Orders start at grid row 1, so the second order of the reply is row 2.
    EXPECT_EQ(found[0].row, 2);
    EXPECT_EQ(found[0].shop, QStringLiteral("펠로라 강남역점"));
    // Dropping the first 11 characters, the date and the blank, leaves the time: "2024-03-05
    // 14:10:00" gives "14:10:00".
    EXPECT_EQ(found[0].orderTime, mine.regdate.mid(11));
    // The search hands back the state as the word shown in the grid, not the code the order
    // carries.
    EXPECT_EQ(found[0].state, QStringLiteral("기사배정"));
    EXPECT_EQ(found[0].sameTelephone, c.sameTelephone);
    EXPECT_EQ(found[0].sameAddress, c.sameAddress);
}

INSTANTIATE_TEST_SUITE_P(Cases, SameCustomerTest, ::testing::ValuesIn(sameCustomerCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The entry with the question wired in, as the main window has it, against a scripted order service.
class DuplicateQuestionTest : public ::testing::Test, public EntryDesk
{
protected:
    DuplicateQuestionTest() : EntryDesk(kNow) {}

    void SetUp() override
    {
        // Both the order server and the safe number server point at the one scripted service, so
        // its request count covers everything a registration could send.
        DeployConfig config;
        config.orderServer = QStringLiteral("127.0.0.1");
        config.orderPort = service.port();
        config.safeNumberServer = QStringLiteral("127.0.0.1");
        config.safeNumberPort = service.port();
        DeployConfig::setCurrent(config);
        // Answers are chosen in order: the safe number by path, the registration by key1, and what
        // remains is taken as a read of orders. The handler runs for each request, so a change of
        // wholeLoadFails in the middle of a test takes effect at the next load.
        service.setHandler([this](const ScriptedOrderService::Request &r) -> std::string {
            if (r.path == "/ansim1/index_assign.jsp")
                return R"({"RESULT":"05071234567"})";
            if (r.field("key1") == "ordermasteradd")
                return reply(QStringLiteral("1"), QStringLiteral("1"));
            // An empty param1 marks a load of the whole board; the answer is then text that cannot
            // be read as a reply, which makes the load fail.
            if (wholeLoadFails && r.field("param1").empty())
                return "not a reply";
            // Echoes the two keys asked for, so a read of a single order gets back the order it
            // named.
            Order o =
                order(QString::fromStdString(r.field("param1")), QString::fromStdString(r.field("param2")));
            o.arriveTime = QStringLiteral("2024-03-05 15:30:00");
            return rowsReply({o});
        });
        // The sink is shared by the whole process and captures this fixture, so the previous one
        // is kept and put back in TearDown.
        m_previousSink = ErrorReport::setSink([this](const QString &text) { reported << text; });
        // The first function decides whether the draft goes out; the second supplies the status
        // line shown when it does not.
        entry.addSendQuestion([this](OrderDraft draft) { return warning.confirm(std::move(draft)); },
                              [this] { return warning.lastDeclinedText(); });
        // A whole load that fails is tried again only where a case asks for it.
        board.setWholeLoadRetryDelays(std::chrono::hours(1), std::chrono::hours(1));
        QObject::connect(&warning, &DuplicateWarning::questionOpened, &warning,
                         [this](QMessageBox *box) { questions << box->text(); });
        // Filled directly from a reply text, without a request to the service.
        board.writeWholeBoardReply(QByteArray::fromStdString(rowsReply({boardOrder()})), kNow);
        // Clearing comes before the texts are typed, so the cases start from a known panel.
        entry.ClearOrderInput();
        panel->lbl_end_addr1_split->setText(QStringLiteral("서울 강남구 역삼동|825"));
        panel->edt_end_addr1_1->setText(QStringLiteral("서울 강남구 역삼동 825"));
        panel->edt_end_addr1_2->setText(QStringLiteral("3층 301호"));
        // Blanks here and dashes on the board: the two match only because the telephone's
        // separators are ignored. With the same address typed above, the question has both reasons
        // to name.
        panel->edt_end_tel1->setText(QStringLiteral("010 1234 5678"));
        panel->lbl_center_id1->setText(QStringLiteral("C1100"));
        panel->lbl_company_id1->setText(QStringLiteral("S10001"));
        panel->edt_shop_name1->setText(QStringLiteral("펠로라 강남역점"));
        panel->edt_amount1->setText(QStringLiteral("18000"));
        panel->rdo_time_60->click();
    }

    void TearDown() override
    {
        alert.hide();
        // Left in place, the sink would keep a pointer to a fixture that is about to be destroyed.
        ErrorReport::setSink(m_previousSink);
        DeployConfig::setCurrent(DeployConfig());
    }

    // The panel's texts an answer must leave as they were.
    QStringList panelTexts() const
    {
        return {panel->edt_end_tel1->text(),    panel->edt_end_addr1_1->text(),
                panel->edt_end_addr1_2->text(), panel->lbl_end_addr1_split->text(),
                panel->lbl_company_id1->text(), panel->edt_amount1->text()};
    }

    // Raised by a whole load that fails; with no link of its own it stands until one fills the board.
    StaleBoardBand band{&board, nullptr};
    bool wholeLoadFails = false;
    // Takes the addresses of the board and the band, so it is declared after the band and
    // destroyed before it. The band lets it ask even when the search finds nothing.
    DuplicateWarning warning{&board, panel.window(), nullptr, &band};
    ScriptedOrderService service;
    QStringList questions;
    QStringList reported;

private:
    ErrorReport::Sink m_previousSink;
};

// The three rounds share one fixture, each relying on the last to have left the panel filled and
// usable. The stale round must stay last: it changes the panel and raises a band that nothing here
// lowers.
TEST_F(DuplicateQuestionTest, CancelAndEscapeSendNothingAndLeaveThePanelAsTyped)
{
    struct Case
    {
        const char *label;
        bool escape;
        // Another customer on a board that may be stale: the question came though nothing was found.
        bool staleOnly;
    };
    for (const Case &c : {Case{"취소", false, false}, Case{"Escape", true, false},
                          Case{"취소 on a stale board, nothing found", false, true}}) {
        SCOPED_TRACE(c.label);
        const bool escape = c.escape;
        if (c.staleOnly) {
            // Neither telephone nor address matches the board order now, so only the raised band
            // can bring the question.
            panel->edt_end_tel1->setText(QStringLiteral("010-2222-3333"));
            panel->edt_end_addr1_2->setText(QStringLiteral("5층"));
            wholeLoadFails = true;
            // Three empty keys ask for the whole board. The load runs to its end although its
            // reply is unreadable, and that failure raises the band.
            ASSERT_TRUE(finish(launch(board.RefreshOrderBoard({}, {}, {}))));
            ASSERT_TRUE(band.isRaised());
        }
        // Taken after the stale round's own edits, so the comparison below sees only what the
        // answer changed.
        const QStringList before = panelTexts();
        // The board's own load aside, nothing is sent.
        const size_t sent = service.requests().size();
        // Started without waiting: the save stays suspended until the box is answered, and the
        // answer is given further down in this same test.
        const auto outcome = launch(entry.btn_save1Click());
        ASSERT_EVENTUALLY(warning.question() && warning.question()->isVisible(), 10000);
        QMessageBox *box = warning.question();
        // The question names the order it found, and "취소" is the default and the escape.
        const QString text = box->text();
        if (c.staleOnly) {
            EXPECT_TRUE(text.contains(QStringLiteral("찾지 못했습니다"))) << text.toStdString();
        } else {
            EXPECT_TRUE(text.contains(QStringLiteral("펠로라 강남역점"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("14:10:00"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("기사배정"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("같은 전화번호, 같은 주소"))) << text.toStdString();
        }
        ASSERT_TRUE(box->defaultButton());
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("취소"));
        ASSERT_TRUE(box->escapeButton());
        EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("취소"));
        // While the agent decides, the panel is held and nothing has gone out.
        EXPECT_TRUE(entry.isSaving());
        EXPECT_EQ(service.requests().size(), sent);
        // Qt turns the Escape key into a click on the box's escape button, so both ways must end
        // the same.
        if (escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->escapeButton()->click();
        ASSERT_TRUE(finish(outcome));
        // Declining is an ordinary end of the save, told by its outcome and not by an error.
        EXPECT_FALSE(outcome->failed) << outcome->error.toStdString();
        EXPECT_EQ(entry.lastOutcome(), OrderEntry::Outcome::Declined);
        EXPECT_EQ(service.requests().size(), sent) << "no safe number, no order";
        EXPECT_EQ(panelTexts(), before);
        // The hold on the panel is lifted after the answer; otherwise the agent could neither
        // correct the order nor save again.
        EXPECT_FALSE(panel->edt_end_tel1->isReadOnly());
        EXPECT_TRUE(panel->btn_save1->isEnabled());
        ASSERT_FALSE(statusLines.isEmpty());
        EXPECT_TRUE(statusLines.last().contains(QStringLiteral("보내지 않았습니다")))
            << statusLines.last().toStdString();
        // The line gives the reason the question came for.
        EXPECT_EQ(statusLines.last(), DuplicateWarning::declinedText(!c.staleOnly));
        // The line may speak of an existing order only if one was found; in the stale round it
        // must not.
        EXPECT_EQ(statusLines.last().contains(QStringLiteral("같은 고객의 주문이 이미 있어")), !c.staleOnly)
            << statusLines.last().toStdString();
    }
    EXPECT_EQ(questions.size(), 3);
    // Neither the declined saves nor the failed whole load goes to the error report.
    EXPECT_TRUE(reported.isEmpty()) << reported.join(u'\n').toStdString();
}

TEST_F(DuplicateQuestionTest, EnterAnywaySendsTheOrder)
{
    const auto outcome = launch(entry.btn_save1Click());
    ASSERT_EVENTUALLY(warning.question() && warning.question()->isVisible(), 10000);
    // Looked up by object name, so the wording is checked on its own in the next lines.
    auto *enter = warning.question()->findChild<QPushButton *>(QStringLiteral("btn_enter_anyway"));
    ASSERT_TRUE(enter);
    EXPECT_EQ(enter->text(), QStringLiteral("그래도 입력"));
    enter->click();
    ASSERT_TRUE(finish(outcome));
    EXPECT_FALSE(outcome->failed) << outcome->error.toStdString();
    EXPECT_EQ(entry.lastOutcome(), OrderEntry::Outcome::Registered);
    // Reads and the safe number request reach the same service, so only registrations are counted;
    // each comparison adds 0 or 1.
    int adds = 0;
    for (const auto &r : service.requests())
        adds += r.field("key1") == "ordermasteradd";
    EXPECT_EQ(adds, 1);
    EXPECT_TRUE(panel->edt_end_tel1->text().isEmpty()) << "the panel is emptied after the registration";
}

// The board is current and nothing on it matches, so the save must run through by itself. No one
// answers a box here, and a question would leave it waiting.
TEST_F(DuplicateQuestionTest, AnotherCustomerIsNotAskedAbout)
{
    panel->edt_end_tel1->setText(QStringLiteral("010-2222-3333"));
    panel->edt_end_addr1_2->setText(QStringLiteral("5층"));
    const auto outcome = launch(entry.btn_save1Click());
    ASSERT_TRUE(finish(outcome));
    EXPECT_EQ(entry.lastOutcome(), OrderEntry::Outcome::Registered);
    EXPECT_TRUE(questions.isEmpty());
}

TEST(DuplicateQuestionText, NamesAFewOrdersAndCountsTheRest)
{
    std::vector<BoardGuards::SameCustomerOrder> orders;
    // Two orders more than are named, so the rest is 2 whatever the limit is. The number fills one
    // digit of the minutes, which keeps the times well formed only while i stays below 10.
    for (int i = 0; i < DuplicateWarning::kNamedOrders + 2; ++i)
        orders.push_back({i + 1, QStringLiteral("매장%1").arg(i), QStringLiteral("14:0%1:00").arg(i),
                          QStringLiteral("배달지시"), true, false});
    const QString text = DuplicateWarning::questionText(orders);
    // Only the telephone flag is set on these orders, so the brackets give that reason alone.
    EXPECT_TRUE(text.contains(QStringLiteral("매장0, 주문시간 14:00:00, 배달지시 (같은 전화번호)")))
        << text.toStdString();
    // Orders are numbered from 0, so this holds only while kNamedOrders is at most 5.
    EXPECT_FALSE(text.contains(QStringLiteral("매장5"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("그 밖에 2건"))) << text.toStdString();
}

TEST(DuplicateQuestionText, OnABoardThatMayBeStaleSaysSinceWhenInOneLine)
{
    // The seconds are there to show that they are dropped: 14:07:30 appears as 14:07.
    const QDateTime since(QDate(2024, 3, 5), QTime(14, 7, 30));
    const QString stale = QStringLiteral("주문 목록에 14:07 이후의 변경이 빠져 있을 수 있습니다.");
    const std::vector<BoardGuards::SameCustomerOrder> one{
        {1, QStringLiteral("매장0"), QStringLiteral("14:00:00"), QStringLiteral("배달지시"), true, false}};
    const QString named = DuplicateWarning::questionText(one, since);
    EXPECT_TRUE(named.contains(QStringLiteral("매장0, 주문시간 14:00:00"))) << named.toStdString();
    // The line breaks on both sides prove that the notice stands on a line of its own, between the
    // orders and the closing question.
    EXPECT_TRUE(named.contains(u'\n' + stale + u'\n')) << named.toStdString();
    // Without orders the list gives way to a sentence saying none was found, while the notice and
    // the question remain.
    const QString none = DuplicateWarning::questionText({}, since);
    EXPECT_TRUE(none.startsWith(QStringLiteral("목록에서 같은 고객의 진행 중인 주문을 찾지 못했습니다.")))
        << none.toStdString();
    EXPECT_TRUE(none.contains(stale)) << none.toStdString();
    EXPECT_TRUE(none.endsWith(QStringLiteral("그래도 입력하시겠습니까?")));
    EXPECT_FALSE(DuplicateWarning::questionText(one).contains(QStringLiteral("빠져 있을 수")))
        << "a current board";
}

} // namespace
