// The keeper on a panel of its own: the question after sign-in and its two answers, an empty start on a
// file that cannot be read, the copy written once a second and gone with the emptied panel, and the
// orders on hold with the question before a swap.

#include "app/DraftKeeper.h"
#include "DraftTestSupport.h"
#include "app/DraftFile.h"
#include "common/DeployConfig.h"
#include "orders/HeldOrders.h"
#include "platform/AppPaths.h"
#include "support/Eventually.h"
#include "support/ModelTesterLog.h"
#include "support/QStringPrinter.h"
#include "support/TaskWait.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace entrytest;
using namespace drafttest;

namespace {

// Each test plays one or more runs of a desk: it puts a kept file in place or not, starts the
// keeper with restoreAfterSignIn(), answers its question if there is one, and changes the panel.
// The effect is then read in three places: the controls, the held list and the file loaded afresh.
// Starts, swaps and writes finish later than the call that begins them, so the tests wait for each
// before they look. The keeper takes the password from the current DeployConfig, which the fixture
// sets to the one the tests load with.
const QString kPassword = QStringLiteral("test-codec");

// A desk's panel, its entry and its keeper, as the main window wires them.
struct KeptPanel
{
    // The keeper holds pointers to the entry and the panel's controls, and the entry is built on
    // those controls. This order builds each before its user and destroys it after.
    Panel panel;
    OrderEntry entry{panel.controls(), nullptr, nullptr, nullptr, nullptr};
    DraftKeeper keeper{{panel.window(), &entry, panel.controls(), nullptr, nullptr,
                        qobject_cast<QBoxLayout *>(panel.window()->layout()), nullptr}};
    QStringList statusLines;
    // The lambda holds this object's address, so a KeptPanel must stay where it was built and not
    // be copied or moved.
    QMetaObject::Connection statusLine = QObject::connect(&keeper, &DraftKeeper::statusMessage, &keeper,
                                                          [this](const QString &t) { statusLines << t; });

    KeptPanel() { entry.ClearOrderInput(); }
    // Reads the controls anew on each call; the result is a value that later changes to the panel
    // do not touch.
    PanelDraft now() const { return PanelDraft::read(panel.controls()); }
};

class DraftKeeperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppPaths::setProgramDirForTesting(m_dir.path());
        DeployConfig config;
        config.codecPassword = kPassword;
        // Must be in place before a keeper starts, because the file is read with the current codec
        // password.
        DeployConfig::setCurrent(config);
    }
    void TearDown() override
    {
        // A failed assertion can leave a test early with a window still open, and an open window
        // could take the focus from the next test.
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        AppPaths::setProgramDirForTesting(QString());
        DeployConfig::setCurrent(DeployConfig());
    }

    // Waits while the event loop runs, and checks only that the write ended, not that it
    // succeeded. It is also called where no write was started, so lastWrite() must give a finished
    // future then too. The assertion leaves this helper only; the calling test goes on.
    static void waitWritten(const DraftKeeper &keeper)
    {
        QFuture<bool> write = keeper.lastWrite();
        ASSERT_TRUE(QTest::qWaitFor([&] { return write.isFinished(); }, 10000));
    }

    // Starts the keeper as a sign-in does; the question, when there is one, is answered with `button`.
    static void startKeeping(KeptPanel &desk, const char *button = nullptr)
    {
        // Launched and not awaited yet: with a question open the start cannot end until a button
        // is clicked, so waiting for it first would run into the timeout.
        const auto started = launch(desk.keeper.restoreAfterSignIn());
        if (button) {
            ASSERT_EVENTUALLY(desk.keeper.question() && desk.keeper.question()->isVisible(), 10000);
            // Found by object name, so the helper does not depend on the words on the button.
            auto *answer = desk.keeper.question()->findChild<QPushButton *>(QString::fromLatin1(button));
            ASSERT_NE(answer, nullptr);
            answer->click();
        }
        ASSERT_TRUE(finish(started, 10000));
        ASSERT_FALSE(started->failed) << started->error.toStdString();
        ASSERT_TRUE(desk.keeper.isKeeping());
        waitWritten(desk.keeper);
    }

    // Fills a panel of its own and returns the draft as a value, which outlives that panel. Its
    // keeper is never started, so it writes nothing to the shared folder.
    static PanelDraft panelFor(const QString &telephone)
    {
        KeptPanel scratch;
        fillPanel(scratch.panel, telephone);
        return scratch.now();
    }

    QTemporaryDir m_dir;
};

