#include "common/OrderLabels.h"
#include "common/func.h"

#include <gtest/gtest.h>

// The hidden labels' texts are the design's: the types write exactly those texts and read them back as
// the token reader did, trimmed, with missing fields empty.
TEST(OrderLabels, PlaceWritesLatLngXYAndReadsThemBack)
{
    const PlaceLabel place{QStringLiteral("37.5012"), QStringLiteral("127.0396"), QStringLiteral("314300.5"),
                           QStringLiteral("544500.25")};
    EXPECT_EQ(place.labelText(), QStringLiteral("37.5012|127.0396|314300.5|544500.25"));
    EXPECT_EQ(PlaceLabel::fromLabel(place.labelText()), place);

    struct Case
    {
        QString text;
        PlaceLabel expected;
    };
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral(" 37.5 | 127.0 "), {QStringLiteral("37.5"), QStringLiteral("127.0"), {}, {}}},
        {QStringLiteral("0|0|0|0|extra"),
         {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(PlaceLabel::fromLabel(c.text), c.expected);
    }
}

TEST(OrderLabels, SplitsKeepEveryFieldInItsPlace)
{
    // Writers pass the fields through StripSeparators: an empty one becomes a blank and a "|" inside a
    // field goes, so the fields after it keep their places.
    const AddressSplit area{StripSeparators(QString()), StripSeparators(QStringLiteral("7|37"))};
    EXPECT_EQ(area.labelText(), QStringLiteral(" |737"));
    EXPECT_EQ(AddressSplit::fromLabel(area.labelText()), (AddressSplit{QString(), QStringLiteral("737")}));

    const AddressSplit road{QStringLiteral("테헤란로"), QStringLiteral("152")};
    EXPECT_EQ(road.labelText(), QStringLiteral("테헤란로|152"));
    EXPECT_EQ(AddressSplit::fromLabel(road.labelText()), road);

    const ShopAddressSplit shop{StripSeparators(QStringLiteral("서울특별시")), StripSeparators(QString()),
                                StripSeparators(QStringLiteral("1층"))};
    EXPECT_EQ(shop.labelText(), QStringLiteral("서울특별시| |1층"));
    EXPECT_EQ(ShopAddressSplit::fromLabel(shop.labelText()),
              (ShopAddressSplit{QStringLiteral("서울특별시"), QString(), QStringLiteral("1층")}));

    const VanInfo van{QStringLiteral("한국정보통신"), QStringLiteral("KICC0101")};
    EXPECT_EQ(van.labelText(), QStringLiteral("한국정보통신|KICC0101"));
    EXPECT_EQ(VanInfo::fromLabel(van.labelText()), van);
    EXPECT_EQ(VanInfo::fromLabel(QStringLiteral("|")), VanInfo{});
}
