// The devserver's address set and its search, used in-process: the set is the one the devserver itself
// shares beside the program.
#include "AddressBook.h"
#include "SeedData.h"
#include "Sqlite.h"

#include "common/func.h"
#include "geo/RoadAddress.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <memory>
#include <set>

namespace {

// One AddressBook is opened for the suite and shared by its tests, because getting the set ready
// can take long. The tests look at the set from two sides: some read the SQLite file through a
// connection of their own and check what it holds, the others go through s_book and check how
// search and locate answer. The wait for the set happens once, in SetUpTestSuite, and SetUp turns
// its result into a fatal failure before a test body runs.
class AddressSet : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // absolutePath drops the file name, so a program at /b/desk_devserver gives the folder /b
        // and the set is looked for in that folder.
        const QString dir = QFileInfo(QStringLiteral(DESK_DEVSERVER_PATH)).absolutePath();
        s_path = QDir(dir).absoluteFilePath(QStringLiteral("desk_devserver_addresses.sqlite3")).toStdString();
        s_book = new devserver::AddressBook(s_path);
        // The result is stored, not asserted here; SetUp asserts it, so a set that is not ready
        // stops a test before its queries fail on missing rows.
        s_ready = s_book->waitReady(600000);
    }
    static void TearDownTestSuite()
    {
        delete s_book;
        s_book = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_ready); }

    static inline std::string s_path;
    static inline devserver::AddressBook *s_book = nullptr;
    static inline bool s_ready = false;
};

// Flat-earth distance, good enough over a few kilometres: 111000 metres to a degree, with
// longitude shrunk by the cosine of the first latitude. At latitude 37.5, 0.01 degrees north is
// 1110 m and 0.01 degrees east about 881 m.
double metres(double lat1, double lng1, double lat2, double lng2)
{
    const double dy = (lat1 - lat2) * 111000.0;
    const double dx = (lng1 - lng2) * 111000.0 * std::cos(lat1 * 3.14159265 / 180.0);
    return std::sqrt(dx * dx + dy * dy);
}

TEST_F(AddressSet, CoversTheProvincesInEveryForm)
{
    devserver::SqliteConnection db(s_path);
    // The columns are read below by position, so this list and the indexes must change together: 5
    // is si_nm, 6 sgg_nm, 7 li_nm, 8 mt_yn, 9 buld_slno and 10 bd_nm.
    devserver::SqliteStatement all(
        db, "SELECT road_addr, road_part1, road_part2, jibun_addr, zip_no, si_nm, sgg_nm, li_nm, "
            "mt_yn, buld_slno, bd_nm FROM address");
    int count = 0, sejong = 0, cityDistricts = 0, villages = 0, mountains = 0, subNumbers = 0, buildings = 0;
    std::set<std::string> provinces;
    int unreadable = 0;
    while (all.step()) {
        ++count;
        JusoElements e;
        e.roadAddr = QString::fromStdString(all.text(0));
        e.roadAddrPart1 = QString::fromStdString(all.text(1));
        e.roadAddrPart2 = QString::fromStdString(all.text(2));
        e.jibunAddr = QString::fromStdString(all.text(3));
        e.zipNo = QString::fromStdString(all.text(4));
        provinces.insert(all.text(5));
        const std::string district = all.text(6);
        // A comparison adds 0 or 1, so each counter grows by one for a row that has the feature.
        // Sejong counts only where the district is empty.
        sejong += all.text(5) == "세종특별자치시" && district.empty();
        // A blank inside the district name marks a city with districts of its own, a name of two
        // words.
        cityDistricts += district.find(' ') != std::string::npos;
        villages += !all.text(7).empty();
        mountains += all.integer(8) != 0;
        subNumbers += all.integer(9) != 0;
        // A building name counts only if the second part of the road address carries it too.
        buildings += !all.text(10).empty() && e.roadAddrPart2.contains(QString::fromStdString(all.text(10)));
        EXPECT_EQ(e.zipNo.size(), 5);
        // The desk reads every address of the set into a complete record.
        const std::optional<QString> record = buildRoadAddressRecord(e);
        // The check for a missing record comes first, since the later terms dereference it. A
        // record that exists but lacks field 3, 5 or 7 counts as unreadable as well.
        if (!record || GetToken(*record, 3, u'|').isEmpty() || GetToken(*record, 5, u'|').isEmpty() ||
            GetToken(*record, 7, u'|').isEmpty())
            ++unreadable;
    }
    EXPECT_GE(count, 50000);
    EXPECT_EQ(provinces.size(), 17u);
    EXPECT_GT(sejong, 100);
    EXPECT_GT(cityDistricts, 1000);
    EXPECT_GT(villages, 1000);
    EXPECT_GT(mountains, 100);
    EXPECT_GT(subNumbers, 1000);
    EXPECT_GT(buildings, 1000);
    EXPECT_EQ(unreadable, 0);
}

