/*
 * Runs a small coroutine that waits for a QDialog to end and counts how often it goes on. Each
 * table row supplies a function that ends the open dialog in its own way. The test starts the
 * coroutine first, ends the dialog, waits for the task, then deletes what is left and delivers
 * pending events, so that a late second wake would show in the count. A null dialog is tried
 * apart, since it has no end to wait for.
 */
#include "common/DialogEnd.h"
#include "support/TaskWait.h"

#include <QDialog>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

// The awaitable end of a dialog: its awaiter goes on exactly once, whether the dialog finishes, is
// deleted by its owner, or both.
namespace {

QCoro::Task<> awaitEnd(QDialog *dialog, int *resumes)
{
    const DialogEnd end{dialog};
    co_await end;
    // Reached only after the wait ends, so a count of 0 means still waiting. The counter belongs
    // to the test and must outlive the task.
    ++*resumes;
}

struct EndCase
{
    const char *name;
    std::function<void(QPointer<QDialog> &)> end;
};

class DialogEndTest : public ::testing::TestWithParam<EndCase>
{
};

TEST_P(DialogEndTest, ResumesItsAwaiterOnce)
{
    // The QPointer turns null when a case deletes the dialog, which makes the later delete a
    // no-op.
    QPointer<QDialog> dialog = new QDialog;
    dialog->open();
    int resumes = 0;
    const std::shared_ptr<Outcome> outcome = launch(awaitEnd(dialog, &resumes));
    EXPECT_EQ(resumes, 0);

    GetParam().end(dialog);
    ASSERT_TRUE(finish(outcome));
    EXPECT_FALSE(outcome->failed) << outcome->error.toStdString();
    // What is left of the dialog goes too; its end must not wake the finished awaiter again.
    delete dialog.data();
    // A second wake that was queued instead of made directly is delivered here, before the count
    // is read.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(resumes, 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, DialogEndTest,
                         ::testing::Values(EndCase{"Accepted",
                                                   [](QPointer<QDialog> &d) {
                                                       d->accept();
                                                   }},
                                           EndCase{"Rejected",
                                                   [](QPointer<QDialog> &d) {
                                                       d->reject();
                                                   }},
                                           EndCase{"DeletedWhileOpen",
                                                   [](QPointer<QDialog> &d) {
                                                       delete d.data();
                                                   }},
                                           EndCase{"AcceptedThenDeletedAtOnce",
                                                   [](QPointer<QDialog> &d) {
                                                       d->accept();
                                                       delete d.data();
                                                   }},
                                           EndCase{"DeletedLaterAfterFinishing",
                                                   [](QPointer<QDialog> &d) {
                                                       // 7 is neither Accepted nor Rejected; a custom
                                                       // result must end the wait too.
                                                       d->done(7);
                                                       d->deleteLater();
                                                   }}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DialogEnd, NoDialogIsAnEndAlready)
{
    int resumes = 0;
    const std::shared_ptr<Outcome> outcome = launch(awaitEnd(nullptr, &resumes));
    ASSERT_TRUE(finish(outcome));
    EXPECT_EQ(resumes, 1);
}

} // namespace
