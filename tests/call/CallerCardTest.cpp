// The caller card's look: the number stands out whatever unit its font is set in, a past order's short
// values show whole, and the offer to take the number never crowds the ring time.
#include "call/CallerCard.h"

#include "Eventually.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

// Kept outside the test because a Qt message handler is a plain function and can't capture a
// local; each case empties it first.
QStringList s_warnings;

void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // The handler stands in for the previous one and passes nothing on, so whatever fails this
    // condition is dropped without being printed.
    if (type == QtWarningMsg && !message.startsWith(u"This plugin does not support"))
        s_warnings << message;
}

TEST(CallerCardLook, TheNumberIsEnlargedInTheUnitItsFontIsSetIn)
{
    const struct
    {
        const char *name;
        bool pixels;
    } cases[] = {{"a font set in pixels", true}, {"a font set in points", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        QFont font = window.font();
        // A QFont holds its size in one unit and reports -1 for the other. Scaling the unit that
        // isn't set would hand Qt a negative size, which it answers with a warning and no
        // enlargement.
        if (c.pixels)
            font.setPixelSize(16);
        else
            font.setPointSizeF(12);
        window.setFont(font);
        s_warnings.clear();
        // The handler is process-wide, so it is in place just while the card is built and is put
        // back before the first check can fail.
        const QtMessageHandler previous = qInstallMessageHandler(&keepWarnings);
        auto *card = new CallerCard(&window);
        qInstallMessageHandler(previous);
        EXPECT_TRUE(s_warnings.isEmpty()) << s_warnings.join(u'\n').toStdString();
        const QLabel *number = card->findChild<QLabel *>(QStringLiteral("lbl_caller_number1"));
        ASSERT_NE(number, nullptr);
        EXPECT_TRUE(number->font().bold());
        // QFontInfo gives pixels for either unit, so one check serves both cases: a 16 pixel base
        // must give 20.
        const int base = QFontInfo(font).pixelSize();
        EXPECT_EQ(QFontInfo(number->font()).pixelSize(), qRound(base * 1.25)) << base;
    }
}

TEST(CallerCardLook, APastOrdersShortValuesShowWholeAndTheOfferHasItsOwnRoom)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *card = new CallerCard(&window);
    layout->addWidget(card);
    window.resize(440, 400);
    // Visibility and the laid-out geometry checked below need a shown window.
    window.show();
    card->setCaller(QStringLiteral("010-1234-5678"), QStringLiteral("수신 14:02:11"));
    card->setOffer(true);

    StringGrid *past = card->past();
    // The count includes the heading row 0, so 3 leaves rows 1 and 2 for the two orders.
    past->setRowCount(3);
    const QString shops[] = {QStringLiteral("펠로라 천안신부점"), QStringLiteral("펠로라 청주성안길점")};
    for (int row = 1; row <= 2; ++row) {
        past->setCell(CallerCard::PastRegdate, row, QStringLiteral("12-30 21:55"));
        past->setCell(CallerCard::PastShop, row, shops[row - 1]);
        past->setCell(CallerCard::PastAddress, row,
                      QStringLiteral("충남 천안시 동남구 신부동 2014-3 101동 1203호 상가 1층 안쪽"));
        past->setCell(CallerCard::PastAmount, row, QStringLiteral("123500"));
        past->setCell(CallerCard::PastKind, row, QStringLiteral("배달완료"));
    }
    // A cell shows a tooltip exactly when its text is cut.
    const auto cut = [past](int col, int row) {
        // The model has no heading row: grid row 2 is model row 1.
        return past->model()->index(row - 1, col).data(Qt::ToolTipRole).isValid();
    };
    // Waits on the longer shop name, since column widths may settle only once events run; the
    // remaining cells are then checked without waiting.
    EXPECT_EVENTUALLY(!cut(CallerCard::PastShop, 2), 5000);
    for (int row = 1; row <= 2; ++row) {
        for (int col :
             {CallerCard::PastRegdate, CallerCard::PastShop, CallerCard::PastAmount, CallerCard::PastKind})
            EXPECT_FALSE(cut(col, row)) << col << " " << row;
    }
    // The address takes what room is left, and the whole of it is in its tooltip.
    EXPECT_GT(past->colWidth(CallerCard::PastAddress), 40);
    EXPECT_TRUE(cut(CallerCard::PastAddress, 1));
    const int shown = past->colWidth(CallerCard::PastRegdate) + past->colWidth(CallerCard::PastShop) +
                      past->colWidth(CallerCard::PastAddress) + past->colWidth(CallerCard::PastAmount) +
                      past->colWidth(CallerCard::PastKind);
    // The five columns together must fit the visible width, so none is pushed out of sight.
    EXPECT_LE(shown, past->viewport()->width());

    const QLabel *when = card->findChild<QLabel *>(QStringLiteral("lbl_caller_time1"));
    const QLabel *offer = card->findChild<QLabel *>(QStringLiteral("lbl_caller_offer1"));
    ASSERT_NE(when, nullptr);
    ASSERT_NE(offer, nullptr);
    ASSERT_TRUE(offer->isVisible());
    EXPECT_FALSE(offer->geometry().intersects(when->geometry()));
    // QRect's bottom() is top + height - 1, so a time label at 0 and 20 high ends at 19. Not
    // intersecting alone would also allow the offer beside the time; this puts it below.
    EXPECT_GE(offer->geometry().top(), when->geometry().bottom());
    // Both show their whole text.
    EXPECT_GE(when->width(), when->sizeHint().width());
    EXPECT_GE(offer->width(), offer->sizeHint().width());
    window.close();
}

} // namespace
