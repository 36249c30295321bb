// The devserver's order store in-process, without starting the program: the demo data seeded once and
// kept across reopening, the sign-in against stored hashes, and the random activity that a simulator
// seed makes repeatable.

#include "OrderStore.h"
#include "DemoOrders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace devserver;

namespace {

// The tests build each store on a database file in a fresh temporary directory and call prepare
// before any other call, so no test sees another's orders. Time is passed in, counted from this
// fixed instant, and randomness comes from a generator seeded in the test, which lets two runs be
// compared text for text. Results are read back through the store's own queries, mostly by picking
// members out of rows by name.
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 0));

std::string databaseIn(const QTemporaryDir &dir)
{
    // The fixed name makes two stores built on one directory open the same database, which the
    // reopening test relies on.
    return QDir(dir.path()).absoluteFilePath(QStringLiteral("devserver.sqlite3")).toStdString();
}

// One member's text of a row as it goes out.
std::string member(const OrderRecord::Row &row, const std::string &name)
{
    // A name the row lacks gives the same empty text as a member that is present but empty.
    for (const auto &[key, value] : row) {
        if (key == name)
            return value;
    }
    return {};
}

// A fresh store driven as the simulator drives it, from the given seed and a fixed clock: what each step
// changed, then the whole board.
std::vector<std::string> activity(std::uint32_t seed, int steps)
{
    // Declared before the store so that it is destroyed after it; the directory must outlive the
    // store that uses its file.
    QTemporaryDir dir;
    OrderStore store(databaseIn(dir));
    store.prepare(kNow);
    std::mt19937 rng(seed);
    std::vector<std::string> seen;
    for (int i = 0; i < steps; ++i) {
        const QDateTime at = kNow.addSecs(60 * (i + 1));
        // Steps 0, 3, 6 and so on add an order and the two between advance one: 30 steps make 10
        // additions and 20 advances, all drawing on one generator.
        const std::optional<Progress> p =
            i % 3 == 0 ? store.addRandomOrder(rng, at) : store.advanceRandomOrder(rng, at);
        // A step that changed nothing is recorded too, so the list holds one entry for each step
        // before the board's rows.
        seen.push_back(p ? p->key.centerId + '|' + p->key.companyId + '|' + p->key.somNo + " to " +
                               std::to_string(p->newState) + " for " + p->companyGroup
                         : std::string("nothing"));
    }
    for (const auto &row : store.boardOrders({}))
        seen.push_back(member(row, "company_id") + '/' + member(row, "som_no") + ' ' + member(row, "state2"));
    return seen;
}

TEST(OrderStore, TheSameSeedGivesTheSameActivity)
{
    const std::vector<std::string> first = activity(20240305, 30);
    // The 30 steps alone give 30 entries, so a longer list proves that board rows are being
    // compared as well.
    ASSERT_GT(first.size(), 30u) << "the board is not empty";
    EXPECT_EQ(activity(20240305, 30), first);
    EXPECT_NE(activity(7, 30), first);
}

TEST(OrderStore, DemoDataIsSeededOnceAndKeptAcrossReopening)
{
    QTemporaryDir dir;
    size_t boardBefore = 0;
    size_t shopsBefore = 0;
    OrderKey added;
    {
        // The block destroys this store before the second one opens the file.
        OrderStore store(databaseIn(dir));
        store.prepare(kNow);
        boardBefore = store.boardOrders({}).size();
        const std::vector<Shop> shops = store.shops();
        ASSERT_FALSE(shops.empty());
        shopsBefore = shops.size();
        std::mt19937 rng(1);
        const OrderDraft draft = DemoOrders::make(shops.front(), rng, kNow.addSecs(7), kNow.addSecs(3600));
        added = draft.key;
        ASSERT_EQ(store.addOrder(draft, kNow.addSecs(7)), Change::Done);
    }
    OrderStore reopened(databaseIn(dir));
    // Preparing a day later also catches seeding that would repeat on a new date.
    reopened.prepare(kNow.addDays(1));
    EXPECT_EQ(reopened.boardOrders({}).size(), boardBefore + 1) << "the demo data is seeded once";
    EXPECT_EQ(reopened.shops().size(), shopsBefore);
    EXPECT_TRUE(reopened.orderInfo(added).has_value());
}

TEST(OrderStore, SeededOrdersInProgressAreDistinctAndBeforeNow)
{
    QTemporaryDir dir;
    OrderStore store(databaseIn(dir));
    store.prepare(kNow);
    const size_t demo = store.boardOrders({}).size();
    const size_t finished = store.completedOrders("2000-01-01", "2100-12-31", "").size();
    const int count = 2345;
    store.seedOrdersInProgress(kNow, count);
    const std::vector<OrderRecord::Row> board = store.boardOrders({});
    ASSERT_EQ(board.size(), demo + count);

    std::set<std::string> keys;
    std::map<std::string, int> states;
    // The bounds become text so they compare directly with the row's members; this needs a format
    // whose text order is time order. The window runs from 11:00 up to, but not including, 14:00.
    const std::string now = dateTimeText(kNow).toStdString();
    const std::string threeHoursAgo = dateTimeText(kNow.addSecs(-3 * 3600)).toStdString();
    for (const OrderRecord::Row &row : board) {
        keys.insert(member(row, "company_id") + '/' + member(row, "som_no") + '/' + member(row, "center_id"));
        ++states[member(row, "state2")];
        const std::string reg = member(row, "regdate");
        EXPECT_LT(reg, now);
        EXPECT_GE(reg, threeHoursAgo);
        EXPECT_GT(member(row, "arrive_time"), reg);
        // A pickup time must be there exactly from state 3 on: state 2 with one fails, and so does
        // state 3 without.
        EXPECT_EQ(member(row, "pickup_time").empty(), std::atoi(member(row, "state2").c_str()) < 3) << reg;
    }
    EXPECT_EQ(keys.size(), board.size());
    EXPECT_EQ(states.size(), 4u);
    // Only orders in progress were added: the finished ones are as the demo made them.
    EXPECT_EQ(store.completedOrders("2000-01-01", "2100-12-31", "").size(), finished);
}

TEST(OrderStore, SignInChecksTheStoredHashOnly)
{
    QTemporaryDir dir;
    {
        OrderStore store(databaseIn(dir));
        store.prepare(kNow);
        const std::optional<AgentProfile> demo = store.signIn("demo", "demo1234");
        ASSERT_TRUE(demo.has_value());
        EXPECT_FALSE(demo->companyGroup.empty());
        EXPECT_FALSE(store.signIn("demo", "demo1235").has_value());
        EXPECT_FALSE(store.signIn("demo", "").has_value());
        EXPECT_FALSE(store.signIn("nobody", "demo1234").has_value());
    }
    // The store is closed by now, and each file left in the directory is searched, not just the
    // database.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files)) {
        QFile file(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("demo1234")) << name.toStdString();
    }
}

} // namespace
