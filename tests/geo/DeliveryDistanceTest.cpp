#include "geo/DeliveryDistance.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

// The customer's and the shop's coordinate labels, "lat|lng|X|Y", and the distance text they give, or
// none where the distance field keeps what it shows.
struct DistanceCase
{
    const char *name;
    QString end;
    QString shop;
    std::optional<QString> distance;
};

void PrintTo(const DistanceCase &c, std::ostream *os)
{
    *os << c.name << ": end " << c.end.left(60).toStdString() << ", shop " << c.shop.left(60).toStdString();
}

const QString kEnd = QStringLiteral("37.5012|127.0396|314300.5|544500.25");
// 300 m east and 400 m north of kEnd.
const QString kShop = QStringLiteral("37.5048|127.0430|314600.5|544900.25");

const DistanceCase kDistanceCases[] = {
    {"ThreeHundredByFourHundred", kEnd, kShop, QStringLiteral("500")},
    {"FifteenSignificantDigits", kEnd, QStringLiteral("37.5012|127.0396|314301.5|544501.25"),
     QStringLiteral("1.4142135623731")},
    {"CustomerXAtZero", QStringLiteral("37.5012|127.0396|0|544500.25"), kShop, std::nullopt},
    {"CustomerYAtZero", QStringLiteral("37.5012|127.0396|314300.5|0"), kShop, std::nullopt},
    {"ShopXAtZero", kEnd, QStringLiteral("37.5048|127.0430|0|544900.25"), std::nullopt},
    {"ShopYAtZero", kEnd, QStringLiteral("37.5048|127.0430|314600.5|0"), std::nullopt},
    {"ShopXNegative", kEnd, QStringLiteral("37.5048|127.0430|-314600.5|544900.25"), std::nullopt},
    {"NoShopChosen", kEnd, QString(), std::nullopt},
    {"NoPositionsAtAll", QStringLiteral("0|0|0|0"), QStringLiteral("0|0|0|0"), std::nullopt},
    {"CustomerXTooLongForANumber", QStringLiteral("37.5012|127.0396|1%1|544500.25").arg(QString(400, u'0')),
     kShop, std::nullopt},
    // Read as 300.00000 and 400: without the cut the distance would be 499.99999...
    {"DecimalsPastTheFifthAreCut", QStringLiteral("37.5012|127.0396|300.000009|400"),
     QStringLiteral("37.5048|127.0430|600|800"), QStringLiteral("500")},
};

class DeliveryDistanceTable : public ::testing::TestWithParam<DistanceCase>
{
};

TEST_P(DeliveryDistanceTable, GivesTheDistanceOnlyWhenBothPositionsAreKnown)
{
    const DistanceCase &c = GetParam();
    EXPECT_EQ(deliveryDistanceText(c.end, c.shop), c.distance);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeliveryDistanceTable, ::testing::ValuesIn(kDistanceCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
