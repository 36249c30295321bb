// The completed-order search of the second page against a scripted order service on loopback: what it
// sends, how the grid is filled and coloured, its failures, and its place on the board's request line.

#include "OrderEditTestSupport.h"
#include "support/DevServer.h"
#include "support/Eventually.h"
#include "support/ModelTesterLog.h"

#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "orders/CompletedSearch.h"
#include "platform/AppClock.h"
#include "widgets/CheckLed.h"
#include "widgets/StringGrid.h"

#include <QAbstractItemModelTester>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace boardtest;
using namespace edittest;

namespace {

// The two row backgrounds the tests compare: white goes with state2 "1", silver with the other
// states and with the single empty line of a cleared grid.
const QColor kWhite(255, 255, 255);
const QColor kSilver(192, 192, 192);

// Builds one record with every field the search reads. The state, the name and the address parts
// are parameters because the tests vary them. pickup_time is empty but present: a record without
// that key counts as broken, as FailuresKeepWhatWasWrittenAndSaySoInOneLine relies on.
QJsonObject completedRow(const QString &state, const QString &name = QStringLiteral("행복치킨 역삼점"),
                         const QString &addr1 = QStringLiteral("서울 강남구 역삼동"),
                         const QString &addr2 = QStringLiteral("737"),
                         const QString &addr3 = QStringLiteral("101동 1203호"))
{
    return QJsonObject{
        {"state2", state},
        {"company_name", name},
        {"company_code", "S-01"},
        {"start_tel", "02-555-0101"},
        {"regdate", "2024-03-05 14:07:09"},
        {"arrive_time", "2024-03-05 15:00:00"},
        {"end_tel", "010-1234-5678"},
        {"end_ansim_tel", "05070001234"},
        {"end_addr1", addr1},
        {"end_addr2", addr2},
        {"end_addr3", addr3},
        {"company_part", "치킨"},
        {"center_id", "C1"},
        {"company_id", "K1"},
        {"som_no", "240305140709"},
        {"pickup_time", ""},
        {"amount", "18000"},
        {"payment_type", "01"},
        {"complete_time", "2024-03-05 14:55:00"},
    };
}

// The record count is taken from the rows, so count and rows agree. Cases that need them to differ
// call reply() directly.
std::string completedReply(const QJsonArray &rows)
{
    return reply(QStringLiteral("1"), QString::number(rows.size()), rows);
}

// The second page's controls around one search, with the status lines it said.
struct SearchPage
{
    SearchPage()
    {
        // The search is both sender and context object, so the connection ends when the search is
        // destroyed.
        QObject::connect(&search, &CompletedSearch::statusMessage, &search,
                         [this](const QString &text) { statusLines << text; });
    }

    // Declaration order matters from here on: the queue keeps a pointer to post, and the search is
    // handed pointers to the controls, the queue and the alert. They have to be built before it
    // and destroyed after it.
    TWebPost post;
    PostQueue queue{&post};
    QDateEdit date1, date2;
    CheckLed allPeriod;
    QLineEdit word;
    QPushButton btnSearch;
    StringGrid grid;
    AlertWindow alert;
    // The controls go in by position: the two days, the whole-period box, the word, the button and
    // the grid. Swapping date1 and date2 would still compile.
    CompletedSearch search{{&date1, &date2, &allPeriod, &word, &btnSearch, &grid}, &queue, &alert};
    QStringList statusLines;
};

// SearchPage is a base, so its controls and search exist before the service member and outlive it,
// and the tests can use them by their plain names.
class CompletedSearchTest : public ::testing::Test, protected SearchPage
{
protected:
    void SetUp() override
    {
        // The search was already built with the fixture, before the service's port was put in the
        // configuration. It therefore has to take the address from the current configuration when
        // it sends.
        DeployConfig::setCurrent(configFor(service.port(), refusedPort()));
        // Pins the clock, so that "today" is 2024-03-05 whatever day the tests run;
        // ResetPutsBothDaysOnTodayAndEmptiesTheWord expects that date.
        AppClock::setSourceForTesting([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 0)); });
        // A test that sets no answer of its own gets a successful reply with no rows.
        answer(completedReply({}));
    }
    void TearDown() override
    {
        // The clock source and the configuration are static state, so both are put back here;
        // otherwise the next test in the process would inherit them.
        AppClock::setSourceForTesting({});
        DeployConfig::setCurrent(DeployConfig());
    }
    void answer(const std::string &body)
    {
        // The body is captured by value because the handler runs later, when the caller's string
        // may be gone.
        service.setHandler([body](const ScriptedOrderService::Request &r) {
            // The board's own list request gets an empty list whatever body was set, so a test
            // that also loads the board can script the search alone.
            if (r.field("key1") == "ordermasterlist")
                return reply(QStringLiteral("1"), QStringLiteral("0"));
            return body;
        });
    }
    // Presses "조 회" and waits until the search has ended.
    void runSearch()
    {
        // A fatal assertion inside a helper returns only from the helper, so callers wrap
        // runSearch() in ASSERT_NO_FATAL_FAILURE to stop the test as well. A search refused
        // without a request satisfies the wait too, since it is then no longer searching.
        btnSearch.click();
        ASSERT_EVENTUALLY(!search.isSearching(), 15000);
    }
    // Picks the searches out by key1, so board requests to the same service are not counted.
    std::vector<ScriptedOrderService::Request> searches() const
    {
        std::vector<ScriptedOrderService::Request> found;
        for (const auto &r : service.requests()) {
            if (r.field("key1") == "completelist")
                found.push_back(r);
        }
        return found;
    }
    // The column comes first, and row 0 is the header, so the first result is in row 1.
    QString cell(int col, int row) const { return grid.cell(col, row); }

    ScriptedOrderService service;
};

