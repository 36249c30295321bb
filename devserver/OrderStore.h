#pragma once

#include "OrderRecord.h"
#include "Sqlite.h"

#include <QDateTime>

#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace devserver {

struct OrderKey
{
    std::string companyId;
    std::string somNo;
    std::string centerId;
};

struct AgentProfile
{
    std::string companyGroup;
    std::string managerType;
};

struct Shop
{
    std::string companyId, centerId, companyPart, companyCode, name, tel;
    std::string addr1, addr2, addr3, road, businessNo, vanCompany, vanCode;
    double lat = 0, lng = 0, x = 0, y = 0;
};

// An order as the desk sends it: the key and the values of param4 to param34 by number.
struct OrderDraft
{
    OrderKey key;
    std::map<int, std::string> params;
};

enum class Change { Done, NotFound, Duplicate, TooLate, AlreadyCancelled };

// A state step the activity simulator made, for the notice to the manager clients.
struct Progress
{
    OrderKey key;
    int newState = 0;
    std::string companyGroup;
};

// The service's data: one SQLite connection, used by one thread at a time. The HTTP threads share one
// store behind its mutex; the manager thread has a store of its own on the same file.
class OrderStore
{
public:
    explicit OrderStore(const std::string &path);

    // Creates the schema and the demo data in a new file, or checks the version of an existing one.
    // Runs once at start, before any other connection is opened.
    void prepare(const QDateTime &now);

    std::optional<AgentProfile> signIn(const std::string &agentId, const std::string &password);
    std::vector<Shop> shops();

    std::vector<OrderRecord::Row> boardOrders(const std::string &companyId);
    std::optional<OrderRecord::Row> boardOrder(const OrderKey &key);
    std::optional<OrderRecord::Row> orderInfo(const OrderKey &key);
    // An empty first day means the whole period. Newest completion first; at most `most` of them when
    // given.
    std::vector<OrderRecord::Row> completedOrders(const std::string &firstDay, const std::string &lastDay,
                                                  const std::string &keyword,
                                                  std::optional<int> most = std::nullopt);
    // The steps SQLite takes for that search (EXPLAIN QUERY PLAN), to show it uses its indexes.
    std::vector<std::string> completedQueryPlan(const std::string &firstDay, const std::string &lastDay,
                                                const std::string &keyword);
    // Finished orders of the demo over the `days` before `now`'s day, `perDay` a day; a new data folder
    // holds kHistoryDays of kHistoryPerDay.
    static constexpr int kHistoryDays = 100;
    static constexpr int kHistoryPerDay = 240;
    void seedFinishedHistory(const QDateTime &now, int days, int perDay);
    // The customer's telephone of finished order n of that history. The history draws its numbers from a
    // cycle of 10000, so the customers of the first orders come back: each has two or three orders.
    static std::string finishedHistoryTelephone(int n);
    // `count` orders in progress as a busy centre has them, for measuring the desk against a large board:
    // every state, spread over the shops, registered over the three hours before `now`. Their order
    // numbers carry two digits more than a desk's, so they never meet an order a desk registers.
    void seedOrdersInProgress(const QDateTime &now, int count);

    Change addOrder(const OrderDraft &draft, const QDateTime &now);
    Change changeOrder(const OrderDraft &draft);
    Change cancelOrder(const OrderKey &key, const QDateTime &now);

    // In-progress orders of a delivery centre, as a load from 0 (idle) to 60 (overrun).
    int centerLoad(const std::string &centerId);
    std::string companyGroupOf(const std::string &centerId);

    // Moves one random order in progress a state further; nothing when no order is in progress.
    std::optional<Progress> advanceRandomOrder(std::mt19937 &rng, const QDateTime &now);
    // Registers an order for a random shop as another desk would; returns its key.
    std::optional<Progress> addRandomOrder(std::mt19937 &rng, const QDateTime &now);

private:
    void createSchema();
    void seed(const QDateTime &now);
    void addFinishedHistory(const QDateTime &now, int days, int perDay);
    // The shops' demo customer addresses, in the connection's temporary table demo_address, for the
    // orders made inside SQLite.
    void fillDemoAddresses();
    bool exists(const OrderKey &key);
    void insertOrder(const OrderDraft &draft, int state, const QDateTime &regdate, const QString &pickup,
                     const QString &complete);
    std::vector<OrderRecord::Row> selectOrders(unsigned use, const std::string &where,
                                               const std::vector<std::string> &values,
                                               const std::string &orderBy,
                                               std::optional<int> most = std::nullopt);
    std::vector<Shop> loadShops();

    std::mutex m_mutex;
    SqliteConnection m_db;
};

// Date-times travel as "YYYY-MM-DD HH:NN:SS" in local time.
QString dateTimeText(const QDateTime &t);

} // namespace devserver
