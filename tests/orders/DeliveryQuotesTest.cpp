// The shops' delivery-time quotes: the median of today's delivered orders of each shop, from at least
// five of them, with cancelled orders and other days left out; and the quotes kept for five minutes,
// asked on the board's request line at most once at a time, against the real devserver.
#include "orders/DeliveryQuotes.h"
#include "orders/CompletedSearch.h"

#include "DevServer.h"
#include "Eventually.h"
#include "OrderStore.h"
#include "QStringPrinter.h"
#include "board/PostQueue.h"
#include "common/DeployConfig.h"
#include "geo/shopu.h"
#include "platform/AppClock.h"
#include "service/WebPost.h"
#include "widgets/StringGrid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QDate kToday{2026, 6, 2};

struct Finished
{
    const char *shop;
    const char *state2;
    const char *regdate;
    const char *completeTime;
};

// A "completelist" reply holding every member of each row.
QByteArray finishedReply(std::initializer_list<Finished> orders)
{
    QJsonArray rows;
    for (const Finished &order : orders) {
        QJsonObject row;
        for (const QByteArray &name : CompletedList::Members::names())
            row.insert(QString::fromLatin1(name), QString());
        row.insert(QStringLiteral("company_id"), QString::fromUtf8(order.shop));
        row.insert(QStringLiteral("state2"), QString::fromUtf8(order.state2));
        row.insert(QStringLiteral("regdate"), QString::fromUtf8(order.regdate));
        row.insert(QStringLiteral("complete_time"), QString::fromUtf8(order.completeTime));
        rows.append(row);
    }
    const QJsonObject reply{{QStringLiteral("results"), QStringLiteral("1")},
                            {QStringLiteral("records"), QString::number(rows.size())},
                            {QStringLiteral("returnmsg"), QString()},
                            {QStringLiteral("rows"), rows}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

TEST(ShopQuotes, TheMedianOfTodaysDeliveredOrdersFromFiveOn)
{
    const QByteArray reply = finishedReply({
        // A: five delivered orders of 30, 40, 42, 50 and 90 minutes; a cancelled one of 5 minutes does not
        // count.
        {"A", "1", "2026-06-02 11:00:00", "2026-06-02 11:30:00"},
        {"A", "1", "2026-06-02 11:10:00", "2026-06-02 11:50:00"},
        {"A", "1", "2026-06-02 11:20:00", "2026-06-02 12:02:00"},
        {"A", "1", "2026-06-02 11:30:00", "2026-06-02 12:20:00"},
        {"A", "1", "2026-06-02 11:40:00", "2026-06-02 13:10:00"},
        {"A", "2", "2026-06-02 11:50:00", "2026-06-02 11:55:00"},
        // B: four delivered and two cancelled: under the floor.
        {"B", "1", "2026-06-02 10:00:00", "2026-06-02 10:30:00"},
        {"B", "1", "2026-06-02 10:00:00", "2026-06-02 10:30:00"},
        {"B", "1", "2026-06-02 10:00:00", "2026-06-02 10:30:00"},
        {"B", "1", "2026-06-02 10:00:00", "2026-06-02 10:30:00"},
        {"B", "5", "2026-06-02 10:00:00", "2026-06-02 10:01:00"},
        {"B", "", "2026-06-02 10:00:00", "2026-06-02 10:01:00"},
        // C: six, an even count: the middle two of 20, 30, 40, 41, 50, 60 minutes average 40.5 → 41;
        // the last is registered late at night and delivered after midnight.
        {"C", "1", "2026-06-02 09:00:00", "2026-06-02 09:20:00"},
        {"C", "1", "2026-06-02 09:00:00", "2026-06-02 09:30:00"},
        {"C", "1", "2026-06-02 09:00:00", "2026-06-02 09:40:00"},
        {"C", "1", "2026-06-02 09:00:00", "2026-06-02 09:41:00"},
        {"C", "1", "2026-06-02 09:00:00", "2026-06-02 09:50:00"},
        {"C", "1", "2026-06-02 23:30:00", "2026-06-03 00:30:00"},
        // D: five delivered, but two were registered yesterday and one ends before it began.
        {"D", "1", "2026-06-01 23:50:00", "2026-06-02 00:20:00"},
        {"D", "1", "2026-06-01 22:00:00", "2026-06-01 22:30:00"},
        {"D", "1", "2026-06-02 12:00:00", "2026-06-02 11:00:00"},
        {"D", "1", "2026-06-02 12:00:00", "2026-06-02 12:25:00"},
        {"D", "1", "2026-06-02 12:00:00", "2026-06-02 12:25:00"},
    });
    const ShopQuotes quotes = readShopQuotes(reply, kToday);
    EXPECT_EQ(quotes.value(QStringLiteral("A")), (ShopQuote{5, 42}));
    EXPECT_EQ(quotes.value(QStringLiteral("B")), (ShopQuote{4, -1}));
    EXPECT_EQ(quotes.value(QStringLiteral("C")), (ShopQuote{6, 41}));
    EXPECT_EQ(quotes.value(QStringLiteral("D")), (ShopQuote{2, -1}));
    EXPECT_FALSE(quotes.contains(QStringLiteral("E")));

    EXPECT_EQ(shopQuoteText(quotes.value(QStringLiteral("A"))), QStringLiteral("약 42분"));
    EXPECT_EQ(shopQuoteText(quotes.value(QStringLiteral("B"))), QStringLiteral("—"));
    EXPECT_EQ(shopQuoteBasis(ShopQuote{23, 42}, ShopLoad{7, 2}),
              QStringLiteral("오늘 배달 23건 중앙값 42분, 진행 7건, 지연 2건"));

    // The same orders read on the next day quote nothing of today's.
    const ShopQuotes tomorrow = readShopQuotes(reply, kToday.addDays(1));
    EXPECT_TRUE(tomorrow.isEmpty());
    // A reply that cannot be read quotes nothing and throws nothing.
    EXPECT_TRUE(readShopQuotes(QByteArrayLiteral("{\"results\":"), kToday).isEmpty());
}

TEST(ShopQuotes, TheShopWindowShowsThemWhenTheyComeAndWarnsOfALateShop)
{
    Tshopf window;
    StringGrid *grid = window.grid_shop();
    EXPECT_EQ(grid->cell(Tshopf::ColQuote, 0), QStringLiteral("예상"));
    EXPECT_GT(grid->columnWidth(Tshopf::ColQuote), 0);
    grid->setRowCount(3);
    grid->setCell(Tshopf::ColCompanyId, 1, QStringLiteral("A"));
    grid->setCell(Tshopf::ColCompanyId, 2, QStringLiteral("B"));
    window.setShopLoads({{QStringLiteral("A"), ShopLoad{7, 2}}, {QStringLiteral("B"), ShopLoad{1, 0}}});
    // Before the quotes come the column is empty, not "—".
    EXPECT_TRUE(grid->cell(Tshopf::ColQuote, 1).isEmpty());

    window.setShopQuotes({{QStringLiteral("A"), ShopQuote{23, 42}}});
    EXPECT_EQ(grid->cell(Tshopf::ColQuote, 1), QStringLiteral("약 42분"));
    EXPECT_EQ(grid->cell(Tshopf::ColQuote, 2), QStringLiteral("—"));
    const StringGridModel *model = grid->gridModel();
    const QModelIndex late = model->index(0, Tshopf::ColQuote);
    const QModelIndex calm = model->index(1, Tshopf::ColQuote);
    EXPECT_EQ(model->data(late, Qt::ForegroundRole).value<QColor>(), Tshopf::warningColor());
    EXPECT_FALSE(model->data(calm, Qt::ForegroundRole).isValid());
    EXPECT_EQ(model->data(late, Qt::ToolTipRole).toString(),
              QStringLiteral("오늘 배달 23건 중앙값 42분, 진행 7건, 지연 2건"));
    EXPECT_EQ(model->data(calm, Qt::ToolTipRole).toString(),
              QStringLiteral("오늘 배달 0건, 진행 1건, 지연 0건"));
    // The other columns keep the grid's own look.
    EXPECT_FALSE(model->data(model->index(0, Tshopf::ColLate), Qt::ForegroundRole).isValid());
}

// The devserver on a data folder whose day so far holds finished orders: the demo's history ends
// yesterday, so a day's worth is added for today, each delivered 47 minutes after its registration.
class DeliveryQuotesDevServerTest : public ::testing::Test
{
protected:
    static constexpr int kMinutes = 47;

    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        {
            devserver::OrderStore store(s_dir->filePath(QStringLiteral("devserver.sqlite3")).toStdString());
            const QDateTime now = QDateTime::currentDateTime();
            store.prepare(now);
            store.seedFinishedHistory(now.addDays(1), 1, 240);
        }
        s_server = new DevServer({}, s_dir->path());
        s_startError = s_server->start() ? QString() : s_server->errorText();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_dir;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_server->isRunning()) << s_startError.toStdString();
        DeployConfig::setCurrent(s_server->deployConfig());
    }
    static DevServer &server() { return *s_server; }
    static inline QTemporaryDir *s_dir = nullptr;
    static inline DevServer *s_server = nullptr;
    static inline QString s_startError;

    void TearDown() override
    {
        AppClock::setSourceForTesting({});
        DeployConfig::setCurrent(DeployConfig());
    }
};