// Both answers start from the same kept file, saved again for each case because refusing removes
// it. The answer must hold for the panel, the held list and the file together.
TEST_F(DraftKeeperTest, AfterSignInTheKeptOrdersAreOfferedBackAndTheAnswerHolds)
{
    const struct
    {
        const char *name;
        const char *button;
        bool restored;
    } cases[] = {
        {"되살리기", "btn_draft_yes", true},
        {"버리기", "btn_draft_no", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KeptDrafts kept;
        kept.panel = panelFor(QStringLiteral("010-1000-2000"));
        // Two held orders with different telephones and moments, so that a list restored in
        // another order does not compare equal.
        kept.held = {{panelFor(QStringLiteral("010-3000-4000")), QDateTime(QDate(2027, 1, 4), QTime(9, 1))},
                     {panelFor(QStringLiteral("010-5000-6000")), QDateTime(QDate(2027, 1, 4), QTime(9, 0))}};
        ASSERT_TRUE(DraftFile::save(DraftFile::filePath(), kept, kPassword));

        KeptPanel desk;
        desk.panel.window()->show();
        const auto started = launch(desk.keeper.restoreAfterSignIn());
        ASSERT_EVENTUALLY(desk.keeper.question() && desk.keeper.question()->isVisible(), 10000);
        QMessageBox *box = desk.keeper.question();
        EXPECT_TRUE(box->text().startsWith(QStringLiteral("작성 중이던 주문이 있습니다. 되살릴까요?")));
        ASSERT_NE(box->defaultButton(), nullptr);
        // The default button is the one Enter presses, so a key hit in haste restores the orders
        // and does not throw them away.
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("되살리기"));
        // Nothing is written while the agent decides: the file is the last run's.
        EXPECT_EQ(desk.keeper.writesStarted(), 0);
        // The texts are checked before this click, since the box may not outlive its answer.
        box->findChild<QPushButton *>(QString::fromLatin1(c.button))->click();
        ASSERT_TRUE(finish(started, 10000));
        waitWritten(desk.keeper);

        if (c.restored) {
            EXPECT_EQ(desk.now(), *kept.panel);
            EXPECT_EQ(desk.keeper.held()->orders(), kept.held);
            // Restoring must not lose the copy: a desk that dies right after the answer still
            // finds the same orders at its next start.
            EXPECT_EQ(DraftFile::load(DraftFile::filePath(), kPassword).drafts, kept);
        } else {
            EXPECT_TRUE(desk.now().isEmpty());
            EXPECT_EQ(desk.keeper.held()->rowCount(), 0);
            EXPECT_FALSE(QFile::exists(DraftFile::filePath()));
        }
    }
}

