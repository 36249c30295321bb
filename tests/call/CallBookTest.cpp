// The calls of the last minutes as the call panel shows them: each state through a sequence of lines,
// two numbers interleaved, a bridge of rings alone and its time rule, and what is handed to the
// callback list.
#include "call/CallBook.h"
#include "call/CallPanel.h"
#include "call/CallbackList.h"

#include "platform/AppClock.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using RingLine::Kind;
using State = CallBook::State;

// Digits as a line carries them. The book shows them hyphenated (010-1234-5678 and 02-1234-5678),
// so cells are compared with the hyphenated form, while signals and DigitsRole are compared with
// these.
const QString kA = u"01012345678"_qs;
const QString kB = u"0212345678"_qs;

// Runs a CallBook on a clock that moves only when a test calls pass(), and gathers each number the
// book reports as missed. The expected ages and limits are therefore exact to the second.
class CallBookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppClock::setSourceForTesting([this] { return m_now; });
        m_book.setExtension(u"204"_qs);
        QObject::connect(&m_book, &CallBook::missed, &m_book,
                         [this](const QString &digits, const QDateTime &) { m_missed << digits; });
    }
    // The clock source captures this fixture, so it must be taken out before the fixture is
    // destroyed.
    void TearDown() override { AppClock::setSourceForTesting({}); }

    // Hands the book a batch of one line. Ring takes the digits, the extension and then the kind,
    // an order different from the parameters here.
    void line(Kind kind, const QString &digits, const QString &extension = {})
    {
        m_book.apply({RingLine::Ring{digits, extension, kind}});
    }
    void pass(int seconds)
    {
        // The clock moves before the tick, so the tick already sees the later time.
        m_now = m_now.addSecs(seconds);
        m_book.tick();
    }
    QString cell(int row, int column) const { return m_book.index(row, column).data().toString(); }
    // Each row as "number state".
    QStringList rows() const
    {
        QStringList out;
        for (int row = 0; row < m_book.rowCount(); ++row)
            out << cell(row, CallBook::ColNumber) + u' ' + cell(row, CallBook::ColState);
        return out;
    }

    QDateTime m_now{QDate(2027, 1, 4), QTime(12, 0, 0)};
    CallBook m_book;
    // In Fatal mode a model signal or index that breaks the item model contract aborts the run at
    // once, so every test on this fixture also checks how rows are inserted, moved and removed.
    QAbstractItemModelTester m_tester{&m_book, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QStringList m_missed;
};