TEST_F(DeliveryQuotesDevServerTest, OneRequestPerFiveMinutesAndNoneWhileOneIsOut)
{
    const QDateTime start = QDateTime::currentDateTime();
    // Far enough from midnight that the five minutes stay on one day.
    if (start.time() > QTime(23, 50) || start.time() < QTime(0, 5))
        GTEST_SKIP() << "too close to midnight";
    QDateTime now = start;
    AppClock::setSourceForTesting([&now] { return now; });

    TWebPost post;
    PostQueue queue{&post};
    DeliveryQuotes quotes(&queue);
    int changed = 0;
    QObject::connect(&quotes, &DeliveryQuotes::quotesChanged, &quotes, [&changed] { ++changed; });

    // Two opens while the first answer is out ask once.
    quotes.askIfStale();
    quotes.askIfStale();
    EXPECT_TRUE(quotes.isAsking());
    EXPECT_EQ(quotes.requests(), 1);
    EXPECT_EQ(queue.waitingCount(), 0);
    ASSERT_EVENTUALLY(!quotes.isAsking(), 20000);
    EXPECT_EQ(changed, 1);
    ASSERT_TRUE(quotes.keptSince().has_value());
    EXPECT_EQ(*quotes.keptSince(), start);

    // The quotes are those of today's finished orders, as the service lists them.
    const QString today = start.date().toString(QStringLiteral("yyyy-MM-dd"));
    const DevServer::Reply direct = server().command(
        "completelist",
        {{"param11", today.toStdString()}, {"param12", today.toStdString()}, {"param13", ""}});
    EXPECT_EQ(quotes.quotes(), readShopQuotes(QByteArray::fromStdString(direct.body), start.date()));
    // Every shop with five delivered orders today quotes their time.
    int quoted = 0;
    for (const ShopQuote &quote : quotes.quotes()) {
        if (quote.delivered >= ShopQuote::kLeastOrders) {
            EXPECT_EQ(quote.minutes, kMinutes);
            ++quoted;
        }
    }
    EXPECT_GT(quoted, 0);

    // Opens within five minutes ask nothing; the first one after asks again.
    now = start.addSecs(4 * 60 + 59);
    quotes.askIfStale();
    EXPECT_FALSE(quotes.isAsking());
    EXPECT_EQ(quotes.requests(), 1);
    now = start.addSecs(5 * 60);
    quotes.askIfStale();
    EXPECT_EQ(quotes.requests(), 2);
    ASSERT_EVENTUALLY(!quotes.isAsking(), 20000);
    EXPECT_EQ(*quotes.keptSince(), start.addSecs(5 * 60));
    EXPECT_EQ(changed, 2);
}

TEST_F(DeliveryQuotesDevServerTest, QuotesOfYesterdayAreAskedAgainAfterMidnight)
{
    const QDateTime start = QDateTime::currentDateTime();
    if (start.time() > QTime(23, 50) || start.time() < QTime(0, 5))
        GTEST_SKIP() << "too close to midnight";
    // The kept quotes were asked a minute before midnight; a minute after it they are another day's.
    QDateTime now(start.date().addDays(-1), QTime(23, 59));
    AppClock::setSourceForTesting([&now] { return now; });
    TWebPost post;
    PostQueue queue{&post};
    DeliveryQuotes quotes(&queue);
    quotes.askIfStale();
    ASSERT_EVENTUALLY(!quotes.isAsking(), 20000);
    now = QDateTime(start.date(), QTime(0, 1));
    quotes.askIfStale();
    EXPECT_EQ(quotes.requests(), 2);
    ASSERT_EVENTUALLY(!quotes.isAsking(), 20000);
}

} // namespace