// Covers the start as a whole, where DraftFileTest covers load() alone: no question, an empty
// panel and list, one line in the log, and a keeper that works normally afterwards.
TEST_F(DraftKeeperTest, AFileThatCannotBeReadStartsEmptyWithOneLine)
{
    const struct
    {
        const char *name;
        // An assertion in one of these lambdas leaves only the lambda, so the loop body still runs
        // after a failed setup.
        std::function<void()> write;
    } cases[] = {
        {"broken",
         [] {
             QFile file(DraftFile::filePath());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // The first line is a valid one; the three bytes after it cannot be opened as kept
             // orders.
             file.write("desk_agent drafts 1\n\x01\x02\x03");
         }},
        {"another password",
         [] {
             KeptDrafts kept;
             kept.panel = panelFor(QStringLiteral("010-1000-2000"));
             // The file itself is whole. Only the password differs from the one in the current
             // configuration.
             ASSERT_TRUE(DraftFile::save(DraftFile::filePath(), kept, QStringLiteral("other-codec")));
         }},
        {"a newer version",
         [] {
             QFile file(DraftFile::filePath());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("desk_agent drafts 9\nwhatever a later desk keeps");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        // Counted before the start, because the start reads the file and writes the line.
        const int linesBefore = int(supportLines().size());
        KeptPanel desk;
        // No button is passed. If a question did open, nobody would answer it and the start would
        // fail by running out of time.
        startKeeping(desk);
        EXPECT_EQ(desk.keeper.question(), nullptr);
        EXPECT_TRUE(desk.now().isEmpty());
        EXPECT_EQ(desk.keeper.held()->rowCount(), 0);
        EXPECT_EQ(supportLines().size(), linesBefore + 1);
        // The first order typed replaces it.
        desk.panel->edt_end_tel1->setText(QStringLiteral("010-7000-8000"));
        // Writes now instead of waiting for the timer, which has a test of its own below.
        desk.keeper.writeNow();
        waitWritten(desk.keeper);
        const DraftFile::Loaded loaded = DraftFile::load(DraftFile::filePath(), kPassword);
        ASSERT_EQ(loaded.state, DraftFile::State::Kept);
        EXPECT_EQ(loaded.drafts.panel->edt_end_tel1, QStringLiteral("010-7000-8000"));
        QFile::remove(DraftFile::filePath());
    }
}

// Counts writesStarted() through the steps: 0 while the timer runs, 1 after it fires, 2 after two
// calls with one change, 3 after the cancel button. Timer and file are checked along the way.
TEST_F(DraftKeeperTest, ThePanelIsCopiedOnceASecondAfterAChangeAndGoesWithTheEmptying)
{
    KeptPanel desk;
    desk.panel.window()->show();
    // Before the question is answered the panel is not kept at all.
    desk.panel->edt_end_tel1->setText(QStringLiteral("1"));
    EXPECT_FALSE(desk.keeper.writeTimer().isActive());
    // The text typed before sign-in is taken away again, so the start finds an empty panel and the
    // count below begins at 0.
    desk.entry.ClearOrderInput();
    startKeeping(desk);
    ASSERT_EQ(desk.keeper.writesStarted(), 0);

    desk.panel->edt_end_tel1->setFocus();
    QTest::keyClicks(desk.panel->edt_end_tel1, QStringLiteral("010-2468-1357"));
    // Thirteen keys, one write waiting for its second.
    EXPECT_TRUE(desk.keeper.writeTimer().isActive());
    // remainingTime() is -1 for a timer that is not running and would pass this comparison, so
    // isActive() is checked first.
    EXPECT_LE(desk.keeper.writeTimer().remainingTime(), DraftKeeper::kWriteDelayMs);
    EXPECT_EQ(desk.keeper.writesStarted(), 0);
    // The limit is well above the delay so that a slow machine still passes; the count must be
    // exactly one however long it takes.
    ASSERT_EVENTUALLY(desk.keeper.writesStarted() == 1, 5000);
    waitWritten(desk.keeper);
    DraftFile::Loaded loaded = DraftFile::load(DraftFile::filePath(), kPassword);
    ASSERT_EQ(loaded.state, DraftFile::State::Kept);
    EXPECT_EQ(loaded.drafts.panel, desk.now());

    // Labels a geocoding wrote reach the file with the next write, and an unchanged panel is not written.
    desk.panel->lbl_end_xy_latlng1->setText(QStringLiteral("37.1|127.1|1.5|2.5"));
    desk.panel->edt_memo1->setText(QStringLiteral("벨"));
    desk.keeper.writeNow();
    desk.keeper.writeNow();
    // One more and not two: the second call finds the panel as it was last written and starts
    // nothing.
    EXPECT_EQ(desk.keeper.writesStarted(), 2);
    waitWritten(desk.keeper);
    loaded = DraftFile::load(DraftFile::filePath(), kPassword);
    EXPECT_EQ(loaded.drafts.panel->lbl_end_xy_latlng1, QStringLiteral("37.1|127.1|1.5|2.5"));

    // "입력취소" (and a registration) empties the panel: the file goes at once, not a second later.
    desk.panel->btn_cancel1->click();
    // Checked without running the event loop after the click, so a removal left to the timer would
    // still show 2 here. Removing the file counts as a write.
    EXPECT_EQ(desk.keeper.writesStarted(), 3);
    EXPECT_FALSE(desk.keeper.writeTimer().isActive());
    waitWritten(desk.keeper);
    EXPECT_FALSE(QFile::exists(DraftFile::filePath()));
}

// One desk goes through the whole life of a held order, and each step starts from the state the
// last one left. At the end a second desk reads the file as a restart would.
TEST_F(DraftKeeperTest, OrdersGoOnHoldAndComeBackWithTheQuestionBeforeASwap)
{
    ModelTesterLog modelLog;
    KeptPanel desk;
    // Checks the model at every change. In Warning mode it reports through the log, which modelLog
    // collects for the last line of the test. Declared after the desk, it is destroyed before the
    // model it watches.
    QAbstractItemModelTester tester(desk.keeper.held(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    desk.panel.window()->show();
    startKeeping(desk);

    // Nothing to hold on an empty panel.
    desk.keeper.holdPanel();
    EXPECT_EQ(desk.keeper.held()->rowCount(), 0);
    ASSERT_FALSE(desk.statusLines.isEmpty());
    EXPECT_TRUE(desk.statusLines.last().contains(QStringLiteral("비어")));

    fillPanel(desk.panel, QStringLiteral("010-1111-4321"));
    const PanelDraft first = desk.now();
    desk.panel.window()->activateWindow();
    desk.panel->edt_memo1->setFocus();
    // The key is pressed inside the memo field, where an agent would be typing, so the shortcut
    // has to work with the focus in a text field.
    QTest::keyClick(desk.panel->edt_memo1, Qt::Key_F9);
    EXPECT_TRUE(desk.now().isEmpty());
    ASSERT_EQ(desk.keeper.held()->rowCount(), 1);
    HeldOrders *held = desk.keeper.held();
    // The list shows only the end of the number: 010-1111-4321 becomes 4321.
    EXPECT_EQ(held->index(0, HeldOrders::TelephoneColumn).data().toString(), QStringLiteral("4321"));
    EXPECT_EQ(held->index(0, HeldOrders::AddressColumn).data().toString(),
              QStringLiteral("서울 강남구 역삼동 825 3층 301호"));
    // The text depends on the clock, so only its length is checked.
    EXPECT_EQ(held->index(0, HeldOrders::HeldAtColumn).data().toString().size(), 5);
    EXPECT_EQ(desk.keeper.heldView()->accessibleName(), QStringLiteral("보류 중인 주문"));
    // Nothing calls writeNow() here. Holding an order has to start the write itself, or the file
    // loaded below would lack it.
    waitWritten(desk.keeper);
    EXPECT_EQ(DraftFile::load(DraftFile::filePath(), kPassword).drafts.held, held->orders());

    // The next call's order, then the held one asked back: the question comes first.
    fillPanel(desk.panel, QStringLiteral("010-2222-8765"));
    // Makes the second draft differ from the first in more than the telephone.
    desk.panel->edt_memo1->setText(QStringLiteral("두 번째"));
    const PanelDraft second = desk.now();
    const struct
    {
        const char *button;
        // The refusal comes first because it must change nothing, so the swap that follows starts
        // from the same panel and list.
        bool swapped;
    } answers[] = {{"btn_draft_no", false}, {"btn_draft_yes", true}};
    for (const auto &a : answers) {
        SCOPED_TRACE(a.button);
        const auto back = launch(desk.keeper.bringBack(0));
        ASSERT_EVENTUALLY(desk.keeper.question() && desk.keeper.question()->isVisible(), 10000);
        EXPECT_TRUE(desk.keeper.question()->text().contains(QStringLiteral("4321")));
        desk.keeper.question()->findChild<QPushButton *>(QString::fromLatin1(a.button))->click();
        ASSERT_TRUE(finish(back, 10000));
        // Still one in both cases: a swap puts the panel's order in the list in place of the one
        // taken out.
        ASSERT_EQ(held->rowCount(), 1);
        EXPECT_EQ(desk.now(), a.swapped ? first : second);
        EXPECT_EQ(held->orders()[0].panel, a.swapped ? second : first);
    }

    // Into an empty panel it comes without a question, and leaves the list.
    desk.entry.ClearOrderInput();
    const auto back = launch(desk.keeper.bringBack(0));
    ASSERT_TRUE(finish(back, 10000));
    EXPECT_EQ(desk.keeper.question(), nullptr);
    // The swap above left the second order in the list, so that is the one that returns.
    EXPECT_EQ(desk.now(), second);
    EXPECT_EQ(held->rowCount(), 0);

    // At most five; the sixth stays on the panel and the status line says why.
    for (int i = 0; i < HeldOrders::kMaxHeld; ++i) {
        // Overwrites whatever is on the panel. The last digit follows i, so the numbers run from
        // 010-3333-0000 upwards and no two held orders are the same.
        fillPanel(desk.panel, QStringLiteral("010-3333-000%1").arg(i));
        desk.keeper.holdPanel();
    }
    ASSERT_EQ(held->rowCount(), HeldOrders::kMaxHeld);
    fillPanel(desk.panel, QStringLiteral("010-3333-0009"));
    const PanelDraft sixth = desk.now();
    desk.keeper.holdPanel();
    EXPECT_EQ(held->rowCount(), HeldOrders::kMaxHeld);
    // A refused hold must leave the panel untouched, or the order would be neither on the panel
    // nor in the list.
    EXPECT_EQ(desk.now(), sixth);
    // The message is compared with a written five, so a change of kMaxHeld needs a change here
    // too.
    EXPECT_TRUE(desk.statusLines.last().contains(QStringLiteral("5건")));
    desk.keeper.writeNow();
    waitWritten(desk.keeper);
    const std::vector<HeldOrder> listed = held->orders();

    // A restart brings the list back whole, with the panel, as one answer.
    KeptPanel next;
    // The first desk still exists but is not touched any more, so the file stays as the last write
    // left it while the second desk reads it.
    startKeeping(next, "btn_draft_yes");
    EXPECT_EQ(next.keeper.held()->orders(), listed);
    EXPECT_EQ(next.now(), sixth);
    EXPECT_TRUE(modelLog.failures().isEmpty()) << modelLog.failures().join(u'\n').toStdString();
}

} // namespace
