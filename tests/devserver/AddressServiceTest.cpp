// The devserver's address search and geocoding in-process, over loopback HTTP: the bound on the words of
// a query, and a geocoding that is answered while a slow search is in the middle of reading the set.

#include "AddressService.h"
#include "AddressBook.h"
#include "OrderStore.h"
#include "Sqlite.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace devserver;

namespace {

// The address set the devserver shares beside the program; made once by whichever test needs it first.
std::string addressSetPath()
{
    const QString dir = QFileInfo(QStringLiteral(DESK_DEVSERVER_PATH)).absolutePath();
    return QDir(dir).absoluteFilePath(QStringLiteral("desk_devserver_addresses.sqlite3")).toStdString();
}

std::string elementText(const std::string &xml, const std::string &name)
{
    const std::string open = "<" + name + ">";
    const size_t start = xml.find(open);
    if (start == std::string::npos)
        return {};
    const size_t end = xml.find("</" + name + ">", start);
    return end == std::string::npos ? std::string()
                                    : xml.substr(start + open.size(), end - start - open.size());
}

size_t count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// An address service of its own on a loopback port, the search and the geocoding on the same server.
class AddressServer
{
public:
    explicit AddressServer(AddressBook &book) : m_service(book)
    {
        m_service.registerOn(m_server, m_server);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~AddressServer()
    {
        // stop() reaches only a server that has entered its loop.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_server.stop();
        m_thread.join();
    }

    std::unique_ptr<httplib::Client> client() const
    {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", m_port);
        // Bounds a broken run only; nothing here is timed.
        c->set_read_timeout(300, 0);
        return c;
    }

    std::string search(const std::string &keyword) const
    {
        const httplib::Params query = {{"confmKey", AddressService::kDefaultJusoKey},
                                       {"currentPage", "1"},
                                       {"countPerPage", "100"},
                                       {"keyword", keyword}};
        const auto result = client()->Get("/addrlink/addrLinkApi.do", query, httplib::Headers());
        return result ? result->body : std::string("(no answer)");
    }

    std::string geocode(const std::string &address) const
    {
        const httplib::Params query = {{"apikey", AddressService::kDefaultGeocodeKey}, {"q", address}};
        const auto result = client()->Get("/local/geo/addr2coord", query, httplib::Headers());
        return result ? result->body : std::string("(no answer)");
    }

private:
    AddressService m_service;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

class AddressServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_book = new AddressBook(addressSetPath());
        s_ready = s_book->waitReady(600000);
    }
    static void TearDownTestSuite()
    {
        delete s_book;
        s_book = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_ready); }

    static inline AddressBook *s_book = nullptr;
    static inline bool s_ready = false;
};

TEST_F(AddressServiceTest, AQueryOfTooManyWordsIsRefusedWhole)
{
    const AddressServer server(*s_book);
    const std::string eight = "서 울 강 남 구 로 1 2";
    const struct
    {
        const char *name;
        std::string keyword;
        bool refused;
    } cases[] = {
        {"a usual query", "강남구 테헤란로", false},
        {"eight one-letter words", eight, false},
        {"eight words between runs of blanks", "  " + eight + "   ", false},
        {"nine words", eight + " 3", true},
        {"a hundred one-letter words",
         [] {
             std::string k;
             for (int i = 0; i < 100; ++i)
                 k += i ? " 가" : "가";
             return k;
         }(),
         true},
    };
    static_assert(AddressService::kMaxWords == 8);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = server.search(c.keyword);
        if (c.refused) {
            EXPECT_EQ(elementText(reply, "errorCode"), "E0010") << reply;
            EXPECT_NE(elementText(reply, "errorMessage").find("8"), std::string::npos) << reply;
            EXPECT_EQ(count(reply, "<juso>"), 0u);
        } else {
            EXPECT_EQ(elementText(reply, "errorCode"), "0") << reply.substr(0, 400);
        }
    }
    EXPECT_GT(count(server.search("강남구 테헤란로"), "<juso>"), 0u) << "the usual query finds addresses";
}

