// A registration whose outcome the desk never learned, across a restart, against the real devserver
// through the fault relay: the next start settles it before anything else is sent, and the customer's
// order exists exactly once.

#include "../devserver/DevServerTestUtil.h"
#include "DraftTestSupport.h"
#include "Sqlite.h"
#include "app/DraftFile.h"
#include "app/DraftKeeper.h"
#include "common/DeployConfig.h"
#include "common/ErrorReport.h"
#include "platform/AppPaths.h"
#include "support/DevServer.h"
#include "support/Eventually.h"
#include "support/FaultRelay.h"
#include "support/QStringPrinter.h"
#include "support/TaskWait.h"

#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace entrytest;

namespace {

using Outcome = OrderEntry::Outcome;
// Each case runs a desk twice on one program folder: the first run sends a registration that the
// relay loses or holds, and the second finds the attempt in the kept file and settles it. Requests
// go from the desk through the relay to the devserver, while the number of stored orders is read
// straight from the server's database, past all faults. Time comes from the desk's own clock, so a
// case can put the restart before or after the moment when the attempt is surely over. The kept
// file is the only thing handed from one run to the next.
const QString kPassword = QStringLiteral("test-codec");

// Reads the database directly, so it gives the truth even while the relay is losing requests.
// COUNT(*) always yields a row, so -1 means the query itself gave none, and it matches no count
// the test expects.
int ordersFor(const QString &dataDir, const QString &telephone)
{
    devserver::SqliteConnection db(
        QDir(dataDir).absoluteFilePath(QStringLiteral("devserver.sqlite3")).toStdString());
    devserver::SqliteStatement q(db, "SELECT COUNT(*) FROM orders WHERE end_tel = ?1");
    q.bind(1, telephone.toStdString());
    return q.step() ? int(q.integer(0)) : -1;
}

// One run of the desk: its panel, entry and keeper on the program folder the runs share.
struct DeskRun : EntryDesk
{
    // The base with its panel, entry and clock and then the keeper are complete before this body
    // runs, so the link starts with everything in place. Lost requests are intended here, hence
    // the empty error handler.
    explicit DeskRun(const QDateTime &moment) : EntryDesk(moment)
    {
        insertPost.OnError = [](TWebPost *, const QString &, int) {
        };
        link.start();
        entry.ClearOrderInput();
    }
    // This body runs before any member or the base is destroyed, so the link stops while the
    // objects around it still exist.
    ~DeskRun() { link.stop(); }

    DraftKeeper keeper{{panel.window(), &entry, panel.controls(), nullptr, nullptr,
                        qobject_cast<QBoxLayout *>(panel.window()->layout()), nullptr}};

    PanelDraft now() const { return PanelDraft::read(panel.controls()); }
};

class KeptAttemptTest : public DevServerSuite
{
protected:
    // The base starts the server and has to come first. A fatal assertion there leaves only the
    // base's SetUp(), so the failure is asked for before the server is used.
    void SetUp() override
    {
        DevServerSuite::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_dir.isValid());
        AppPaths::setProgramDirForTesting(m_dir.path());
        path.setTarget(quint16(server().httpPort()));
        DeployConfig config = server().deployConfig();
        // Both services are addressed at the relay's port, so every fault rule can reach their
        // requests and seen() records them.
        config.orderPort = path.port();
        config.safeNumberServer = server().host();
        config.safeNumberPort = path.port();
        config.codecPassword = kPassword;
        DeployConfig::setCurrent(config);
        m_previousSink = ErrorReport::setSink([this](const QString &text) { reported << text; });
        const auto shops = allShops(server());
        ASSERT_FALSE(shops.empty());
        shop = shops[0];
    }

    void TearDown() override
    {
        // The sink set in SetUp() holds the address of this fixture, so the previous one must be
        // back before the fixture is gone.
        ErrorReport::setSink(m_previousSink);
        DeployConfig::setCurrent(DeployConfig());
        AppPaths::setProgramDirForTesting(QString());
    }

    // A moment today no other case's order shares.
    static QDateTime caseMoment(int index)
    {
        const QDateTime now = QDateTime::currentDateTime();
        // Stays on today's date and at least half an hour away from the real time. Before 22:00
        // the cases run from 22:30 in steps of five minutes, so index 1 gives 22:35 and index 5
        // gives 22:55. Later in the evening they start from 0:30, which gives 00:35 to 00:55.
        const QTime base = now.time() < QTime(22, 0) ? QTime(22, 30) : QTime(0, 30);
        return QDateTime(now.date(), base.addSecs(index * 300));
    }

    // Takes the shared panel and then replaces the made-up shop with one the server really has.
    // The order matters, because the shared helper writes the same four fields.
    void fillPanel(const Panel &p, const QString &telephone) const
    {
        drafttest::fillPanel(p, telephone);
        const auto q = [](const std::string &text) {
            return QString::fromStdString(text);
        };
        p->lbl_center_id1->setText(q(shop.at("center_id")));
        p->lbl_company_id1->setText(q(shop.at("company_id")));
        p->edt_shop_code1->setText(q(shop.at("company_code")));
        p->edt_shop_name1->setText(q(shop.at("company_name")));
    }