TEST_F(CompletedSearchTest, GridHasItsColumns)
{
    // The log has to exist before the model tester, which begins checking the model as soon as it
    // is constructed. In Warning mode the tester logs a breach instead of failing, so the log must
    // be read at the end of the test.
    ModelTesterLog log;
    QAbstractItemModelTester tester(grid.gridModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    // An entry's position is its column number. The shop code has width 0: it takes no room on
    // screen but is still filled, as LinesAreNumberedAndColouredByKind checks.
    const struct
    {
        const char16_t *header;
        int width;
    } columns[] = {{u"번호", 50},      {u"매장명", 200},   {u"지점코드", 0},   {u"매장전화", 120},
                   {u"주문금액", 80},  {u"고객주소", 360}, {u"고객전화", 120}, {u"주문시간", 130},
                   {u"완료시간", 130}, {u"구분", 80}};
    ASSERT_EQ(grid.colCount(), 10);
    for (int col = 0; col < 10; ++col) {
        EXPECT_EQ(grid.cell(col, 0), QString::fromUtf16(columns[col].header));
        EXPECT_EQ(grid.colWidth(col), columns[col].width) << col;
    }
    // The header and one empty line: the grid does not shrink below two rows, even before the
    // first search.
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_FALSE(allPeriod.isChecked());
    // The header keeps the grid's own look.
    EXPECT_FALSE(search.grid_master_completeGetCellColor(0).isValid());
    EXPECT_TRUE(ModelTesterLog::failures().isEmpty()) << ModelTesterLog::failures().join(u"\n").toStdString();
}

TEST_F(CompletedSearchTest, WholePeriodWithoutAWordIsRefused)
{
    // Two rows are loaded first, so that the refused search has an earlier result to clear.
    answer(completedReply({completedRow("1"), completedRow("1")}));
    ASSERT_NO_FATAL_FAILURE(runSearch());
    ASSERT_EQ(grid.rowCount(), 3);
    // Forgets the search just made, so that an empty searches() below proves the refusal sent
    // nothing.
    service.clearRequests();
    statusLines.clear();

    allPeriod.setChecked(true);
    // Blanks alone count as no word, so the refusal has to judge the trimmed text.
    word.setText(QStringLiteral("   "));
    ASSERT_NO_FATAL_FAILURE(runSearch());
    EXPECT_TRUE(searches().empty());
    EXPECT_TRUE(alertText(alert).contains(
        QStringLiteral("[배달조회]<br/><br/>전체기간조회는 검색어를 입력하셔야 합니다.")));
    // The design's alert says it all: no status line besides it.
    EXPECT_TRUE(statusLines.isEmpty()) << statusLines.join(u'\n').toStdString();
    // The earlier result went first: one empty silver line.
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(cell(1, 1), QString());
    EXPECT_EQ(search.grid_master_completeGetCellColor(1), kSilver);
}

TEST_F(CompletedSearchTest, WhatASearchSends)
{
    date1.setDate(QDate(2024, 3, 5));
    // The second day lies before the first on purpose: the days are expected to go out as entered,
    // neither swapped nor refused.
    date2.setDate(QDate(2024, 3, 1));
    const struct
    {
        const char *name;
        bool allPeriod;
        QString word;
        std::string param11, param12, param13;
    } cases[] = {
        {"whole period with a word", true, QStringLiteral("  행복치킨 "), "", "", "행복치킨"},
        {"days with an empty word", false, QString(), "2024-03-05", "2024-03-01", ""},
        {"days with a telephone", false, QStringLiteral("01012345678"), "2024-03-05", "2024-03-01",
         "01012345678"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        // The days stay set in the whole-period case too, so its empty param11 and param12 show
        // that the box overrides them.
        allPeriod.setChecked(c.allPeriod);
        word.setText(c.word);
        ASSERT_NO_FATAL_FAILURE(runSearch());
        const auto sent = searches();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].path, "/app.delivery/app.vrn/app.vrn.manager.load.asp");
        for (const auto &[name, value] : {std::pair{"param11", c.param11}, std::pair{"param12", c.param12},
                                          std::pair{"param13", c.param13}}) {
            // Presence is checked apart from the value because some expected values are empty: an
            // unused parameter is sent empty, not left out.
            EXPECT_TRUE(sent[0].has(name)) << name;
            EXPECT_EQ(sent[0].field(name), value) << name;
        }
        EXPECT_EQ(post.TimeOut(), 10000);
    }
}

