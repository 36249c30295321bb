// The kept-orders file: every value of the panel through the file and back, a write killed half-way,
// the files that cannot be read, and no telephone or address in the clear.

#include "app/DraftFile.h"
#include "DraftTestSupport.h"
#include "platform/AppPaths.h"
#include "session/Codec.h"
#include "support/QStringPrinter.h"

#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace entrytest;
using namespace drafttest;

namespace {

// Each test writes the encrypted file into a fresh temporary folder, reads it back and compares
// both the state that load() reports and the drafts that come with it. The panel tests start from
// real controls, so a value travels from widget to PanelDraft to file and back to a second set of
// widgets. Others start from drafts built by hand, from bytes damaged on purpose, or from a
// separate process that dies during its save. Saving and loading must use the same password; the
// failure cases change one thing at a time and expect the matching state.
const QString kPassword = QStringLiteral("test-codec");

// A panel with its entry, as the main window has them: the entry makes the choices' groups.
struct PanelWithEntry
{
    // Members are built in the order they are declared, and the entry takes its controls from the
    // panel, so the panel must stay first. It is then also the last to be destroyed.
    Panel panel;
    OrderEntry entry{panel.controls(), nullptr, nullptr, nullptr, nullptr};
};

class DraftFileTest : public ::testing::Test
{
protected:
    // A fatal assertion here keeps the test body from running, so no test works on a folder that
    // could not be made.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppPaths::setProgramDirForTesting(m_dir.path());
    }
    // The program folder is a static setting that outlives the fixture, so it is set again before
    // m_dir removes the folder it pointed to.
    void TearDown() override { AppPaths::setProgramDirForTesting(QString()); }

    QString path() const { return DraftFile::filePath(); }

    // The folder and its content go when this is destroyed. GoogleTest builds a new fixture for
    // each test, so no kept file passes from one test to the next.
    QTemporaryDir m_dir;
};

struct PanelCase
{
    const char *name;
    // Runs after ClearOrderInput(), so a case only sets what differs from an emptied panel. The
    // panel is const, but its arrow operator still gives controls that can be changed.
    std::function<void(const Panel &)> fill;
};

