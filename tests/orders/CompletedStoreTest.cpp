// The devserver's finished orders: a fresh data folder holds months of them over every shop, and the
// completed-order search answers days and keywords from its indexes rather than a scan of every order.

#include "OrderStore.h"
#include "SeedData.h"
#include "Sqlite.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace devserver;

namespace {

// One store serves the whole suite: it is filled once against a fixed clock, and the tests on it
// only search, so their order does not matter. They check the extent of the seeded history, the
// query plans behind the searches, and the rows a keyword finds against one day fetched whole. The
// last test alters its data, so it builds a store in a folder of its own.
class CompletedStoreTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_store = new OrderStore(s_dir->filePath(QStringLiteral("orders.db")).toStdString());
        s_store->prepare(kNow);
    }
    static void TearDownTestSuite()
    {
        // The store goes before the folder, because QTemporaryDir deletes its files when destroyed
        // and the database would otherwise still be open.
        delete s_store;
        delete s_dir;
    }
    // A fixed moment keeps the dates below valid: the history must end on 2024-06-19, and
    // 2024-06-10 must lie inside it.
    static inline const QDateTime kNow{QDate(2024, 6, 20), QTime(19, 30)};
    static inline QTemporaryDir *s_dir = nullptr;
    static inline OrderStore *s_store = nullptr;

    // Walks the row's name and value pairs in order. A missing member records a failure but does
    // not stop the test; the caller goes on with an empty string.
    static std::string field(const OrderRecord::Row &row, const std::string &name)
    {
        for (const auto &[member, value] : row) {
            if (member == name)
                return value;
        }
        ADD_FAILURE() << "no member " << name;
        return {};
    }
};

TEST_F(CompletedStoreTest, DemoHoldsMonthsOfFinishedOrdersOverEveryShop)
{
    const auto finished = s_store->completedOrders("2000-01-01", "2100-12-31", "");
    EXPECT_GE(finished.size(), 20000u);
    std::set<std::string> days, shops, kinds;
    for (const auto &row : finished) {
        days.insert(field(row, "regdate").substr(0, 10));
        shops.insert(field(row, "company_id"));
        kinds.insert(field(row, "state2"));
        // Plain string comparison orders these times because they are written year first. ASSERT
        // ends the test at the first bad row instead of reporting thousands.
        ASSERT_LE(field(row, "regdate"), field(row, "complete_time"));
    }
    EXPECT_GE(days.size(), 90u);
    // The set is sorted, so its last element is the latest day.
    EXPECT_EQ(*days.rbegin(), "2024-06-19"); // up to yesterday
    EXPECT_EQ(shops.size(), SeedData::shops().size());
    EXPECT_EQ(kinds, (std::set<std::string>{"1", "2"}));
}

TEST_F(CompletedStoreTest, SearchesUseTheIndexes)
{
    // What drives each search: the days, or the keyword's shops and telephones. A plan that walks every
    // finished order through the state alone would answer too, but slowly.
    const struct
    {
        const char *name;
        std::string first, last, keyword;
        // Fragments of SQLite's plan text. Each must occur somewhere in the plan, in whichever
        // step.
        std::vector<std::string> drivenBy;
    } cases[] = {
        {"one day", "2024-06-01", "2024-06-01", "", {"regdate>?"}},
        {"a month", "2024-05-01", "2024-05-31", "", {"regdate>?"}},
        {"shop name over the whole period", "", "", "강남역점", {"(company_id=?)"}},
        {"telephone digits over the whole period", "", "", "01012345678", {"(company_id=?)", "(rowid=?)"}},
        {"part of a telephone", "", "", "4321", {"(company_id=?)", "(rowid=?)"}},
        {"two letters of a name", "", "", "강남", {"(company_id=?)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = s_store->completedQueryPlan(c.first, c.last, c.keyword);
        ASSERT_FALSE(plan.empty());
        std::string text;
        for (const std::string &step : plan) {
            text += step + "\n";
            // rfind with position 0 tests only the start of the step, so this refuses a full walk
            // of the orders table.
            EXPECT_NE(step.rfind("SCAN orders", 0), 0u) << step;
            // The closing parenthesis matters: a lookup by state alone is refused, while one that
            // narrows by state and a further column would pass.
            EXPECT_EQ(step.find("(state=?)"), std::string::npos) << step;
        }
        for (const std::string &term : c.drivenBy)
            EXPECT_NE(text.find(term), std::string::npos) << term << " in\n" << text;
    }
}

TEST_F(CompletedStoreTest, KeywordsFindShopsAndTelephones)
{
    // One day fetched whole is the reference for what the whole-period search must find of that day.
    const auto day = s_store->completedOrders("2024-06-10", "2024-06-10", "");
    ASSERT_FALSE(day.empty());
    const std::string tel = field(day.front(), "end_tel");
    std::string digits;
    for (char c : tel) {
        if (c != '-')
            digits += c;
    }
    const std::string name = field(day.front(), "company_name");
    // The same telephone is tried three ways: 010-1234-5678 gives "01012345678", its middle part
    // "1234", and the hyphenated form.
    for (const std::string &keyword : {digits, digits.substr(3, 4), tel, name}) {
        SCOPED_TRACE(keyword);
        const auto found = s_store->completedOrders("", "", keyword);
        std::string plain = keyword;
        std::erase(plain, '-');
        // Multisets, so an order returned twice makes the comparison fail.
        std::multiset<std::string> expected, got;
        for (const auto &row : day) {
            std::string rowDigits = field(row, "end_tel");
            std::erase(rowDigits, '-');
            // Names are compared with the keyword as typed, telephones with hyphens removed on
            // both sides.
            if (field(row, "company_name").find(keyword) != std::string::npos ||
                rowDigits.find(plain) != std::string::npos)
                expected.insert(field(row, "som_no") + field(row, "company_id"));
        }
        for (const auto &row : found) {
            std::string rowDigits = field(row, "end_tel");
            std::erase(rowDigits, '-');
            // Every hit must match, whatever its day; completeness is checked only for the
            // reference day.
            EXPECT_TRUE(field(row, "company_name").find(keyword) != std::string::npos ||
                        rowDigits.find(plain) != std::string::npos);
            if (field(row, "regdate").starts_with("2024-06-10"))
                got.insert(field(row, "som_no") + field(row, "company_id"));
        }
        EXPECT_EQ(got, expected);
        EXPECT_FALSE(got.empty());
    }
}

TEST_F(CompletedStoreTest, ADataFolderOfTheFormerSchemaGetsTheHistory)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("old.db")).toStdString();
    {
        // A folder of schema 1: its tables, its demo orders, no history and no search indexes.
        OrderStore fresh(path);
        fresh.prepare(kNow);
        // A second connection edits the file directly. Both it and the first store close at the
        // end of this block, before the folder is opened again.
        SqliteConnection db(path);
        // Only orders from 2024-06-13 on stay, and user_version marks the file as schema 1.
        db.exec("DROP TRIGGER orders_finish_on_insert; DROP TRIGGER orders_finish_on_update; "
                "DROP TABLE finished_tel; "
                "DELETE FROM orders WHERE regdate < '2024-06-13'; PRAGMA user_version = 1;");
    }
    OrderStore store(path);
    store.prepare(kNow);
    EXPECT_GE(store.completedOrders("2000-01-01", "2100-12-31", "").size(), 20000u);
    // The finished_tel table was dropped above, so this telephone search depends on what the
    // second prepare put back.
    EXPECT_FALSE(store.completedOrders("", "", "4321").empty());
}

} // namespace