TEST_F(CallBookTest, EachLineMovesItsCallThroughTheStates)
{
    struct Step
    {
        Kind kind;
        QString digits;
        QString extension;
        QStringList rows; // after the line, newest first
        // Everything reported since the first step, not just by this line: kA stays listed in the
        // step after its first missed call and stands twice at the end.
        QStringList missed;
    };
    // The steps share one book, so each starts from the rows the one before left, and a step put
    // in between changes what later ones expect. When kA rings again there are still two rows, not
    // three: the new call takes the place of the number's ended one.
    const std::vector<Step> steps = {
        // An end of a call never heard adds nothing; it does say the bridge tells of ends.
        {Kind::End, u"03112345678"_qs, {}, {}, {}},
        {Kind::Ring, kA, {}, {u"010-1234-5678 울림"_qs}, {}},
        {Kind::Ring, kB, u"204"_qs, {u"02-1234-5678 울림"_qs, u"010-1234-5678 울림"_qs}, {}},
        // Answered here: this desk's extension, compared as text.
        {Kind::Answer, kA, u"204"_qs, {u"02-1234-5678 울림"_qs, u"010-1234-5678 통화 중"_qs}, {}},
        {Kind::Answer, kB, u"0204"_qs, {u"02-1234-5678 다른 상담원"_qs, u"010-1234-5678 통화 중"_qs}, {}},
        // Answered elsewhere and ended: nobody needs to call back.
        {Kind::End, kB, {}, {u"02-1234-5678 끊김"_qs, u"010-1234-5678 통화 중"_qs}, {}},
        // Answered here and ended without an order: a callback.
        {Kind::End, kA, {}, {u"02-1234-5678 끊김"_qs, u"010-1234-5678 끊김"_qs}, {kA}},
        // The same number again is a new call on top.
        {Kind::Ring, kA, {}, {u"010-1234-5678 울림"_qs, u"02-1234-5678 끊김"_qs}, {kA}},
        // Ended unanswered: a callback.
        {Kind::End, kA, {}, {u"010-1234-5678 끊김"_qs, u"02-1234-5678 끊김"_qs}, {kA, kA}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        line(s.kind, s.digits, s.extension);
        EXPECT_EQ(rows(), s.rows) << i;
        EXPECT_EQ(m_missed, s.missed) << i;
    }
}

TEST_F(CallBookTest, AnOrderRegisteredDuringTheCallNeedsNoCallback)
{
    line(Kind::Ring, kA);
    line(Kind::Answer, kA, u"204"_qs);
    // The order gives the number with hyphens while the lines carry bare digits, so the book has
    // to match the two forms. Without this call the same three lines report kA as missed, as the
    // steps above show.
    m_book.orderRegistered(u"010-1234-5678"_qs);
    line(Kind::End, kA);
    EXPECT_TRUE(m_missed.isEmpty());
}

TEST_F(CallBookTest, AnUnknownExtensionAnswersNothingHere)
{
    // With no extension set, an answer on 204 cannot be told to be this desk's, so it counts as
    // another agent's.
    m_book.setExtension({});
    line(Kind::Ring, kA);
    line(Kind::Answer, kA, u"204"_qs);
    EXPECT_EQ(rows(), QStringList{u"010-1234-5678 다른 상담원"_qs});
}

TEST_F(CallBookTest, ABridgeOfRingsAloneRingsUntilAnotherNumberOrTheMinute)
{
    // No answer or end has been heard yet, so the book must guess when a ring is over. kB's ring
    // at 30 s ends kA's; kB then has no successor and still rings at 59 s, but is ended at 60 s,
    // where its age also turns from seconds to minutes.
    line(Kind::Ring, kA);
    pass(30);
    line(Kind::Ring, kB);
    EXPECT_EQ(rows(), (QStringList{u"02-1234-5678 울림"_qs, u"010-1234-5678 끊김"_qs}));
    pass(59);
    EXPECT_EQ(cell(0, CallBook::ColState), u"울림");
    EXPECT_EQ(cell(0, CallBook::ColAge), u"59초");
    pass(1);
    EXPECT_EQ(cell(0, CallBook::ColState), u"끊김");
    EXPECT_EQ(cell(0, CallBook::ColAge), u"1분");
    // Such a bridge never says how a call went, so none is held for calling back.
    EXPECT_TRUE(m_missed.isEmpty());

    // Once a bridge has said an answer or an end, rings last until their own lines.
    line(Kind::Ring, kA);
    // kB's call is already over, so this line serves to show that the bridge tells of ends. After
    // it, kB's new ring no longer ends kA's, and both still ring after 120 s, twice the limit that
    // applied before.
    line(Kind::End, kB);
    line(Kind::Ring, kB);
    pass(120);
    EXPECT_EQ(rows(), (QStringList{u"02-1234-5678 울림"_qs, u"010-1234-5678 울림"_qs}));
}

TEST_F(CallBookTest, ALongRingIsWarnedOfAndOldCallsGo)
{
    line(Kind::Ring, kA, u"204"_qs);
    line(Kind::End, kB); // a bridge that says its ends
    // The limit itself is not yet a long ring: at 20 s the row has no background, at 21 s it has
    // one. The answer takes it away again.
    pass(20);
    EXPECT_FALSE(m_book.index(0, CallBook::ColNumber).data(Qt::BackgroundRole).isValid());
    pass(1);
    EXPECT_TRUE(m_book.index(0, CallBook::ColNumber).data(Qt::BackgroundRole).isValid());
    line(Kind::Answer, kA, u"204"_qs);
    EXPECT_FALSE(m_book.index(0, CallBook::ColNumber).data(Qt::BackgroundRole).isValid());
    // The 21 s already passed and these 578 s make 599 s since the ring, and the row is still
    // there; one second more makes ten minutes and it goes. The age counts from the ring, not from
    // the answer at 21 s.
    pass(9 * 60 + 38);
    EXPECT_EQ(m_book.rowCount(), 1);
    pass(1);
    EXPECT_EQ(m_book.rowCount(), 0);
}

TEST_F(CallBookTest, TwentyRowsAtMostNewestFirst)
{
    QList<RingLine::Ring> lines;
    // An end first, so that the rings that follow do not end one another as they would on a bridge
    // of rings alone.
    lines << RingLine::Ring{kA, {}, Kind::End};
    for (int i = 0; i < 30; ++i)
        lines << RingLine::Ring{u"0101000%1"_qs.arg(1000 + i), {}, Kind::Ring};
    // All in one batch: the numbers end in 1000 to 1029, and with twenty rows kept the top one is
    // 1029, the last 1010, and the ten oldest are gone.
    m_book.apply(lines);
    ASSERT_EQ(m_book.rowCount(), CallBook::kMaxRows);
    EXPECT_EQ(cell(0, CallBook::ColNumber), u"010-1000-1029");
    EXPECT_EQ(cell(19, CallBook::ColNumber), u"010-1000-1010");
}

TEST_F(CallBookTest, ThePanelNeverTakesTheFocusButByItsKey)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *typing = new QLineEdit(&window);
    layout->addWidget(typing);
    CallbackList callbacks;
    auto *panel = new CallPanel(&m_book, &callbacks, nullptr, &window, &window);
    layout->addWidget(panel);
    window.show();
    QApplication::setActiveWindow(&window);
    typing->setFocus();
    // focusWidget() is null while no window of the application is active, so the focus checks
    // below mean nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy chosen(panel, &CallPanel::callerChosen);

    line(Kind::Ring, kA);
    line(Kind::Ring, kB);
    EXPECT_TRUE(panel->isTicking());
    EXPECT_EQ(QApplication::focusWidget(), typing);
    // Tab must pass the view by: it takes the focus only through its key, and goes back to NoFocus
    // when left, as checked after Escape.
    QTest::keyClick(typing, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), panel->view());

    typing->setFocus();
    // Sent to the window rather than the view, since the key has to work from wherever the agent
    // is typing. It selects the newest call, kB in row 0, so Down then reaches kA in row 1.
    QTest::keyClick(&window, CallPanel::kFocusKey);
    ASSERT_EQ(QApplication::focusWidget(), panel->view());
    EXPECT_EQ(panel->view()->currentIndex().row(), 0);
    QTest::keyClick(panel->view(), Qt::Key_Down);
    // A ring while the agent is in the panel keeps the agent on the same caller.
    line(Kind::Ring, u"03112345678"_qs);
    // The new ring pushed kA from row 1 to row 2. Were the selection kept by row number, Return
    // would choose kB, the wrong caller.
    EXPECT_EQ(panel->view()->currentIndex().data(CallBook::DigitsRole).toString(), kA);
    QTest::keyClick(panel->view(), Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), kA);
    QTest::keyClick(panel->view(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), typing);
    EXPECT_EQ(panel->view()->focusPolicy(), Qt::NoFocus);

    // The rows are now 03112345678, kB and kA, so row 1 is kB. The rectangle must be valid, or the
    // clicks would land on no row.
    const QRect second = panel->view()->visualRect(m_book.index(1, 0));
    ASSERT_TRUE(second.isValid()) << panel->view()->size().width() << "x" << panel->view()->size().height();
    // The press that starts a double click comes first, as from a mouse.
    QTest::mousePress(panel->view()->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseRelease(panel->view()->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(panel->view()->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen.at(1).at(0).toString(), kB);
    EXPECT_EQ(QApplication::focusWidget(), typing);
    EXPECT_EQ(panel->view()->accessibleName(), u"통화 목록");
    // The key is spelled out here and does not follow kFocusKey.
    EXPECT_TRUE(panel->view()->toolTip().contains(u"F4"));
}

} // namespace