// Each case is compared at three levels: the drafts that come out of the file, the controls of a
// second panel after apply(), and the parameters both entries would send. A field that read() and
// apply() both forgot would pass the first level and show up in the later ones.
TEST_F(DraftFileTest, EveryValueOfThePanelComesBackThroughTheFile)
{
    const std::vector<PanelCase> cases = {
        {"only a telephone, every other field empty",
         [](const Panel &p) {
             p->edt_end_tel1->setText(QStringLiteral("010-1234-5678"));
             // Cleared by hand so that the case does not depend on what ClearOrderInput() leaves
             // in these two fields.
             p->edt_delivery_distance1->clear();
             p->edt_amount1->clear();
         }},
        {"a whole order for in an hour",
         [](const Panel &p) {
             fillPanel(p, QStringLiteral("010-2222-3333"));
         }},
        {"a reservation with its own moment and the picker as the agent set it",
         [](const Panel &p) {
             fillPanel(p, QStringLiteral("02-555-0000"));
             p->rdo_time_other1->click();
             // Set after the click, so nothing the click does to the picker can replace it. The 15
             // seconds would be lost if the file kept the moment in whole minutes.
             p->dtp_time_other1->setDateTime(QDateTime(QDate(2027, 3, 1), QTime(18, 30, 15)));
         }},
        {"card payment",
         [](const Panel &p) {
             fillPanel(p, QStringLiteral("010-4444-5555"));
             p->rdo_payment1_card->click();
             p->rdo_time_120->click();
         }},
        {"paid in advance at a shop without a card network",
         [](const Panel &p) {
             fillPanel(p, QStringLiteral("010-4444-6666"));
             p->rdo_payment1_advance->click();
             // Whether the card choice can be pressed is part of what is kept, so it is switched
             // off by hand here and compared on the second panel below.
             p->rdo_payment1_card->setEnabled(false);
             p->lbl_shop_vaninfo1->setText(QStringLiteral(" | "));
             p->rdo_time_90->click();
         }},
        {"a road-name address with an empty road name, and no time chosen",
         [](const Panel &p) {
             fillPanel(p, QStringLiteral("010-7777-8888"));
             p->lbl_end_road1_split->setText(QStringLiteral(" |12"));
             p->lbl_end_xy_latlng1->clear();
             QButtonGroup *group = p->rdo_time_60->group();
             // An exclusive group does not let its checked button be unchecked, so the rule is
             // lifted for one call. It has to be put back, or several times could then be checked
             // together.
             group->setExclusive(false);
             p->rdo_time_60->setChecked(false);
             group->setExclusive(true);
         }},
        {"texts with separators, quotes and a newline a paste left",
         [](const Panel &p) {
             fillPanel(p, QStringLiteral("010-9999-0000"));
             // The bar also separates the parts inside the split labels, so free text containing
             // one shows whether the file format keeps values apart by itself.
             p->edt_memo1->setText(QStringLiteral("\"벨\" | 누르지 \\ 마세요 \u00a0끝"));
             p->lbl_businessno1->setText(QStringLiteral("214-81-10231\n"));
         }},
    };
    const Codec codec(kPassword);
    for (const PanelCase &c : cases) {
        SCOPED_TRACE(c.name);
        PanelWithEntry from;
        from.entry.ClearOrderInput();
        c.fill(from.panel);
        const PanelDraft taken = PanelDraft::read(from.panel.controls());
        // Two empty drafts would compare equal as well, so a case whose fill did nothing must fail
        // here instead of passing for no reason.
        ASSERT_FALSE(taken.isEmpty());

        KeptDrafts kept;
        kept.panel = taken;
        // The same draft also goes in as a held order, which covers the second part of the file.
        // The 250 milliseconds are lost if a moment is stored in whole seconds.
        kept.held.push_back({taken, QDateTime(QDate(2027, 1, 4), QTime(9, 15, 30, 250))});
        ASSERT_TRUE(DraftFile::save(path(), kept, kPassword));
        const DraftFile::Loaded loaded = DraftFile::load(path(), kPassword);
        ASSERT_EQ(loaded.state, DraftFile::State::Kept);
        EXPECT_EQ(loaded.drafts, kept);

        // Put back on a fresh panel, every control shows what the first one showed.
        PanelWithEntry to;
        to.entry.ClearOrderInput();
        loaded.drafts.panel->apply(to.panel.controls());
        EXPECT_EQ(PanelDraft::read(to.panel.controls()), taken);
        const auto &a = from.panel;
        const auto &b = to.panel;
        // Looks at the controls directly, because the draft comparison above only sees the fields
        // that read() collects.
        EXPECT_EQ(b->edt_end_tel1->text(), a->edt_end_tel1->text());
        EXPECT_EQ(b->lbl_end_xy_latlng1->text(), a->lbl_end_xy_latlng1->text());
        EXPECT_EQ(b->lbl_end_road1_split->text(), a->lbl_end_road1_split->text());
        EXPECT_EQ(b->lbl_shop_vaninfo1->text(), a->lbl_shop_vaninfo1->text());
        EXPECT_EQ(b->dtp_time_other1->dateTime(), a->dtp_time_other1->dateTime());
        EXPECT_EQ(b->rdo_payment1_card->isEnabled(), a->rdo_payment1_card->isEnabled());
        // A pointer to member picks the same button out of both panels, so one loop compares the
        // pairs, and the object name tells which one differed.
        for (QRadioButton *OrderEntry::Controls::*option :
             {&OrderEntry::Controls::rdo_time_60, &OrderEntry::Controls::rdo_time_90,
              &OrderEntry::Controls::rdo_time_120, &OrderEntry::Controls::rdo_time_other1,
              &OrderEntry::Controls::rdo_payment1_cash, &OrderEntry::Controls::rdo_payment1_card,
              &OrderEntry::Controls::rdo_payment1_advance})
            EXPECT_EQ((b.controls().*option)->isChecked(), (a.controls().*option)->isChecked())
                << (a.controls().*option)->objectName().toStdString();
        // What the panel sends is the same order.
        EXPECT_EQ(to.entry.orderParams(QStringLiteral("270104091530"), QString(), QStringLiteral("x")),
                  from.entry.orderParams(QStringLiteral("270104091530"), QString(), QStringLiteral("x")));
    }
}