TEST_F(AddressServiceTest, GeocodingIsAnsweredWhileASearchReadsTheSet)
{
    const AddressBook::Page known = s_book->search("강남구", 1);
    ASSERT_EQ(known.rows.size(), 1u);
    const std::string address = known.rows.front().roadPart1;

    // A book of its own whose searches stop between their count and their rows until released.
    AddressBook book(addressSetPath());
    ASSERT_TRUE(book.waitReady(600000));
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    std::vector<std::string> finished;
    book.setSearchHook([&] {
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        // Only a broken run gets to the end of this wait; the order below then shows what went wrong.
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
    });
    const AddressServer server(book);

    std::string searchReply;
    std::thread searching([&] {
        searchReply = server.search("가 나 다 라 마 바 사 1");
        std::lock_guard lock(mutex);
        finished.push_back("search");
    });
    bool searchHeld = false;
    {
        std::unique_lock lock(mutex);
        searchHeld = changed.wait_for(lock, std::chrono::seconds(300), [&] { return held; });
    }
    if (!searchHeld) {
        searching.join();
        FAIL() << "the search never reached its rows: " << searchReply.substr(0, 400);
    }

    const std::string geocodeReply = server.geocode(address);
    {
        std::lock_guard lock(mutex);
        finished.push_back("geocode");
        released = true;
    }
    changed.notify_all();
    searching.join();

    EXPECT_EQ(finished, (std::vector<std::string>{"geocode", "search"}))
        << "the geocoding was answered while the search was held";
    EXPECT_EQ(elementText(geocodeReply, "result"), "1") << geocodeReply;
    EXPECT_FALSE(elementText(geocodeReply, "lat").empty());
    EXPECT_EQ(elementText(searchReply, "errorCode"), "0") << searchReply.substr(0, 400);
}

// The juso elements of a search reply, one text per match.
std::vector<std::string> matchesOf(const std::string &xml)
{
    std::vector<std::string> out;
    for (size_t at = xml.find("<juso>"); at != std::string::npos; at = xml.find("<juso>", at + 1))
        out.push_back(xml.substr(at, xml.find("</juso>", at) - at));
    return out;
}

bool endsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Every address the demo gives its orders, those made inside SQLite and those drawn one by one (the seed's
// first orders and the simulator's), is one the address search finds by its road and number, with the
// same lot-number address, and one the geocoding places where the order says it is: a past order repeated
// in the demo gets its position.
TEST_F(AddressServiceTest, EveryDemoOrdersAddressIsFoundAndPlaced)
{
    QTemporaryDir dir;
    const std::string database =
        QDir(dir.path()).absoluteFilePath(QStringLiteral("orders.sqlite3")).toStdString();
    const QDateTime now(QDate(2024, 3, 5), QTime(14, 0));
    {
        OrderStore store(database);
        store.prepare(now);
        store.seedOrdersInProgress(now, 2000);
        std::mt19937 rng(7);
        for (int i = 0; i < 60; ++i)
            store.addRandomOrder(rng, now.addSecs(60 * (i + 1)));
    }
    SqliteConnection db(database);
    SqliteStatement total(db, "SELECT count(*) FROM orders");
    total.step();
    ASSERT_GT(total.integer(0), 20000);
    SqliteStatement addresses(db, "SELECT end_addr1, end_addr2, end_road_name, end_road_no, min(end_lat), "
                                  "max(end_lat), min(end_lng), max(end_lng), count(*) FROM orders "
                                  "GROUP BY end_addr1, end_addr2, end_road_name, end_road_no");
    const AddressServer server(*s_book);
    std::int64_t orders = 0;
    int checked = 0;
    while (addresses.step()) {
        const std::string area = addresses.text(0), lot = addresses.text(1);
        const std::string road = addresses.text(2), number = addresses.text(3);
        orders += addresses.integer(8);
        ++checked;
        SCOPED_TRACE(area + " " + lot + " / " + road + " " + number);
        // The same address always has the same position.
        EXPECT_EQ(addresses.real(4), addresses.real(5));
        EXPECT_EQ(addresses.real(6), addresses.real(7));

        const std::string placed = server.geocode(area + " " + lot);
        ASSERT_EQ(elementText(placed, "result"), "1") << placed;
        EXPECT_NEAR(std::stod(elementText(placed, "lat")), addresses.real(4), 1e-6);
        EXPECT_NEAR(std::stod(elementText(placed, "lng")), addresses.real(6), 1e-6);

        // As the agent searches: the province as the desk sends it (in full), the road and the number.
        const std::string province = elementText(placed, "localName_1");
        const std::string found = server.search(province + " " + road + " " + number);
        const std::string locality = area.substr(area.rfind(' ') + 1);
        int same = 0;
        for (const std::string &match : matchesOf(found)) {
            same += endsWith(elementText(match, "roadAddrPart1"), " " + road + " " + number) &&
                    endsWith(elementText(match, "jibunAddr"), " " + locality + " " + lot);
        }
        EXPECT_EQ(same, 1) << found.substr(0, 2000);
        if (HasFailure())
            break;
    }
    EXPECT_EQ(orders, total.integer(0));
    EXPECT_GT(checked, 100);
}

} // namespace
