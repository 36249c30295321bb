// The whole desk against the real devserver: an order half typed and one on hold (by its key), the
// desk gone without closing, and the next start's question after sign-in bringing both back.

#include "../app/SignInDriver.h"
#include "../orders/WholeDeskFixture.h"
#include "app/DraftFile.h"
#include "app/DraftKeeper.h"
#include "app/mainu.h"
#include "orders/HeldOrders.h"
#include "support/QStringPrinter.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs two desk windows one after the other in one process, the second standing for the desk's
// next start. The test waits on the draft keeper's state rather than for fixed times, because
// sign-in, the question and the writing all go on while events are processed. The first window may
// be deleted only once its last write has finished, as the second has to find that draft.
class DeskRestartTest : public WholeDeskFixture
{
protected:
    Tmainf *signedIn()
    {
        Tmainf *window = signin::startSigningIn(QStringLiteral("demo1234"));
        // An EXPECT, since gtest's ASSERT cannot be used in a function that returns a value; the
        // window is returned even if sign-in timed out.
        EXPECT_EVENTUALLY(session().SignInState == QStringLiteral("1"), 15000);
        return window;
    }
};

TEST_F(DeskRestartTest, AHalfTypedOrderAndAHeldOneComeBackAfterTheDeskWasGone)
{
    Tmainf *first = signedIn();
    ASSERT_NE(first, nullptr);
    ASSERT_EVENTUALLY(first->draftKeeper()->isKeeping(), 10000);
    EXPECT_EQ(first->draftKeeper()->question(), nullptr) << "a first start asks nothing";
    auto *tel = control<QLineEdit>(first, "edt_end_tel1");
    auto *memo = control<QLineEdit>(first, "edt_memo1");
    auto *held = control<QGroupBox>(first, "grp_held1");
    EXPECT_FALSE(held->isVisible()) << "the list takes room only while it holds an order";

    tel->setText(QStringLiteral("010-4040-1111"));
    memo->setText(QStringLiteral("먼저 온 전화"));
    // Keyboard focus takes effect only in the active window, and the focus check below depends on
    // it.
    QApplication::setActiveWindow(first);
    tel->setFocus();
    QTest::keyClick(tel, Qt::Key_F9);
    ASSERT_EQ(first->draftKeeper()->held()->rowCount(), 1);
    EXPECT_TRUE(held->isVisible());
    EXPECT_TRUE(tel->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), tel) << "the emptied panel waits for the next caller";

    QTest::keyClicks(tel, QStringLiteral("010-5050-2222"));
    // The idle timer means that no change is still waiting to be written; the future below then
    // covers the write already under way.
    ASSERT_EVENTUALLY(
        first->draftKeeper()->writesStarted() >= 2 && !first->draftKeeper()->writeTimer().isActive(), 5000);
    QFuture<bool> write = first->draftKeeper()->lastWrite();
    ASSERT_EVENTUALLY(write.isFinished(), 5000);
    // Gone as a crash leaves it: no close, nothing more written.
    delete first;

    Tmainf *next = signedIn();
    ASSERT_NE(next, nullptr);
    // The question is null until the box exists, so it is tested before it is used.
    ASSERT_EVENTUALLY(next->draftKeeper()->question() && next->draftKeeper()->question()->isVisible(), 15000);
    QMessageBox *box = next->draftKeeper()->question();
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("작성 중이던 주문이 있습니다. 되살릴까요?")));
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("되살리기"));
    // Return presses the default button, which the line above has shown to be the restoring one.
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EVENTUALLY(next->draftKeeper()->isKeeping(), 10000);
    EXPECT_EQ(control<QLineEdit>(next, "edt_end_tel1")->text(), QStringLiteral("010-5050-2222"));
    HeldOrders *list = next->draftKeeper()->held();
    ASSERT_EQ(list->rowCount(), 1);
    // The column shows just the last four digits: 010-4040-1111 appears as 1111.
    EXPECT_EQ(list->index(0, HeldOrders::TelephoneColumn).data().toString(), QStringLiteral("1111"));
    EXPECT_EQ(list->orders()[0].panel.edt_memo1, QStringLiteral("먼저 온 전화"));
    EXPECT_TRUE(control<QGroupBox>(next, "grp_held1")->isVisible());
    EXPECT_TRUE(m_reported.isEmpty()) << m_reported.join(u'\n').toStdString();
}

} // namespace
