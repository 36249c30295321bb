/*
 * Keeps agents, centres, shops and orders in one SQLite database and answers the service's
 * sign-in, list and change requests from it. The public methods take m_mutex and, where they
 * write, open a transaction; the helpers they share, such as loadShops(), selectOrders(),
 * insertOrder() and exists(), take no lock and count on the caller holding it. prepare() has to
 * run before the other methods on a new or older data folder, since it creates or upgrades the
 * tables and fills in the demo data. An order moves through states 1 to 5 or is cancelled as 9,
 * and triggers in the schema index its telephone number when it reaches either end.
 */
#include "OrderStore.h"

#include "DemoOrders.h"
#include "Password.h"
#include "SeedData.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace devserver {

namespace {

// Bumped with every change of the tables below; a data folder of a newer program is refused.
constexpr int kSchemaVersion = 2;

// Times are TEXT in one fixed-width form, so comparing them as text compares them in time.
// Coordinates of an order are TEXT too and go back to the desk exactly as they came. The telephone
// index refers to orders by their implicit rowid; VACUUM may renumber such rowids in a table
// without an INTEGER PRIMARY KEY, which would break that link.
constexpr const char *kSchema = R"sql(
CREATE TABLE agents (
    agent_id TEXT PRIMARY KEY,
    salt BLOB NOT NULL,
    digest BLOB NOT NULL,
    iterations INTEGER NOT NULL,
    company_group TEXT NOT NULL,
    manager_type TEXT NOT NULL
);
CREATE TABLE centers (
    center_id TEXT PRIMARY KEY,
    center_name TEXT NOT NULL,
    company_group TEXT NOT NULL
);
CREATE TABLE shops (
    company_id TEXT PRIMARY KEY,
    center_id TEXT NOT NULL,
    company_part TEXT NOT NULL,
    company_code TEXT NOT NULL,
    company_name TEXT NOT NULL,
    company_tel TEXT NOT NULL,
    addr1 TEXT NOT NULL,
    addr2 TEXT NOT NULL,
    addr3 TEXT NOT NULL,
    road TEXT NOT NULL,
    lat REAL NOT NULL,
    lng REAL NOT NULL,
    x REAL NOT NULL,
    y REAL NOT NULL,
    businessno TEXT NOT NULL,
    vancompany TEXT NOT NULL,
    vancode TEXT NOT NULL
);
CREATE TABLE orders (
    company_id TEXT NOT NULL,
    som_no TEXT NOT NULL,
    center_id TEXT NOT NULL,
    state INTEGER NOT NULL,
    company_part TEXT NOT NULL DEFAULT '',
    company_code TEXT NOT NULL DEFAULT '',
    company_name TEXT NOT NULL DEFAULT '',
    start_tel TEXT NOT NULL DEFAULT '',
    start_addr1 TEXT NOT NULL DEFAULT '',
    start_addr2 TEXT NOT NULL DEFAULT '',
    start_addr3 TEXT NOT NULL DEFAULT '',
    start_x TEXT NOT NULL DEFAULT '',
    start_y TEXT NOT NULL DEFAULT '',
    start_lat TEXT NOT NULL DEFAULT '',
    start_lng TEXT NOT NULL DEFAULT '',
    end_tel TEXT NOT NULL DEFAULT '',
    end_ansim_tel TEXT NOT NULL DEFAULT '',
    end_addr1 TEXT NOT NULL DEFAULT '',
    end_addr2 TEXT NOT NULL DEFAULT '',
    end_addr3 TEXT NOT NULL DEFAULT '',
    end_x TEXT NOT NULL DEFAULT '',
    end_y TEXT NOT NULL DEFAULT '',
    end_lat TEXT NOT NULL DEFAULT '',
    end_lng TEXT NOT NULL DEFAULT '',
    end_road_name TEXT NOT NULL DEFAULT '',
    end_road_no TEXT NOT NULL DEFAULT '',
    memo1 TEXT NOT NULL DEFAULT '',
    distance INTEGER NOT NULL DEFAULT 0,
    vancompany TEXT NOT NULL DEFAULT '',
    vancode TEXT NOT NULL DEFAULT '',
    amount INTEGER NOT NULL DEFAULT 0,
    fee INTEGER NOT NULL DEFAULT 0,
    payment_type TEXT NOT NULL DEFAULT '01',
    arrive_time TEXT NOT NULL DEFAULT '',
    businessno TEXT NOT NULL DEFAULT '',
    regdate TEXT NOT NULL,
    pickup_time TEXT NOT NULL DEFAULT '',
    complete_time TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (company_id, som_no, center_id)
);
CREATE INDEX orders_by_state ON orders (state, regdate);
CREATE INDEX orders_by_regdate ON orders (regdate);
)sql";

// Schema 2: the finished orders are searched by keyword from an index, never by a scan of every order: a
// trigram index of their customers' digits, so that any three or more digits of a number find it (their
// days come from orders_by_state). Triggers keep it as orders finish; a finished order never changes again.
constexpr const char *kFinishedSearchSchema = R"sql(
CREATE VIRTUAL TABLE finished_tel USING fts5(digits, tokenize = 'trigram', content = '');
CREATE TRIGGER orders_finish_on_insert AFTER INSERT ON orders WHEN new.state IN (5, 9)
BEGIN
    INSERT INTO finished_tel (rowid, digits) VALUES (new.rowid, replace(replace(new.end_tel, '-', ''), ' ', ''));
END;
CREATE TRIGGER orders_finish_on_update AFTER UPDATE OF state ON orders
WHEN new.state IN (5, 9) AND old.state NOT IN (5, 9)
BEGIN
    INSERT INTO finished_tel (rowid, digits) VALUES (new.rowid, replace(replace(new.end_tel, '-', ''), ' ', ''));
END;
INSERT INTO finished_tel (rowid, digits)
    SELECT rowid, replace(replace(end_tel, '-', ''), ' ', '') FROM orders WHERE state IN (5, 9);
)sql";