    // Returns only when the start, a settling it began and the write that follows are all over, so
    // the caller can compare outcome, panel and file at once.
    static void startKeeping(DeskRun &desk)
    {
        const auto started = launch(desk.keeper.restoreAfterSignIn());
        ASSERT_TRUE(finish(started, 10000));
        ASSERT_FALSE(started->failed) << started->error.toStdString();
        EXPECT_EQ(desk.keeper.question(), nullptr) << "a kept attempt alone asks nothing";
        // The settling, when there is one, began inside the start.
        ASSERT_EVENTUALLY(!desk.entry.isSaving(), 30000);
        waitWritten(desk.keeper);
    }

    static void waitWritten(const DraftKeeper &keeper)
    {
        QFuture<bool> write = keeper.lastWrite();
        ASSERT_TRUE(QTest::qWaitFor([&] { return write.isFinished(); }, 10000));
    }

    // The end of the button's task says only that it ran through; the result is read from
    // lastOutcome(). The checks are not fatal ones, because GoogleTest allows those only in
    // functions that return void.
    static Outcome press(DeskRun &desk)
    {
        const auto outcome = launch(desk.entry.btn_save1Click());
        EXPECT_TRUE(finish(outcome, 30000)) << "the registration did not end";
        EXPECT_FALSE(outcome->failed) << outcome->error.toStdString();
        return desk.entry.lastOutcome();
    }

    // Counts every registration that reached the relay, also those it then lost. The list covers
    // the whole test, so a case compares with the number it noted at its start.
    int addsSent() const
    {
        int adds = 0;
        for (const FaultRelay::Seen &seen : path.seen())
            adds += seen.request.field(QStringLiteral("key1")) == u"ordermasteradd" ? 1 : 0;
        return adds;
    }

    // Loads the file on each call, so it shows what a desk started at that moment would find.
    KeptDrafts kept() const { return DraftFile::load(DraftFile::filePath(), kPassword).drafts; }

    QTemporaryDir m_dir;
    FaultRelay path;
    Row shop;
    QStringList reported;
    ErrorReport::Sink m_previousSink;
};

enum class Before {
    Unknown,  // the desk learned nothing of its order, and ended
    OnItsWay, // the desk ended while its order was on its way; the service then stored it
};