TEST_F(CompletedSearchTest, LinesAreNumberedAndColouredByKind)
{
    // Only "1" means completed. "2", "5" and an empty state all become cancelled lines.
    answer(completedReply({completedRow("1", QStringLiteral("가")), completedRow("2", QStringLiteral("나")),
                           completedRow("5", QStringLiteral("다")), completedRow("", QStringLiteral("라"))}));
    ASSERT_NO_FATAL_FAILURE(runSearch());
    ASSERT_EQ(grid.rowCount(), 5);
    const struct
    {
        const char16_t *name;
        const char16_t *kind;
        QColor colour;
    } lines[] = {{u"가", u"배달완료", kWhite},
                 {u"나", u"배달취소", kSilver},
                 {u"다", u"배달취소", kSilver},
                 {u"라", u"배달취소", kSilver}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const int row = i + 1;
        EXPECT_EQ(cell(CompletedSearch::ColNumber, row), QString::number(row));
        EXPECT_EQ(cell(CompletedSearch::ColShopName, row), QString::fromUtf16(lines[i].name));
        EXPECT_EQ(cell(CompletedSearch::ColKind, row), QString::fromUtf16(lines[i].kind));
        EXPECT_EQ(search.grid_master_completeGetCellColor(row), lines[i].colour);
        // The model does not count the header, so its rows lie one below the grid's: the third
        // record is grid row 3, shows number 3 and is model row 2. This checks that the colour
        // also reaches the view through the model's background role.
        EXPECT_EQ(
            grid.gridModel()->data(grid.gridModel()->index(row - 1, 4), Qt::BackgroundRole).value<QColor>(),
            lines[i].colour);
    }
    EXPECT_EQ(cell(CompletedSearch::ColShopCode, 1), QStringLiteral("S-01"));
    EXPECT_EQ(cell(CompletedSearch::ColShopTel, 1), QStringLiteral("02-555-0101"));
    EXPECT_EQ(cell(CompletedSearch::ColAmount, 1), QStringLiteral("18000"));
    // The customer's telephone comes from end_tel, not from end_ansim_tel, which holds a different
    // number in the same record.
    EXPECT_EQ(cell(CompletedSearch::ColCustomerTel, 1), QStringLiteral("010-1234-5678"));
    EXPECT_EQ(cell(CompletedSearch::ColRegdate, 1), QStringLiteral("2024-03-05 14:07:09"));
    EXPECT_EQ(cell(CompletedSearch::ColCompleteTime, 1), QStringLiteral("2024-03-05 14:55:00"));
}