// What the demo's finished orders and its orders in progress share: the columns they fill, how an
// order is drawn from the shops, and the delivery half of an order (address, memo, distance, payment).
constexpr const char *kOrderColumns =
    R"sql(orders (company_id, som_no, center_id, state, company_part, company_code, company_name,
    start_tel, start_addr1, start_addr2, start_addr3, start_x, start_y, start_lat, start_lng, end_tel,
    end_ansim_tel, end_addr1, end_addr2, end_addr3, end_x, end_y, end_lat, end_lng, end_road_name,
    end_road_no, memo1, distance, vancompany, vancode, amount, fee, payment_type, arrive_time, businessno,
    regdate, pickup_time, complete_time))sql";
// The customer's address is one of the shop's demo addresses (DemoOrders::customerAddress), which the
// connection holds in the table demo_address while the orders are made.
const std::string kShopsDrawn =
    R"sql(           a.lot, a.road_no, a.end_x, a.end_y, a.end_lat, a.end_lng, a.end_distance
    FROM seq, shop_count JOIN shops s ON s.rowid = 1 + (n * 7 + n / 13) % shop_count.c
    JOIN demo_address a ON a.company_id = s.company_id AND a.k = (n * 389 + n / 11) % )sql" +
    std::to_string(DemoOrders::kAddressesPerShop) + R"sql(
))sql";
// Fills end_addr1 to payment_type in the order of kOrderColumns, and ends with a comma because
// both statements go on with arrive_time. The amount runs from 6000 to 24500: for n = 1, 31 % 19
// is 12, plus 6 is 18, so 18000 + 500 = 18500. For payment the first matching case wins, so n = 12
// gives '02' at a shop with a vancompany and '03' at one without.
constexpr const char *kDeliveryValues = R"sql(       addr1, lot,
       CASE n % 7 WHEN 0 THEN '101동 1203호' WHEN 1 THEN '2층' WHEN 2 THEN '302호' WHEN 3 THEN '상가 1층'
                  WHEN 4 THEN 'B동 504호' WHEN 5 THEN '3층 사무실' ELSE '1층 안쪽' END,
       printf('%.3f', end_x), printf('%.3f', end_y), printf('%.6f', end_lat), printf('%.6f', end_lng),
       road, road_no,
       CASE n % 5 WHEN 1 THEN '문 앞에 놓아주세요' WHEN 2 THEN '도착 전 전화 부탁드립니다'
                  WHEN 3 THEN '수저 2개' ELSE '' END,
       end_distance, vancompany, vancode,
       ((n * 31) % 19 + 6) * 1000 + (n % 2) * 500, 4500,
       CASE WHEN vancompany <> '' AND n % 3 = 0 THEN '02' WHEN n % 4 = 0 THEN '03' ELSE '01' END,)sql";

// The finished orders of the demo: `perDay` a day over the `days` before today, spread over the shops,
// one in seven cancelled. Made inside SQLite from a counter, so a long history costs no statement per
// order. The same counter always gives the same customers.
const std::string kFinishedHistory = R"sql(
WITH RECURSIVE seq(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM seq WHERE n < ?1 * ?2 - 1),
shop_count(c) AS (SELECT count(*) FROM shops),
drawn AS (
    SELECT n,
           s.*,
           datetime(?3, '-' || (1 + n / ?2) || ' days', '+' || (600 + (n * 37) % 720) || ' minutes',
                    '+' || ((n * 13) % 60) || ' seconds') AS reg,
           n % 7 = 3 AS cancelled,
)sql" + kShopsDrawn + R"sql(
INSERT OR IGNORE INTO )sql" + std::string(kOrderColumns) +
                                     R"sql(
SELECT company_id, substr(strftime('%Y%m%d%H%M%S', reg), 3), center_id, CASE WHEN cancelled THEN 9 ELSE 5 END,
       company_part, company_code, company_name, company_tel, addr1, addr2, addr3,
       printf('%.3f', x), printf('%.3f', y), printf('%.6f', lat), printf('%.6f', lng),
       printf('010-%04d-%04d', (n * 7919 + 1234) % 10000, (n * 104729 + 77) % 10000),  -- finishedHistoryTelephone
       printf('0504-%04d-%04d', (n * 3571 + 21) % 10000, (n * 2399 + 5) % 10000),
)sql" + std::string(kDeliveryValues) +
                                     R"sql(
       datetime(reg, '+60 minutes'), businessno, reg,
       CASE WHEN cancelled THEN '' ELSE datetime(reg, '+18 minutes') END,
       datetime(reg, CASE WHEN cancelled THEN '+9 minutes' ELSE '+47 minutes' END)
FROM drawn
)sql";

// Orders in progress made inside SQLite from a counter, as the history above. Order n is registered five
// minutes and (n / 100) steps of ?3 seconds before ?2 and numbered by that moment and n % 100, so every
// order has its own key.
const std::string kOrdersInProgress = R"sql(
WITH RECURSIVE seq(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM seq WHERE n < ?1 - 1),
shop_count(c) AS (SELECT count(*) FROM shops),
drawn AS (
    SELECT n,
           s.*,
           datetime(?2, '-' || (300 + (n / 100) * ?3) || ' seconds') AS reg,
           1 + n % 4 AS st,
)sql" + kShopsDrawn + R"sql(
INSERT INTO )sql" + std::string(kOrderColumns) +
                                      R"sql(
SELECT company_id, substr(strftime('%Y%m%d%H%M%S', reg), 3) || printf('%02d', n % 100), center_id, st,
       company_part, company_code, company_name, company_tel, addr1, addr2, addr3,
       printf('%.3f', x), printf('%.3f', y), printf('%.6f', lat), printf('%.6f', lng),
       printf('010-%04d-%04d', (n * 7919 + 4321) % 10000, (n * 104729 + 99) % 10000),
       printf('0504-%04d-%04d', (n * 3571 + 77) % 10000, (n * 2399 + 11) % 10000),
)sql" + std::string(kDeliveryValues) + R"sql(
       datetime(reg, '+' || (60 + 15 * (n % 5)) || ' minutes'), businessno, reg,
       CASE WHEN st >= 3 THEN datetime(reg, '+20 minutes') ELSE '' END, ''
FROM drawn
)sql";