namespace {

// Runs a CallbackList on a clock that stands still until a test sets m_now, and counts its changed
// signals. Nothing ticks by itself: a test that moves the day calls tick() as well.
class CallbackListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppClock::setSourceForTesting([this] { return m_now; });
        QObject::connect(&m_list, &CallbackList::changed, &m_list, [this] { ++m_changes; });
    }
    void TearDown() override { AppClock::setSourceForTesting({}); }

    QString cell(int row, int column) const { return m_list.index(row, column).data().toString(); }
    QDateTime at(int hour, int minute) const { return QDateTime(m_now.date(), QTime(hour, minute)); }

    QDateTime m_now{QDate(2027, 1, 4), QTime(12, 0, 0)};
    CallbackList m_list;
    QAbstractItemModelTester m_tester{&m_list, QAbstractItemModelTester::FailureReportingMode::Fatal};
    int m_changes = 0;
};

TEST_F(CallbackListTest, OneRowPerNumberCountingItsTries)
{
    m_list.missed(kA, at(11, 50));
    m_list.missed(kB, at(11, 55));
    m_list.missed(kA, at(11, 58));
    ASSERT_EQ(m_list.rowCount(), 2);
    EXPECT_EQ(cell(0, CallbackList::ColNumber), u"010-1234-5678");
    EXPECT_EQ(cell(0, CallbackList::ColLastTry), u"11:58");
    EXPECT_EQ(cell(0, CallbackList::ColTries), u"2회");
    EXPECT_EQ(cell(1, CallbackList::ColTries), u"1회");
    // Both orders date from 11:00, before kA's last try at 11:58, so they are shown in the row but
    // do not remove it.
    m_list.followBoard({{kA, BoardCalls{2, QTime(11, 0)}}});
    EXPECT_EQ(cell(0, CallbackList::ColOrders), u"진행 2건");
    // One for each missed call, the repeated one included; the board's order count adds none.
    EXPECT_EQ(m_changes, 3);
}