TEST_F(AddressSet, TheShopsStandAmongTheAddresses)
{
    devserver::SqliteConnection db(s_path);
    devserver::SqliteStatement near(
        db, "SELECT lat, lng FROM address WHERE lat BETWEEN ? AND ? AND lng BETWEEN ? AND ?");
    for (const devserver::SeedShop &shop : devserver::SeedData::shops()) {
        // The box is a coarse filter around the 3000 m circle: 0.03 degrees of latitude is 3330 m
        // and 0.04 of longitude about 3520 m at latitude 37.5. metres() then drops the corners.
        near.bind(1, shop.lat - 0.03)
            .bind(2, shop.lat + 0.03)
            .bind(3, shop.lng - 0.04)
            .bind(4, shop.lng + 0.04);
        int within = 0;
        while (near.step())
            within += metres(near.real(0), near.real(1), shop.lat, shop.lng) < 3000;
        // The statement is reused for the next shop, so it is reset before new values are bound.
        near.reset();
        EXPECT_GE(within, 100) << shop.name;
    }
}

TEST_F(AddressSet, EveryWordMustMatchInAStableOrder)
{
    const devserver::AddressBook::Page page = s_book->search("서울특별시 테헤란로", 100);
    ASSERT_GT(page.totalCount, 0);
    // totalCount covers the matches beyond the page: 250 matches would give 100 rows, 40 would
    // give 40.
    EXPECT_EQ(page.rows.size(), std::min<size_t>(100, size_t(page.totalCount)));
    for (const devserver::AddressBook::Address &a : page.rows) {
        // The blank keeps a word from being found across the seam of the two forms.
        const std::string text = a.roadAddr + " " + a.jibunAddr;
        EXPECT_NE(text.find("서울특별시"), std::string::npos);
        EXPECT_NE(text.find("테헤란로"), std::string::npos);
    }
    for (size_t i = 1; i < page.rows.size(); ++i)
        EXPECT_LT(page.rows[i - 1].id, page.rows[i].id);
    const devserver::AddressBook::Page again = s_book->search("서울특별시 테헤란로", 100);
    ASSERT_EQ(again.rows.size(), page.rows.size());
    EXPECT_EQ(again.rows.front().id, page.rows.front().id);

    // A short word narrows by substring; the count shrinks but never grows.
    const devserver::AddressBook::Page narrower = s_book->search("서울특별시 테헤란로 1", 100);
    // The third word is one more condition, so the total can stay equal or fall.
    EXPECT_LE(narrower.totalCount, page.totalCount);
    for (const devserver::AddressBook::Address &a : narrower.rows)
        EXPECT_NE((a.roadAddr + a.jibunAddr).find('1'), std::string::npos);

    const devserver::AddressBook::Page broad = s_book->search("서울특별시", 100);
    EXPECT_GT(broad.totalCount, 100);
    EXPECT_EQ(broad.rows.size(), 100u);
    EXPECT_EQ(s_book->search("없는마을이름로", 100).totalCount, 0);
    // Quotes and SQL in a keyword are only text.
    EXPECT_EQ(s_book->search("\"테헤란로\" OR '1'='1' %_", 100).totalCount, 0);
}

TEST_F(AddressSet, LocatesBothFormsWithAShortProvince)
{
    const devserver::AddressBook::Page page = s_book->search("경기도 가평군", 1);
    ASSERT_EQ(page.rows.size(), 1u);
    const devserver::AddressBook::Address &a = page.rows.front();
    // The road form is asked with the province shortened from 경기도 to 경기 and must still lead to the
    // stored row; the lot form below is asked exactly as stored.
    QString road = QString::fromStdString(a.roadPart1);
    road.replace(QStringLiteral("경기도"), QStringLiteral("경기"));
    const std::optional<devserver::AddressBook::Address> byRoad = s_book->locate(road.toStdString());
    ASSERT_TRUE(byRoad.has_value());
    EXPECT_EQ(byRoad->roadPart1, a.roadPart1);
    const std::optional<devserver::AddressBook::Address> byLot = s_book->locate(a.jibunAddr);
    ASSERT_TRUE(byLot.has_value());
    EXPECT_EQ(byLot->jibunAddr, a.jibunAddr);
    EXPECT_FALSE(s_book->locate("경기 없는군 없는로 1").has_value());
}

} // namespace