// Emptiness is judged by PanelDraft::isEmpty(), not by every control being blank. The second half
// shows what the caller must pass to get rid of the file.
TEST_F(DraftFileTest, AnEmptiedPanelCountsAsNothingAndNothingKeptLeavesNoFile)
{
    PanelWithEntry p;
    fillPanel(p.panel, QStringLiteral("010-1111-2222"));
    p.panel->rdo_payment1_card->click();
    p.entry.ClearOrderInput();
    // The payment choice and the business number stay through the emptying, and are not an order.
    EXPECT_TRUE(PanelDraft::read(p.panel.controls()).isEmpty());

    KeptDrafts kept;
    kept.panel = PanelDraft::read(p.panel.controls());
    ASSERT_TRUE(DraftFile::save(path(), kept, kPassword));
    // An optional that holds an empty panel is not the same as no panel: this save still writes a
    // file. Only the default KeptDrafts in the next save, with neither panel nor held orders,
    // removes it.
    ASSERT_TRUE(QFile::exists(path()));
    ASSERT_TRUE(DraftFile::save(path(), KeptDrafts{}, kPassword));
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_EQ(DraftFile::load(path(), kPassword).state, DraftFile::State::Nothing);
}

// A known file is saved first and a child process then saves different drafts over it. The child
// kills itself in the callback it passes to save(), so what load() finds afterwards shows whether
// the old file was touched before the replacement.
TEST_F(DraftFileTest, AWriteKilledHalfWayLeavesThePreviousFileWhole)
{
    KeptDrafts before;
    PanelDraft panel;
    panel.edt_end_tel1 = QStringLiteral("010-1212-3434");
    panel.edt_memo1 = QStringLiteral("앞의 주문");
    before.panel = panel;
    ASSERT_TRUE(DraftFile::save(path(), before, kPassword));

    QProcess writer;
    // The writer expects exactly file, password and telephone in this order, and exits with 2 on
    // any other number of arguments.
    writer.start(QStringLiteral(DRAFT_CRASH_WRITER_PATH),
                 {path(), kPassword, QStringLiteral("010-5656-7878")});
    ASSERT_TRUE(writer.waitForFinished(30000));
    // A normal exit means the kill never happened: 1 when save() returned, 2 for wrong arguments.
    // The checks below would then say nothing about an interrupted write.
    ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << "the writer was not killed in its write";

    const DraftFile::Loaded loaded = DraftFile::load(path(), kPassword);
    ASSERT_EQ(loaded.state, DraftFile::State::Kept);
    EXPECT_EQ(loaded.drafts, before);
    // What the killed write left under its temporary name is never taken for the file.
    EXPECT_EQ(QDir(m_dir.path()).entryList({DraftFile::fileName()}, QDir::Files).size(), 1);
}

struct BadFile
{
    const char *name;
    // Gets the bytes of a well-formed file and returns what goes on the disk, so that a case can
    // damage one thing and keep the rest.
    std::function<QByteArray(const QByteArray &good)> bytes;
    DraftFile::State state;
    // Cases that leave this out load with the password the file was encoded with, so the verdict
    // then comes from the bytes alone.
    QString password = kPassword;
};