TEST_F(CallbackListTest, ARowLeavesByItselfOrWhenMarkedDone)
{
    struct Case
    {
        const char *name;
        std::function<void(CallbackList &)> act;
        bool leaves;
    };
    const std::vector<Case> cases = {
        {"an order registered here", [](CallbackList &l) { l.orderRegistered(u"010-1234-5678"_qs); }, true},
        {"an order here for another number", [](CallbackList &l) { l.orderRegistered(kB); }, false},
        {"the board shows an order registered after the try",
         [](CallbackList &l) {
             l.followBoard({{kA, BoardCalls{1, QTime(11, 52)}}});
         },
         true},
        {"the board shows an order of the same minute",
         [](CallbackList &l) {
             // A tie removes the row: the try was at 11:50, and an order at 11:50 or later counts
             // as its answer, while one at 11:49 does not.
             l.followBoard({{kA, BoardCalls{1, QTime(11, 50)}}});
         },
         true},
        {"the board shows only an order from before the try",
         [](CallbackList &l) {
             l.followBoard({{kA, BoardCalls{1, QTime(11, 49)}}});
         },
         false},
        {"marked done", [](CallbackList &l) { l.markDone(0); }, true},
        {"a row past the end marked done", [](CallbackList &l) { l.markDone(1); }, false},
    };
    for (const Case &c : cases) {
        // Some cases leave their row in place; emptying the list keeps its try from being counted
        // in the next case.
        m_list.restore({});
        m_list.missed(kA, at(11, 50));
        c.act(m_list);
        EXPECT_EQ(m_list.rowCount(), c.leaves ? 0 : 1) << c.name;
    }
}

TEST_F(CallbackListTest, ANewDayStartsAnEmptyList)
{
    m_list.missed(kA, at(23, 58));
    // Still the same day, so the tick keeps the row. Only the change of date empties the list,
    // though by the clock times 23:58 and 00:00:01 are about two minutes apart.
    m_list.tick();
    EXPECT_EQ(m_list.rowCount(), 1);
    m_now = m_now.addDays(1);
    m_now.setTime(QTime(0, 0, 1));
    m_list.tick();
    EXPECT_EQ(m_list.rowCount(), 0);
    // Rows of another day kept from before a restart go at once.
    m_list.restore({{kB, m_now.addDays(-1), 3}});
    EXPECT_EQ(m_list.rowCount(), 0);
}

TEST_F(CallbackListTest, TheCallsThatEndUnansweredOrWithoutAnOrderComeIn)
{
    CallBook book;
    book.setExtension(u"7"_qs);
    QObject::connect(&book, &CallBook::missed, &m_list, &CallbackList::missed);
    book.apply(
        {{kA, {}, Kind::Ring}, {kA, {}, Kind::End}, {kB, {}, Kind::Ring}, {kB, u"7"_qs, Kind::Answer}});
    // Has to come between the answer and the end, which is why the lines go in two batches: the
    // book decides at the end whether a call needs calling back. kA ended unanswered and is the
    // one number handed over.
    book.orderRegistered(kB);
    book.apply({{kB, {}, Kind::End}});
    EXPECT_EQ(m_list.numbers(), QStringList{kA});
}

} // namespace