TEST_F(CompletedSearchTest, ASecondSearchClearsTheFirstAndEverySearchSaysWhatItFound)
{
    ModelTesterLog log;
    QAbstractItemModelTester tester(grid.gridModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    // One of the three rows is cancelled, yet the status line below says 3: it counts rows of
    // either kind.
    answer(completedReply({completedRow("1"), completedRow("2"), completedRow("1")}));
    ASSERT_NO_FATAL_FAILURE(runSearch());
    ASSERT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(cell(0, 3), QStringLiteral("3"));
    EXPECT_EQ(statusLines, QStringList{QStringLiteral("완료된 주문 3건을 찾았습니다.")});

    // Each case starts with the grid the one before it left. One row and no row both give a row
    // count of 2, so the number in the first line tells them apart: "1" for a result, empty for
    // the blank line. The reply that announces one record but carries none shows that the message
    // follows the rows, not the announced count.
    const struct
    {
        const char *name;
        std::string body;
        QString firstNumber;
        QString line;
    } cases[] = {
        {"one row", completedReply({completedRow("2", QStringLiteral("새 매장"))}), QStringLiteral("1"),
         QStringLiteral("완료된 주문 1건을 찾았습니다.")},
        {"records 0", reply(QStringLiteral("1"), QStringLiteral("0")), QString(),
         QStringLiteral("찾은 주문이 없습니다.")},
        {"results 1, records 1, no rows", reply(QStringLiteral("1"), QStringLiteral("1")), QString(),
         QStringLiteral("찾은 주문이 없습니다.")},
        {"results 0", failureReply(QStringLiteral("없음")), QString(),
         QStringLiteral("완료 주문을 조회하지 못했습니다: 서버가 조회를 거절했습니다.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each search, so the comparison below also proves that a search says
        // exactly one line.
        statusLines.clear();
        answer(c.body);
        ASSERT_NO_FATAL_FAILURE(runSearch());
        EXPECT_EQ(grid.rowCount(), 2);
        EXPECT_EQ(cell(0, 1), c.firstNumber);
        EXPECT_EQ(statusLines, QStringList{c.line});
    }
    EXPECT_TRUE(ModelTesterLog::failures().isEmpty()) << ModelTesterLog::failures().join(u"\n").toStdString();
}

TEST_F(CompletedSearchTest, AddressPartsAreJoinedWithOneBlank)
{
    // The {} passes an empty name; it does not select the default one.
    answer(completedReply(
        {completedRow("1", {}, QStringLiteral("서울 강남구"), QString(), QStringLiteral("2층")),
         completedRow("1", {}, QStringLiteral("서울 강남구"), QStringLiteral("737"), QString()),
         completedRow("1", {}, QString(), QString(), QStringLiteral("B동  504호"))}));
    ASSERT_NO_FATAL_FAILURE(runSearch());
    // The parts are joined with a blank between each, and only the ends are trimmed. An empty
    // middle part therefore leaves two blanks, an empty last part leaves none behind it, and the
    // double blank inside the third address is kept.
    EXPECT_EQ(cell(CompletedSearch::ColAddress, 1), QStringLiteral("서울 강남구  2층"));
    EXPECT_EQ(cell(CompletedSearch::ColAddress, 2), QStringLiteral("서울 강남구 737"));
    EXPECT_EQ(cell(CompletedSearch::ColAddress, 3), QStringLiteral("B동  504호"));
}

TEST_F(CompletedSearchTest, FailuresKeepWhatWasWrittenAndSaySoInOneLine)
{
    QJsonObject broken = completedRow("1", QStringLiteral("둘째"));
    broken.remove("pickup_time"); // not shown, but read
    // The broken record stands between two good ones: the first must stay written, and the third
    // must not appear, because filling stops at the failure.
    answer(completedReply({completedRow("1", QStringLiteral("첫째")), broken, completedRow("1")}));
    ASSERT_NO_FATAL_FAILURE(runSearch());
    // The line before the broken row stays; the grid holds just that one.
    ASSERT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(cell(CompletedSearch::ColShopName, 1), QStringLiteral("첫째"));
    ASSERT_EQ(statusLines.size(), 1);
    EXPECT_TRUE(btnSearch.isEnabled());

    // The first case reaches the service and gets a body that is not JSON. The second goes to a
    // port that refuses, so the body set for it is never fetched.
    for (const auto &[name, port] : std::vector<std::pair<const char *, int>>{{"no JSON", service.port()},
                                                                              {"no answer", refusedPort()}}) {
        SCOPED_TRACE(name);
        statusLines.clear();
        answer("<html>busy</html>");
        DeployConfig::setCurrent(configFor(port, refusedPort()));
        ASSERT_NO_FATAL_FAILURE(runSearch());
        EXPECT_EQ(grid.rowCount(), 2);
        EXPECT_EQ(statusLines.size(), 1);
        // The button has to come back after a failure as well, or no further search could be
        // started from the page.
        EXPECT_TRUE(btnSearch.isEnabled());
    }
}

TEST_F(CompletedSearchTest, SearchWaitsForTheBoardAndNeverRunsTwice)
{
    // The board is given the page's own queue, so its requests and the search's stand in one line.
    OrderBoard board(new StringGrid(&btnSearch), &queue);
    answer(completedReply({completedRow("1")}));
    service.hold(true);
    auto boardLoad = launch(board.RefreshOrderBoard({}, {}, {}));
    // Waits until the board's request is at the service before clicking; otherwise the search
    // might get there first and the order would not be certain.
    ASSERT_EVENTUALLY(service.held() == 1, 10000);
    btnSearch.click();
    EXPECT_TRUE(search.isSearching());
    EXPECT_FALSE(btnSearch.isEnabled());
    // Calls the handler directly, because a click on the disabled button would do nothing. The
    // second call has to end by itself while the first search is still waiting.
    auto second = launch(search.btn_search2Click());
    ASSERT_TRUE(finish(second));
    // One waiting entry is the first search; the second call has added none.
    EXPECT_EQ(queue.waitingCount(), 1);
    // Two requests are let through, the board's and then the search's, which can be sent only once
    // the board's has ended.
    service.release(2);
    service.hold(false);
    ASSERT_TRUE(finish(boardLoad));
    ASSERT_EVENTUALLY(!search.isSearching(), 10000);
    EXPECT_EQ(searches().size(), 1u);
    // At no moment were two requests open together, so the search really did wait for the board.
    EXPECT_EQ(service.maxInFlight(), 1);
    EXPECT_EQ(cell(0, 1), QStringLiteral("1"));
    EXPECT_TRUE(btnSearch.isEnabled());
}

TEST_F(CompletedSearchTest, ResetPutsBothDaysOnTodayAndEmptiesTheWord)
{
    date1.setDate(QDate(2023, 1, 1));
    date2.setDate(QDate(2023, 2, 1));
    word.setText(QStringLiteral("행복"));
    allPeriod.setChecked(true);
    search.ResetSearchInput();
    EXPECT_EQ(date1.date(), QDate(2024, 3, 5));
    EXPECT_EQ(date2.date(), QDate(2024, 3, 5));
    EXPECT_TRUE(word.text().isEmpty());
    // The reset leaves the whole-period box as it was; only the days and the word change.
    EXPECT_TRUE(allPeriod.isChecked());
}

// The count line against the real order service: its history of finished orders, a day before it, a
// word nobody has, and a word longer than the service takes.
class CompletedSearchDevServerTest : public DevServerSuite, protected SearchPage
{
protected:
    void SetUp() override
    {
        // The base has to go first: the configuration comes from the server it provides.
        DevServerSuite::SetUp();
        DeployConfig::setCurrent(server().deployConfig());
    }
    void TearDown() override { DeployConfig::setCurrent(DeployConfig()); }
};

TEST_F(CompletedSearchDevServerTest, EverySearchSaysHowManyOrdersItFound)
{
    // No clock is pinned in this fixture, so yesterday is counted from the machine's own date.
    const QDate yesterday = QDate::currentDate().addDays(-1);
    const struct
    {
        const char *name;
        bool allPeriod;
        QDate day;
        QString word;
        bool found;
        QString line; // when nothing is found
    } cases[] = {
        {"yesterday's history", false, yesterday, QString(), true, {}},
        {"a day long before it", false, QDate(2001, 1, 1), QString(), false,
         QStringLiteral("찾은 주문이 없습니다.")},
        {"a word nobody has", true, yesterday, QStringLiteral("어느매장도아닌이름"), false,
         QStringLiteral("찾은 주문이 없습니다.")},
        {"a word longer than the service takes", false, yesterday, QString(300, u'가'), false,
         QStringLiteral("완료 주문을 조회하지 못했습니다: 서버가 조회를 거절했습니다.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        statusLines.clear();
        allPeriod.setChecked(c.allPeriod);
        // Both days are the same, which makes the period a single day. The whole-period case has
        // them set too, but searches by its word.
        date1.setDate(c.day);
        date2.setDate(c.day);
        word.setText(c.word);
        btnSearch.click();
        ASSERT_EVENTUALLY(!search.isSearching(), 30000);
        ASSERT_EQ(statusLines.size(), 1) << statusLines.join(u'\n').toStdString();
        if (c.found) {
            int lines = 0;
            // Counts the numbered lines below the header; the bound is tested first, so no row
            // past the end is read. With three results the row count is 4 and the loop stops at 3,
            // which must equal both the row count less the header and the number in the status
            // line. The service's history is not fixed, so the expected count is taken from the
            // grid.
            while (lines + 1 < grid.rowCount() && !grid.cell(CompletedSearch::ColNumber, lines + 1).isEmpty())
                ++lines;
            ASSERT_GT(lines, 0);
            EXPECT_EQ(lines, grid.rowCount() - 1);
            EXPECT_EQ(statusLines.first(), QStringLiteral("완료된 주문 %1건을 찾았습니다.").arg(lines));
        } else {
            EXPECT_EQ(grid.rowCount(), 2);
            EXPECT_EQ(grid.cell(CompletedSearch::ColNumber, 1), QString());
            EXPECT_EQ(statusLines.first(), c.line);
        }
    }
}

} // namespace