// The bytes are written straight to the path, since save() would only produce good files. The
// expected states follow how far reading gets: a first line that is not understood is Broken, a
// higher version is Newer, and a good first line over text that does not open is DoesNotDecrypt.
TEST_F(DraftFileTest, AFileThatCannotBeReadGivesNothingAndOneLine)
{
    const std::vector<BadFile> cases = {
        {"cut off in its cipher text", [](const QByteArray &good) { return good.left(good.size() - 5); },
         DraftFile::State::DoesNotDecrypt},
        {"cut off in its first line", [](const QByteArray &good) { return good.left(10); },
         DraftFile::State::Broken},
        {"not ours", [](const QByteArray &) { return QByteArrayLiteral("[USER]\nID=abc\n"); },
         DraftFile::State::Broken},
        {"empty", [](const QByteArray &) { return QByteArray(); }, DraftFile::State::Broken},
        {"a flipped byte",
         [](const QByteArray &good) {
             QByteArray bad = good;
             // XOR with a value other than zero always changes the byte; 0x41 becomes 0x1b, for
             // example. Twenty bytes from the end is in the cipher text, so the first line stays
             // readable.
             bad[bad.size() - 20] = char(bad[bad.size() - 20] ^ 0x5a);
             return bad;
         },
         DraftFile::State::DoesNotDecrypt},
        {"another password", [](const QByteArray &good) { return good; }, DraftFile::State::DoesNotDecrypt,
         QStringLiteral("other-codec")},
        {"no password at all", [](const QByteArray &good) { return good; }, DraftFile::State::DoesNotDecrypt,
         QString()},
        {"from a newer version",
         [](const QByteArray &good) {
             QByteArray newer = good;
             // Only the version digit changes and the cipher text stays as it was, so the version
             // alone must decide. If the first line were ever written differently, nothing would
             // be replaced and the case would fail by loading as Kept.
             newer.replace("drafts 1\n", "drafts 2\n");
             return newer;
         },
         DraftFile::State::Newer},
        {"a version that is no number",
         [](const QByteArray &good) {
             QByteArray bad = good;
             bad.replace("drafts 1\n", "drafts x\n");
             return bad;
         },
         DraftFile::State::Broken},
    };
    KeptDrafts kept;
    PanelDraft panel;
    panel.edt_end_tel1 = QStringLiteral("010-3333-4444");
    kept.panel = panel;
    const std::optional<QByteArray> good = DraftFile::encode(kept, Codec(kPassword));
    ASSERT_TRUE(good);
    for (const BadFile &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes(*good));
        // Closing flushes the buffered bytes, which load() would otherwise not find in the file.
        file.close();
        // The log keeps growing over the cases, so each one counts from here and expects exactly
        // one line more.
        const int linesBefore = int(supportLines().size());
        const DraftFile::Loaded loaded = DraftFile::load(path(), c.password);
        EXPECT_EQ(loaded.state, c.state);
        EXPECT_TRUE(loaded.drafts.isEmpty());
        EXPECT_EQ(supportLines().size(), linesBefore + 1);
    }
}

// Searches the raw bytes of a saved file, then loads the same file, so that a save which simply
// dropped the values could not pass.
TEST_F(DraftFileTest, NoTelephoneNumberOrAddressIsInTheClearOnTheDisk)
{
    PanelWithEntry p;
    fillPanel(p.panel, QStringLiteral("010-2345-6789"));
    KeptDrafts kept;
    kept.panel = PanelDraft::read(p.panel.controls());
    PanelDraft other = *kept.panel;
    // The held order carries a number without hyphens, so both ways of writing one and both parts
    // of the file are searched.
    other.edt_end_tel1 = QStringLiteral("01098765432");
    kept.held.push_back({other, QDateTime::currentDateTime()});
    ASSERT_TRUE(DraftFile::save(path(), kept, kPassword));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Parts of the numbers are searched too, since a number stored in pieces or without its
    // hyphens would not match as a whole.
    for (const char *clear : {"010-2345-6789", "2345", "6789", "01098765432", "98765432", "825"})
        EXPECT_FALSE(bytes.contains(clear)) << clear;
    for (const QString &clear : {QStringLiteral("역삼동"), QStringLiteral("강남대로"),
                                 QStringLiteral("3층 301호"), QStringLiteral("문 앞에")}) {
        EXPECT_FALSE(bytes.contains(clear.toUtf8())) << clear.toStdString();
        // Base64 would hide the text from the plain search without encrypting it, so that form is
        // looked for as well.
        EXPECT_FALSE(bytes.contains(clear.toUtf8().toBase64())) << clear.toStdString();
    }
    // And it is there, for the desk with the password.
    EXPECT_EQ(DraftFile::load(path(), kPassword).drafts, kept);
}

} // namespace