// These are the INTEGER columns among the order parameters. They are cast from text on the way in
// and back to text on the way out, so a new parameter stored as INTEGER has to be named here as
// well.
bool isCountColumn(const char *column)
{
    const std::string c = column;
    return c == "distance" || c == "amount" || c == "fee";
}

// The SQL for one member of an outgoing row. Column names come from the program's own tables only.
std::string memberExpression(const char *member, unsigned use)
{
    const std::string m = member;
    // The row member state2 has no column of its own and is derived from state. The comparison
    // below is an equality, so it counts on use being a single flag and not a combination.
    if (m == "state2") {
        // The completed list marks a delivered order with "1" and anything else (cancelled) with "2".
        if (use == OrderRecord::Completed)
            return "CASE WHEN state = 5 THEN '1' ELSE '2' END";
        return "CAST(state AS TEXT)";
    }
    if (isCountColumn(member))
        return "CAST(" + m + " AS TEXT)";
    return m;
}

// Gives seed() a Shop for DemoOrders::make without reading the shops table back. The company part
// is the same constant for all seed shops, as in the rows seed() inserts.
Shop shopFromSeed(const SeedShop &s)
{
    Shop shop;
    shop.companyId = s.companyId;
    shop.centerId = s.centerId;
    shop.companyPart = SeedData::kCompanyPart;
    shop.companyCode = s.companyCode;
    shop.name = s.name;
    shop.tel = s.tel;
    shop.addr1 = s.addr1;
    shop.addr2 = s.addr2;
    shop.addr3 = s.addr3;
    shop.road = s.road;
    shop.businessNo = s.businessNo;
    shop.vanCompany = s.vanCompany;
    shop.vanCode = s.vanCode;
    shop.lat = s.lat;
    shop.lng = s.lng;
    shop.x = s.x;
    shop.y = s.y;
    return shop;
}

} // namespace

// The one text form for times in the database. It matches what SQLite's datetime() produces, so
// rows written from C++ and rows made inside SQL sort and compare together.
QString dateTimeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Only opens the database and sets its journal mode; tables are created later, in prepare().
OrderStore::OrderStore(const std::string &path) : m_db(path)
{
    // WAL lets the readers of one connection go on while the other writes. NORMAL synchronisation
    // keeps every committed transaction when the process is killed; only a power cut could lose the
    // last ones, which a stand-in service may accept.
    m_db.exec("PRAGMA journal_mode = WAL");
    m_db.exec("PRAGMA synchronous = NORMAL");
}

// Compares the schema number kept in the file with the program's own and creates, upgrades or
// refuses. A folder that is already current returns at once, so the demo data is not added again
// at each start.
void OrderStore::prepare(const QDateTime &now)
{
    std::lock_guard lock(m_mutex);
    SqliteStatement version(m_db, "PRAGMA user_version");
    version.step();
    const auto current = version.integer(0);
    // Ends the read, so that this statement is no longer active on the connection while the schema
    // is changed.
    version.reset();
    if (current == kSchemaVersion)
        return;
    if (current > kSchemaVersion)
        throw std::runtime_error("the data folder was written by a newer devserver (schema " +
                                 std::to_string(current) + ")");

    // Tables, demo data and the new version number are committed together. If the process stops
    // half way, the old number still stands and the next start does the whole step again.
    SqliteTransaction tx(m_db);
    // SQLite reports user_version 0 for a database in which it was never set, which here means a
    // new file.
    if (current == 0) {
        createSchema();
        seed(now);
    } else {
        // A data folder of schema 1 gets the search indexes and the history of finished orders.
        m_db.exec(kFinishedSearchSchema);
        // This comes after the search schema on purpose: orders already finished are indexed by
        // that schema's closing INSERT, and the ones added here by its insert trigger.
        addFinishedHistory(now, kHistoryDays, kHistoryPerDay);
    }
    m_db.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    tx.commit();
}

// Works out the customer addresses in C++ and puts them in a temporary table, so that kShopsDrawn
// can join them. It has to run before kFinishedHistory or kOrdersInProgress, on the same
// connection, because a temporary table is visible only there.
void OrderStore::fillDemoAddresses()
{
    m_db.exec("CREATE TEMP TABLE IF NOT EXISTS demo_address (company_id TEXT NOT NULL, k INTEGER NOT NULL, "
              "lot TEXT NOT NULL, road_no TEXT NOT NULL, end_x REAL NOT NULL, end_y REAL NOT NULL, "
              "end_lat REAL NOT NULL, end_lng REAL NOT NULL, end_distance INTEGER NOT NULL, "
              "PRIMARY KEY (company_id, k))");
    // On a later call the table is still there with its rows, and inserting the same shop and k
    // again would break the primary key.
    m_db.exec("DELETE FROM demo_address");
    SqliteStatement insert(m_db, "INSERT INTO demo_address VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // loadShops() and not shops(), because the caller already holds the lock.
    for (const Shop &shop : loadShops()) {
        // k covers 0 to kAddressesPerShop - 1, the same range as the modulus in kShopsDrawn. A
        // missing k would silently drop orders from that join.
        for (int k = 0; k < DemoOrders::kAddressesPerShop; ++k) {
            const DemoOrders::CustomerAddress a =
                DemoOrders::customerAddress(shop.lat, shop.lng, shop.x, shop.y, k);
            insert.bind(1, shop.companyId).bind(2, std::int64_t(k)).bind(3, a.lot()).bind(4, a.buildingNo());
            insert.bind(5, a.x).bind(6, a.y).bind(7, a.lat).bind(8, a.lng).bind(9, std::int64_t(a.distance));
            insert.run();
            insert.reset();
        }
    }
}

// Makes days * perDay orders, where order n lies 1 + n / perDay days back, between 10:00 and
// 21:59. With perDay = 100, order 250 falls three days back at minute 600 + 9250 % 720 = 1210 and
// second 3250 % 60 = 10, which is 20:10:10. A key that already exists is skipped by INSERT OR
// IGNORE, so fewer rows may be stored. The caller holds the lock and the transaction.
void OrderStore::addFinishedHistory(const QDateTime &now, int days, int perDay)
{
    fillDemoAddresses();
    SqliteStatement history(m_db, kFinishedHistory);
    history.bind(1, std::int64_t(days)).bind(2, std::int64_t(perDay));
    // Only the date is bound, so the minutes added in the SQL count from midnight.
    history.bind(3, now.date().toString(QStringLiteral("yyyy-MM-dd")).toStdString()).run();
}

// Lets a caller work out the customer number of history order n without a query. For n = 1 the two
// groups are 7919 + 1234 = 9153 and 104806 % 10000 = 4806. The SQL counter starts at 0, so n must
// not be negative, and a change to either formula has to be made in both places. The product is
// taken in long long because n * 104729 passes the 32-bit limit from n = 20506 on.
std::string OrderStore::finishedHistoryTelephone(int n)
{
    // The same rule as the history's SQL above.
    const long long i = n;
    // The text is 13 characters and a terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, "010-%04lld-%04lld", (i * 7919 + 1234) % 10000,
                  (i * 104729 + 77) % 10000);
    return text;
}