// Every case ends the same way, with one stored order, no kept file and nothing held in the relay.
// Between them the cases differ in which part of the exchange was lost, whether the service
// answers at the restart, and whether the attempt's time is over by then.
TEST_F(KeptAttemptTest, AnUncertainRegistrationIsSettledAfterARestartAndRegisteredOnce)
{
    const struct
    {
        const char *name;
        FaultRelay::Fault add; // on the first "ordermasteradd"
        bool firstLookLost;    // the desk's own look for it afterwards gets no answer either
        Before before;
        bool serviceDownAtRestart;
        bool timeOverAtRestart;
        Outcome atRestart;
        bool registeredAtRestart;
    } cases[] = {
        {"reply lost, then a restart", FaultRelay::Fault::LoseReply, true, Before::Unknown, false, false,
         Outcome::Registered, true},
        {"request lost, then a restart after the time is over", FaultRelay::Fault::LoseRequest, false,
         Before::Unknown, false, true, Outcome::NotSent, false},
        {"request lost, then a restart before the time is over", FaultRelay::Fault::LoseRequest, false,
         Before::Unknown, false, false, Outcome::Unknown, false},
        {"reply lost, the service down at the restart", FaultRelay::Fault::LoseReply, true, Before::Unknown,
         true, true, Outcome::Unknown, false},
        {"the desk gone while its order was on its way", FaultRelay::Fault::Hold, false, Before::OnItsWay,
         false, false, Outcome::Registered, true},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++index;
        // The index is padded to four digits, so case 1 uses 010-6100-0001. A number of its own
        // for each case lets ordersFor() count that case's orders alone.
        const QString telephone = QStringLiteral("010-6100-%1").arg(index, 4, 10, QChar(u'0'));
        const int addsBefore = addsSent();
        path.clearRules();
        path.addRule(FaultRelay::command(QStringLiteral("ordermasteradd")), c.add);
        if (c.firstLookLost)
            path.addRule(FaultRelay::command(QStringLiteral("ordermasterlist")),
                         FaultRelay::Fault::LoseRequest);

        // The first run: the order goes and its outcome stays unknown, or the run ends on the way.
        auto first = std::make_unique<DeskRun>(caseMoment(index));
        startKeeping(*first);
        fillPanel(first->panel, telephone);
        first->panel->rdo_time_60->click();
        // Taken before the press, since the press itself moves the picker.
        const PanelDraft typed = PanelDraft::read(first->panel.controls());
        QDateTime surelyOver;
        if (c.before == Before::Unknown) {
            ASSERT_EQ(press(*first), Outcome::Unknown);
            ASSERT_TRUE(first->entry.hasPendingAttempt());
            // Copied out while the run is alive; the restart needs this moment after the run has
            // been destroyed.
            surelyOver = first->entry.pendingSurelyOverAt();
            waitWritten(first->keeper);
        } else {
            const auto pressed = launch(first->entry.btn_save1Click());
            // The relay is holding the request, so the press cannot end yet. Waiting for the hold,
            // and not for the press, makes sure the order has left the desk.
            ASSERT_EVENTUALLY(path.held() == 1, 10000);
            // Written before it left.
            ASSERT_TRUE(kept().attempt);
            surelyOver = kept().attempt->surelyOverAt();
            // The desk must be gone before the release: it can then never hear the reply, although
            // the service stores the order. Released first, the reply could still reach it and
            // settle the attempt.
            first.reset();
            path.release();
            ASSERT_EVENTUALLY(ordersFor(server().dataDir(), telephone) == 1, 10000);
        }
        const KeptDrafts left = kept();
        ASSERT_TRUE(left.attempt) << "the unknown attempt is kept beyond the run";
        // Position 15 of the kept parameters carries the customer's telephone, which ties the
        // attempt to this case's order.
        EXPECT_EQ(left.attempt->params.at(15), telephone);
        ASSERT_TRUE(left.panel);
        // The panel as typed, the picker at the moment the press gave it, every choice enabled as before.
        PanelDraft pressed = typed;
        // Takes the picker from the kept panel so that the comparison covers every field except
        // this one.
        pressed.picker = left.panel->picker;
        EXPECT_EQ(*left.panel, pressed);
        // Ends the run in the cases that learned nothing. Where the desk was already ended above,
        // this does nothing.
        first.reset();

        // The next run, with the service down or up, before or after the attempt's time is over.
        path.clearRules();
        if (c.serviceDownAtRestart)
            path.addRule(FaultRelay::command(QStringLiteral("ordermasterlist")),
                         FaultRelay::Fault::LoseRequest);
        // Either the exact moment at which the attempt is surely over, or two seconds after the
        // first run began, when a missing order may still arrive.
        DeskRun next(c.timeOverAtRestart ? surelyOver : caseMoment(index).addSecs(2));
        startKeeping(next);
        EXPECT_EQ(next.entry.lastOutcome(), c.atRestart) << next.statusLines.join(u'\n').toStdString();
        EXPECT_EQ(next.entry.hasPendingAttempt(), c.atRestart == Outcome::Unknown);
        // The file has to agree with the entry: the attempt stays exactly as long as its outcome
        // is unknown.
        EXPECT_EQ(bool(kept().attempt), c.atRestart == Outcome::Unknown);
        if (c.registeredAtRestart) {
            EXPECT_TRUE(next.now().isEmpty()) << "the panel of the order registered is emptied";
            // The order was stored while no desk knew of it, so its notice is sent by the run that
            // finds it, and once only.
            ASSERT_EVENTUALLY(next.noticesSent().size() == 1, 10000);
            EXPECT_TRUE(next.noticesSent().first().contains(left.attempt->key.N));
        } else {
            EXPECT_EQ(next.now(), *left.panel) << "the panel comes back as it was";
            // With the reply lost the order is already stored, though the desk does not know it,
            // so the count is 1. With the request lost it never arrived, so the count is 0.
            EXPECT_EQ(ordersFor(server().dataDir(), telephone),
                      c.add == FaultRelay::Fault::LoseReply ? 1 : 0);
            if (c.atRestart == Outcome::Unknown) {
                EXPECT_FALSE(next.statusLines.isEmpty());
            }
            // The service back and the time over, "배달입력" ends it once, whichever way it went.
            path.clearRules();
            next.clock.set(surelyOver.addSecs(1));
            // The same press has to end well in two ways. Where the order is already stored, it
            // must be recognised and not stored again; where it never arrived, it must be
            // registered now.
            EXPECT_EQ(press(next), Outcome::Registered) << next.statusLines.join(u'\n').toStdString();
            EXPECT_TRUE(next.now().isEmpty());
        }
        EXPECT_EQ(ordersFor(server().dataDir(), telephone), 1) << "never two orders";
        // One registration from the first run and at most one more after the restart.
        EXPECT_LE(addsSent() - addsBefore, 2);
        waitWritten(next.keeper);
        EXPECT_FALSE(QFile::exists(DraftFile::filePath())) << "nothing is left to keep";
        EXPECT_EQ(path.held(), 0);
    }
    // Checked once for all cases: none of these losses may end in an error report, since each is a
    // situation the desk handles itself.
    EXPECT_TRUE(reported.isEmpty()) << reported.join(u'\n').toStdString();
}

} // namespace