// Adds more history to a prepared store. The lock and transaction are taken here and not in
// addFinishedHistory(), because prepare() calls that with both already in hand.
void OrderStore::seedFinishedHistory(const QDateTime &now, int days, int perDay)
{
    std::lock_guard lock(m_mutex);
    SqliteTransaction tx(m_db);
    addFinishedHistory(now, days, perDay);
    tx.commit();
}

// Fills the board with count orders in states 1 to 4, handed out in turn by n % 4. For count =
// 1000 the step is 1050000 / 1000 = 1050 seconds, so orders 0 to 99 are registered 300 seconds
// back and orders 900 to 999 are 300 + 9 * 1050 = 9750 seconds back. The step is at least one
// second because the order number holds the second and n % 100; a zero step would repeat numbers.
void OrderStore::seedOrdersInProgress(const QDateTime &now, int count)
{
    // The count is a divisor below, and the SQL counter yields row 0 before it tests its limit, so
    // zero must not get that far.
    if (count <= 0)
        return;
    // Spread from five minutes to three hours back whatever the count: a hundred orders to each step.
    const std::int64_t step = std::max<std::int64_t>(1, (3 * 3600 - 300) * 100 / count);
    std::lock_guard lock(m_mutex);
    SqliteTransaction tx(m_db);
    fillDemoAddresses();
    {
        // The inner block destroys the statement before the transaction is committed.
        SqliteStatement orders(m_db, kOrdersInProgress);
        orders.bind(1, std::int64_t(count)).bind(2, dateTimeText(now).toStdString()).bind(3, step).run();
    }
    tx.commit();
}

// The search schema comes second because its triggers and its closing INSERT refer to orders. On a
// new database that INSERT finds nothing to copy; it is there for the upgrade from schema 1, which
// runs the same text.
void OrderStore::createSchema()
{
    m_db.exec(kSchema);
    m_db.exec(kFinishedSearchSchema);
}

// Fills an empty database inside the transaction of prepare(): agents, centres and shops first,
// then a few orders built one at a time, then the long history made in SQL, which draws on the
// shops just inserted.
void OrderStore::seed(const QDateTime &now)
{
    SqliteStatement agent(m_db, "INSERT INTO agents (agent_id, salt, digest, iterations, company_group, "
                                "manager_type) VALUES (?, ?, ?, ?, ?, ?)");
    for (const SeedAgent &a : SeedData::agents()) {
        // Only the salt, the digest and the iteration count are stored; the password itself is
        // not.
        const PasswordHash h = Password::hash(a.password);
        agent.bind(1, a.id).bindBlob(2, h.salt).bindBlob(3, h.digest).bind(4, std::int64_t(h.iterations));
        agent.bind(5, a.companyGroup).bind(6, a.managerType).run();
        // A prepared statement has to be reset before SQLite lets it be bound and run again.
        agent.reset();
    }

    SqliteStatement center(m_db,
                           "INSERT INTO centers (center_id, center_name, company_group) VALUES (?, ?, ?)");
    for (const SeedCenter &c : SeedData::centers()) {
        center.bind(1, c.centerId).bind(2, c.name).bind(3, c.companyGroup).run();
        center.reset();
    }

    SqliteStatement shop(m_db, "INSERT INTO shops (company_id, center_id, company_part, company_code, "
                               "company_name, company_tel, addr1, addr2, addr3, road, lat, lng, x, y, "
                               "businessno, vancompany, vancode) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The table is empty, so the shops get the rowids 1, 2, 3 and so on. kShopsDrawn picks a shop
    // by a rowid from 1 to the number of shops, so a gap in them would lose the orders that fall
    // on it.
    for (const SeedShop &s : SeedData::shops()) {
        shop.bind(1, s.companyId).bind(2, s.centerId).bind(3, SeedData::kCompanyPart).bind(4, s.companyCode);
        shop.bind(5, s.name)
            .bind(6, s.tel)
            .bind(7, s.addr1)
            .bind(8, s.addr2)
            .bind(9, s.addr3)
            .bind(10, s.road);
        shop.bind(11, s.lat).bind(12, s.lng).bind(13, s.x).bind(14, s.y);
        shop.bind(15, s.businessNo).bind(16, s.vanCompany).bind(17, s.vanCode).run();
        shop.reset();
    }

    // A fixed generator seed gives every new data folder the same customers; only the times follow
    // the moment of the first start, so the board always shows orders due around now.
    std::mt19937 rng(20240517);
    const auto shops = SeedData::shops();
    // Drops the seconds, so the registration times below fall on whole minutes.
    const QDateTime base = now.addSecs(-now.time().second());

    // Orders in progress, every state at least twice, mostly around the capital where the demo
    // addresses are searched. Requested times run from a quarter of an hour ago to two hours ahead.
    constexpr int kStates[] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    // Order i was registered 6 + 7 * i minutes ago, from 6 minutes for the first to 97 for the
    // last. The states rise along the list, so the older an order is, the further it has come.
    for (int i = 0; i < int(std::size(kStates)); ++i) {
        // The fourteen orders take the first fourteen seed shops, so the seed list must hold at
        // least that many.
        const Shop s = shopFromSeed(shops[i % 16]);
        const QDateTime regdate = base.addSecs(-60 * (6 + 7 * i));
        const QDateTime arrive = regdate.addSecs(60 * (60 + 15 * (i % 5)));
        const int state = kStates[i];
        // The pickup time stays empty until state 3, the same rule that advanceRandomOrder()
        // keeps.
        const QString pickup = state >= 3 ? dateTimeText(regdate.addSecs(60 * 20)) : QString();
        const OrderDraft draft = DemoOrders::make(s, rng, regdate, arrive);
        // A key that was already made is passed over; inserting it would fail on the primary key
        // and end the whole seeding.
        if (!exists(draft.key))
            insertOrder(draft, state, regdate, pickup, {});
    }

    // Finished orders over the last six days, one in four cancelled.
    for (int i = 0; i < 20; ++i) {
        // Steps of seven through the seed shops, wrapped at the end of the list, so neighbouring
        // orders come from different places in it.
        const Shop s = shopFromSeed(shops[(i * 7) % shops.size()]);
        const QDateTime day(now.date().addDays(-(i % 6) - 1), QTime(11, 0));
        // The offset is i * 23 minutes and i * 17 seconds from 11:00. The last order, i = 19,
        // comes 437 minutes and 323 seconds later, at 18:22:23.
        const QDateTime regdate = day.addSecs(60 * (23 * i % 600) + 17 * i);
        const QDateTime arrive = regdate.addSecs(60 * 60);
        const bool cancelled = i % 4 == 3;
        const int state = cancelled ? OrderState::Cancelled : OrderState::Delivered;
        const QString pickup = cancelled ? QString() : dateTimeText(regdate.addSecs(60 * 18));
        // A cancelled order gets a completion time too, nine minutes after it was registered,
        // because the completed list is sorted by this column.
        const QString complete = dateTimeText(regdate.addSecs(60 * (cancelled ? 9 : 47)));
        const OrderDraft draft = DemoOrders::make(s, rng, regdate, arrive);
        if (!exists(draft.key))
            insertOrder(draft, state, regdate, pickup, complete);
    }

    addFinishedHistory(now, kHistoryDays, kHistoryPerDay);
}

// Builds one INSERT from the seven fixed columns and the parameter table. The caller holds the
// lock and has made sure that the key is free. If the state is 5 or 9, the insert trigger adds the
// order to the telephone index.
void OrderStore::insertOrder(const OrderDraft &draft, int state, const QDateTime &regdate,
                             const QString &pickup, const QString &complete)
{
    std::string columns = "company_id, som_no, center_id, state, regdate, pickup_time, complete_time";
    std::string marks = "?, ?, ?, ?, ?, ?, ?";
    // Names and marks grow in the same pass, and the binding loop below walks the same table,
    // which is what keeps each value with its column.
    for (const OrderRecord::Param &p : OrderRecord::orderParams()) {
        columns += std::string(", ") + p.column;
        // The cast turns an empty text into 0. The column's INTEGER type alone would store an
        // empty text unchanged.
        marks += isCountColumn(p.column) ? ", CAST(? AS INTEGER)" : ", ?";
    }
    SqliteStatement insert(m_db, "INSERT INTO orders (" + columns + ") VALUES (" + marks + ")");
    insert.bind(1, draft.key.companyId).bind(2, draft.key.somNo).bind(3, draft.key.centerId);
    insert.bind(4, std::int64_t(state)).bind(5, dateTimeText(regdate).toStdString());
    insert.bind(6, pickup.toStdString()).bind(7, complete.toStdString());
    // The seven fixed columns take marks 1 to 7.
    int index = 8;
    for (const OrderRecord::Param &p : OrderRecord::orderParams()) {
        // A parameter absent from the draft is bound as empty text, so the column's DEFAULT does
        // not apply; an absent payment_type is stored as '' and not as '01'.
        const auto it = draft.params.find(p.number);
        insert.bind(index++, it == draft.params.end() ? std::string() : it->second);
    }
    insert.run();
}

// The answer holds only as long as the caller keeps the lock, so the test and the insert that
// follows belong under the same one.
bool OrderStore::exists(const OrderKey &key)
{
    SqliteStatement q(m_db, "SELECT 1 FROM orders WHERE company_id = ? AND som_no = ? AND center_id = ?");
    q.bind(1, key.companyId).bind(2, key.somNo).bind(3, key.centerId);
    return q.step();
}

// Returns the agent's profile, or nothing for both an unknown agent and a wrong password, so the
// caller cannot tell the two apart. The row is copied out under the lock, and the password is then
// checked against the copy.
std::optional<AgentProfile> OrderStore::signIn(const std::string &agentId, const std::string &password)
{
    PasswordHash stored;
    AgentProfile profile;
    bool known = false;
    {
        std::lock_guard lock(m_mutex);
        SqliteStatement q(m_db, "SELECT salt, digest, iterations, company_group, manager_type FROM agents "
                                "WHERE agent_id = ?");
        q.bind(1, agentId);
        if (q.step()) {
            known = true;
            stored.salt = q.blob(0);
            stored.digest = q.blob(1);
            stored.iterations = static_cast<int>(q.integer(2));
            profile.companyGroup = q.text(3);
            profile.managerType = q.text(4);
        }
    }
    // An unknown agent costs the same digest as a known one, so the reply time does not tell which
    // identifiers exist. The digest runs outside the lock; it is the slow part.
    if (!known) {
        // The decoy is hashed once, by the first sign-in with an unknown identifier. C++ makes the
        // initialisation of a function's static thread-safe, so it needs no m_mutex.
        static const PasswordHash decoy = Password::hash("decoy");
        // The result is dropped on purpose; the answer is a refusal even if the password matches
        // the decoy.
        Password::verify(password, decoy);
        return std::nullopt;
    }
    if (!Password::verify(password, stored))
        return std::nullopt;
    return profile;
}

// Reads the columns by position, so the SELECT list and the numbers below have to change together.
// The order by name matters to the shop list: without a located address all distances are 0, and
// its stable sort then leaves the shops as they come from here.
std::vector<Shop> OrderStore::loadShops()
{
    SqliteStatement q(m_db, "SELECT company_id, center_id, company_part, company_code, company_name, "
                            "company_tel, addr1, addr2, addr3, road, businessno, vancompany, vancode, "
                            "lat, lng, x, y FROM shops ORDER BY company_name");
    std::vector<Shop> shops;
    while (q.step()) {
        Shop s;
        s.companyId = q.text(0);
        s.centerId = q.text(1);
        s.companyPart = q.text(2);
        s.companyCode = q.text(3);
        s.name = q.text(4);
        s.tel = q.text(5);
        s.addr1 = q.text(6);
        s.addr2 = q.text(7);
        s.addr3 = q.text(8);
        s.road = q.text(9);
        s.businessNo = q.text(10);
        s.vanCompany = q.text(11);
        s.vanCode = q.text(12);
        s.lat = q.real(13);
        s.lng = q.real(14);
        s.x = q.real(15);
        s.y = q.real(16);
        shops.push_back(std::move(s));
    }
    return shops;
}

std::vector<Shop> OrderStore::shops()
{
    std::lock_guard lock(m_mutex);
    return loadShops();
}

// Runs one SELECT for a kind of reply and returns its rows as name and text pairs. The where and
// orderBy texts are placed in the statement as they are, so they must come from the program, with
// caller data passed only in values, in the order of the marks.
std::vector<OrderRecord::Row> OrderStore::selectOrders(unsigned use, const std::string &where,
                                                       const std::vector<std::string> &values,
                                                       const std::string &orderBy, std::optional<int> most)
{
    std::vector<const char *> names;
    std::string sql = "SELECT ";
    for (const OrderRecord::Member &m : OrderRecord::members()) {
        // Leaves out the members that this kind of reply does not carry.
        if (!(m.uses & use))
            continue;
        if (!names.empty())
            sql += ", ";
        sql += memberExpression(m.name, use);
        // Names are added together with their columns, so column i of the result belongs to
        // names[i].
        names.push_back(m.name);
    }
    sql += " FROM orders WHERE " + where;
    if (!orderBy.empty())
        sql += " ORDER BY " + orderBy;
    // SQLite takes a negative LIMIT as no limit, so a negative number is raised to 0; only an
    // absent value leaves the list uncut.
    if (most)
        sql += " LIMIT " + std::to_string(std::max(*most, 0));

    SqliteStatement q(m_db, sql);
    for (size_t i = 0; i < values.size(); ++i)
        q.bind(static_cast<int>(i + 1), values[i]);
    std::vector<OrderRecord::Row> rows;
    while (q.step()) {
        OrderRecord::Row row;
        row.reserve(names.size());
        for (size_t i = 0; i < names.size(); ++i)
            row.emplace_back(names[i], q.text(static_cast<int>(i)));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Lists the orders still under way, newest first; an empty companyId asks for those of all shops.
// ?1 stands twice in the condition but is bound once. The rowid settles the order of rows
// registered in the same second.
std::vector<OrderRecord::Row> OrderStore::boardOrders(const std::string &companyId)
{
    std::lock_guard lock(m_mutex);
    return selectOrders(OrderRecord::Board, "state BETWEEN 1 AND 4 AND (?1 = '' OR company_id = ?1)",
                        {companyId}, "regdate DESC, rowid DESC");
}

// Finds nothing once the order is delivered or cancelled, even though its row still exists. The
// three key columns are the primary key, so there is at most one row.
std::optional<OrderRecord::Row> OrderStore::boardOrder(const OrderKey &key)
{
    std::lock_guard lock(m_mutex);
    auto rows = selectOrders(OrderRecord::Board,
                             "state BETWEEN 1 AND 4 AND company_id = ? AND som_no = ? AND center_id = ?",
                             {key.companyId, key.somNo, key.centerId}, {});
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

// Unlike boardOrder(), this finds an order in any state and returns the longer set of members
// marked Info.
std::optional<OrderRecord::Row> OrderStore::orderInfo(const OrderKey &key)
{
    std::lock_guard lock(m_mutex);
    auto rows = selectOrders(OrderRecord::Info, "company_id = ? AND som_no = ? AND center_id = ?",
                             {key.companyId, key.somNo, key.centerId}, {});
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

namespace {

// The WHERE of a completed-order search and its values. Each part is one an index answers: the days from
// orders_by_state, a shop name through the shops it names (a short table) and the primary key, a
// telephone through the trigram index of customers' digits. With a keyword the state is written "+state"
// so that it cannot drive the search: through orders_by_state it would walk every finished order.
std::pair<std::string, std::vector<std::string>>
completedWhere(const std::string &firstDay, const std::string &lastDay, const std::string &keyword)
{
    std::string where = keyword.empty() ? "state IN (5, 9)" : "+state IN (5, 9)";
    std::vector<std::string> values;
    // Both days are expected together or not at all, so only the first is tested. The last day is
    // included: the 17th becomes a registration time below the 18th, which lets 23:59:59 on the
    // 17th through. The days select by registration, while the list is sorted by completion.
    if (!firstDay.empty()) {
        where += " AND regdate >= ? AND regdate < date(?, '+1 day')";
        values.push_back(firstDay);
        values.push_back(lastDay);
    }
    // instr() looks for the keyword as plain text, so % and _ in it have no special meaning, as
    // they would with LIKE. The bracket opened here holds the shop and telephone conditions
    // together, so that OR does not escape the state and day limits.
    if (!keyword.empty()) {
        where += " AND (company_id IN (SELECT company_id FROM shops WHERE instr(company_name, ?) > 0)";
        values.push_back(keyword);
        // Agents type telephone numbers without "-" (the search box says so); the index holds digits only.
        // Three characters make one trigram; fewer cannot name a number.
        std::string digits;
        // Removes the same two characters that the triggers remove from end_tel. Any other
        // character stays, so a keyword with letters in it does not match a number by its digits
        // alone.
        for (const char c : keyword) {
            if (c != '-' && c != ' ')
                digits += c;
        }
        // Counted in characters and not in bytes: one Hangul syllable is three bytes in UTF-8 and
        // would otherwise pass as three characters.
        if (QString::fromStdString(digits).size() >= 3) {
            // In double quotes FTS5 reads the keyword as one phrase, so words such as OR and signs
            // such as * lose their meaning as operators; a quote inside is doubled. The trigrams
            // must then follow one another: 9153 is looked up as 915 and 153 side by side.
            std::string phrase = "\"";
            for (const char c : digits)
                phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
            phrase += '"';
            where += " OR rowid IN (SELECT rowid FROM finished_tel WHERE finished_tel MATCH ?)";
            values.push_back(phrase);
        }
        where += ")";
    }
    // The values stand in the order of their marks: the two days, the shop name, the telephone
    // phrase. A new condition has to add its text and its value at the same place.
    return {where, values};
}

} // namespace

// Returns delivered and cancelled orders, the latest completed first. The limit is applied after
// sorting, so most keeps the newest; without it the whole result is returned.
std::vector<OrderRecord::Row> OrderStore::completedOrders(const std::string &firstDay,
                                                          const std::string &lastDay,
                                                          const std::string &keyword, std::optional<int> most)
{
    std::lock_guard lock(m_mutex);
    const auto [where, values] = completedWhere(firstDay, lastDay, keyword);
    return selectOrders(OrderRecord::Completed, where, values, "complete_time DESC, rowid DESC", most);
}

// Shows how SQLite would run the search of completedOrders(). It shares completedWhere() and the
// sort order with it, so a change to the conditions shows up here, but it selects all columns and
// sets no limit.
std::vector<std::string> OrderStore::completedQueryPlan(const std::string &firstDay,
                                                        const std::string &lastDay,
                                                        const std::string &keyword)
{
    std::lock_guard lock(m_mutex);
    const auto [where, values] = completedWhere(firstDay, lastDay, keyword);
    SqliteStatement q(m_db, "EXPLAIN QUERY PLAN SELECT * FROM orders WHERE " + where +
                                " ORDER BY complete_time DESC, rowid DESC");
    for (size_t i = 0; i < values.size(); ++i)
        q.bind(static_cast<int>(i + 1), values[i]);
    std::vector<std::string> steps;
    // Column 3 of EXPLAIN QUERY PLAN is the readable description of a step.
    while (q.step())
        steps.push_back(q.text(3));
    return steps;
}

// The test for the key and the insert share one lock and one transaction, so two requests with the
// same number cannot both find it free. An order that was cancelled or delivered still occupies
// its key.
Change OrderStore::addOrder(const OrderDraft &draft, const QDateTime &now)
{
    std::lock_guard lock(m_mutex);
    SqliteTransaction tx(m_db);
    if (exists(draft.key))
        return Change::Duplicate;
    insertOrder(draft, OrderState::Ordered, now, {}, {});
    tx.commit();
    return Change::Done;
}

// Overwrites parameters 15 to 34 of an order in state 1, 2 or 3; the shop's own fields and the
// state stay as they are. Each refusal returns before anything is written. As finished orders are
// refused, the indexed telephone number of such an order cannot be changed here.
Change OrderStore::changeOrder(const OrderDraft &draft)
{
    std::lock_guard lock(m_mutex);
    SqliteTransaction tx(m_db);
    SqliteStatement state(m_db,
                          "SELECT state FROM orders WHERE company_id = ? AND som_no = ? AND center_id = ?");
    state.bind(1, draft.key.companyId).bind(2, draft.key.somNo).bind(3, draft.key.centerId);
    if (!state.step())
        return Change::NotFound;
    const auto current = state.integer(0);
    // Has to come before the next test: Cancelled is 9, so "Paying or above" would catch it and
    // give the wrong reason.
    if (current == OrderState::Cancelled)
        return Change::AlreadyCancelled;
    if (current >= OrderState::Paying)
        return Change::TooLate;

    // The SET list is built from the same table and the same lower bound as the binding loop
    // below; if one of them changes, the other must follow.
    std::string sets;
    for (const OrderRecord::Param &p : OrderRecord::orderParams()) {
        if (p.number < OrderRecord::kFirstChangeableParam)
            continue;
        if (!sets.empty())
            sets += ", ";
        sets += std::string(p.column) + (isCountColumn(p.column) ? " = CAST(? AS INTEGER)" : " = ?");
    }
    SqliteStatement update(m_db, "UPDATE orders SET " + sets +
                                     " WHERE company_id = ? AND som_no = ? AND center_id = ?");
    int index = 1;
    for (const OrderRecord::Param &p : OrderRecord::orderParams()) {
        // at() throws when a parameter is missing, so the draft must hold all the numbers from 15
        // to 34. An absent value is therefore an error here, while insertOrder() stores it as
        // empty.
        if (p.number >= OrderRecord::kFirstChangeableParam)
            update.bind(index++, draft.params.at(p.number));
    }
    // After the loop index is the first mark behind the SET list: twenty parameters take 1 to 20,
    // and the key takes 21 to 23.
    update.bind(index, draft.key.companyId)
        .bind(index + 1, draft.key.somNo)
        .bind(index + 2, draft.key.centerId);
    update.run();
    tx.commit();
    return Change::Done;
}

// Cancels an order in state 1 or 2. The limit is tighter than in changeOrder(), which still
// accepts state 3.
Change OrderStore::cancelOrder(const OrderKey &key, const QDateTime &now)
{
    std::lock_guard lock(m_mutex);
    SqliteTransaction tx(m_db);
    SqliteStatement state(m_db,
                          "SELECT state FROM orders WHERE company_id = ? AND som_no = ? AND center_id = ?");
    state.bind(1, key.companyId).bind(2, key.somNo).bind(3, key.centerId);
    if (!state.step())
        return Change::NotFound;
    const auto current = state.integer(0);
    // Tested first because the code for a cancelled order, 9, would also satisfy the test below.
    if (current == OrderState::Cancelled)
        return Change::AlreadyCancelled;
    if (current >= OrderState::PickedUp)
        return Change::TooLate;
    // The moment of cancelling goes into complete_time, by which the completed list is sorted.
    // Setting the state to 9 also fires the update trigger, which adds the customer's number to
    // the search index.
    SqliteStatement update(m_db, "UPDATE orders SET state = ?, complete_time = ? "
                                 "WHERE company_id = ? AND som_no = ? AND center_id = ?");
    update.bind(1, std::int64_t(OrderState::Cancelled)).bind(2, dateTimeText(now).toStdString());
    update.bind(3, key.companyId).bind(4, key.somNo).bind(5, key.centerId).run();
    tx.commit();
    return Change::Done;
}

// Turns the orders under way at a centre into a gauge value of 6 per order, held at 60: three
// orders give 18, and twelve give 60 and not 72. An unknown centre gives 0.
int OrderStore::centerLoad(const std::string &centerId)
{
    std::lock_guard lock(m_mutex);
    SqliteStatement q(m_db, "SELECT count(*) FROM orders WHERE center_id = ? AND state BETWEEN 1 AND 4");
    q.bind(1, centerId);
    // count(*) returns a row even when nothing matches, so the result of step() needs no test.
    q.step();
    // Ten orders on the road fill the gauge; the desk shows "delayed" from three and "bad" from seven.
    return static_cast<int>(std::min<std::int64_t>(60, q.integer(0) * 6));
}

// Returns an empty text for a centre that is not in the table.
std::string OrderStore::companyGroupOf(const std::string &centerId)
{
    std::lock_guard lock(m_mutex);
    SqliteStatement q(m_db, "SELECT company_group FROM centers WHERE center_id = ?");
    q.bind(1, centerId);
    return q.step() ? q.text(0) : std::string();
}

// Moves one order under way a single state forward and reports its key, new state and company
// group. It returns nothing when the board is empty or the row was not updated. The left join
// keeps orders whose centre is not in the centers table; their group is then empty.
std::optional<Progress> OrderStore::advanceRandomOrder(std::mt19937 &rng, const QDateTime &now)
{
    std::lock_guard lock(m_mutex);
    SqliteTransaction tx(m_db);
    SqliteStatement pick(m_db, "SELECT o.company_id, o.som_no, o.center_id, o.state, "
                               "coalesce(c.company_group, '') FROM orders o "
                               "LEFT JOIN centers c ON c.center_id = o.center_id "
                               "WHERE o.state BETWEEN 1 AND 4 ORDER BY o.regdate, o.rowid");
    // The rows are all read before one is chosen, because the range of the draw depends on how
    // many there are.
    std::vector<std::pair<Progress, int>> candidates;
    while (pick.step()) {
        Progress p;
        p.key = {pick.text(0), pick.text(1), pick.text(2)};
        p.companyGroup = pick.text(4);
        candidates.emplace_back(std::move(p), static_cast<int>(pick.integer(3)));
    }
    if (candidates.empty())
        return std::nullopt;
    // The older half of the board moves first, as on a real evening.
    const size_t range = std::max<size_t>(1, (candidates.size() + 1) / 2);
    // With five candidates the range is 3, so one of the three oldest is drawn; a single candidate
    // gives a range of 1. Both names refer to the element in the vector, not to copies.
    auto &[progress, state] = candidates[std::uniform_int_distribution<size_t>(0, range - 1)(rng)];
    // The query returns states 1 to 4 only, so the result is at most 5, Delivered, and can't reach
    // the code for a cancelled order.
    progress.newState = state + 1;

    const std::string stamp = dateTimeText(now).toStdString();
    // Reaching 3 stamps the pickup and reaching 5 the completion; other steps keep the times they
    // find. The old state is part of the condition, so the update changes nothing if the order is
    // no longer in the state that was read.
    SqliteStatement update(m_db, "UPDATE orders SET state = ?1, "
                                 "pickup_time = CASE WHEN ?1 = 3 THEN ?2 ELSE pickup_time END, "
                                 "complete_time = CASE WHEN ?1 = 5 THEN ?2 ELSE complete_time END "
                                 "WHERE company_id = ?3 AND som_no = ?4 AND center_id = ?5 AND state = ?6");
    update.bind(1, std::int64_t(progress.newState)).bind(2, stamp);
    update.bind(3, progress.key.companyId).bind(4, progress.key.somNo).bind(5, progress.key.centerId);
    update.bind(6, std::int64_t(state)).run();
    if (m_db.changes() != 1)
        return std::nullopt;
    tx.commit();
    return progress;
}

// Registers a new order, due in 60, 90 or 120 minutes, for a shop drawn at random. It returns
// nothing when there are no shops or when the generated key is already taken; it does not try a
// second draw.
std::optional<Progress> OrderStore::addRandomOrder(std::mt19937 &rng, const QDateTime &now)
{
    std::lock_guard lock(m_mutex);
    SqliteTransaction tx(m_db);
    const std::vector<Shop> shops = loadShops();
    if (shops.empty())
        return std::nullopt;
    const Shop &shop = shops[std::uniform_int_distribution<size_t>(0, shops.size() - 1)(rng)];
    const QDateTime arrive = now.addSecs(60 * 30 * std::uniform_int_distribution<int>(2, 4)(rng));
    const OrderDraft draft = DemoOrders::make(shop, rng, now, arrive);
    if (exists(draft.key))
        return std::nullopt;
    insertOrder(draft, OrderState::Ordered, now, {}, {});
    // Asked directly and not through companyGroupOf(), which takes the lock that is already held
    // here.
    SqliteStatement group(m_db, "SELECT company_group FROM centers WHERE center_id = ?");
    group.bind(1, shop.centerId);
    Progress p;
    p.key = draft.key;
    p.newState = OrderState::Ordered;
    p.companyGroup = group.step() ? group.text(0) : std::string();
    tx.commit();
    return p;
}

} // namespace devserver
