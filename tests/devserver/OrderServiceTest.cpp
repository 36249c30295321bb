// The order service of desk_devserver, driven over loopback HTTP and HTTPS the way the desk drives it.

#include "OrderService.h"
#include "DevServerTestUtil.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

using namespace devserver;

using Transport = DevServer::Transport;

namespace {

// Sends forms to a running order service and judges the JSON envelope that comes back: results,
// records, returnmsg and rows. A command goes in key1, the day's request key in key2 and its
// arguments in numbered params; reading and changing commands use different paths. What a change
// did is checked by reading the order back with a further request, not from the reply to the
// change alone. Orders added by one test can show up in another, so tests draw fresh numbers from
// nextOrderNumber() and look for their own order. The request key check calls the service's
// function directly with a made-up clock, and the list cap test starts its own server.
class OrderServiceTest : public DevServerSuite
{
};

// ---------------------------------------------------------------- envelope

TEST_F(OrderServiceTest, RepliesAreJsonObjectsOfStrings)
{
    // Both parameters left empty ask for the whole board, which needs no order to be added first.
    const auto reply = server().command("ordermasterlist", {{"param1", ""}, {"param3", ""}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
    EXPECT_TRUE(reply.wellFormed) << reply.body;
    EXPECT_EQ(reply.results, "1");
    // The record count travels as text, like every other value of the reply, and must agree with
    // the rows actually sent.
    EXPECT_EQ(reply.records, std::to_string(reply.rows.size()));
    EXPECT_FALSE(reply.rows.empty()) << "a new data folder starts with orders in progress";
}

// Today's key is accepted at any of the times tried, yesterday's only before 00:02:00 and
// tomorrow's only from 23:58:00 on. The cases sit one second apart on both sides of each limit, so
// a change from "less than" to "at most" in the service shows up here.
TEST(RequestKey, NeighbouringDaysCountForTwoMinutesOnEachSideOfMidnight)
{
    // The same addend goes into the key and into the check, so the test does not depend on the
    // value the running service uses.
    const std::int64_t addend = 1357;
    const QDate day(2026, 12, 16);
    // The key is the date written as one number, year, month and day, plus the addend: 16 December
    // 2026 gives 20261216 + 1357 = 20262573.
    const auto keyOf = [addend](const QDate &d) {
        return std::to_string(std::int64_t(d.year()) * 10000 + d.month() * 100 + d.day() + addend);
    };
    const struct
    {
        const char *time;
        int keyDay; // -1 yesterday, 0 today, 1 tomorrow
        bool valid;
    } cases[] = {
        {"00:00:00", -1, true},  {"00:01:59", -1, true}, {"00:02:00", -1, false}, {"12:00:00", 0, true},
        {"12:00:00", -1, false}, {"12:00:00", 1, false}, {"23:57:59", 1, false},  {"23:58:00", 1, true},
        {"23:59:59", 1, true},   {"23:59:59", 0, true},  {"00:00:00", 1, false},  {"23:59:59", -1, false},
    };
    for (const auto &c : cases) {
        // The clock is put together from the fixed day and the case's time, so the result does not
        // depend on when the test runs.
        const QDateTime now(day, QTime::fromString(QString::fromLatin1(c.time), u"HH:mm:ss"));
        EXPECT_EQ(OrderService::requestKeyValid(keyOf(day.addDays(c.keyDay)), addend, now), c.valid)
            << c.time << " with the key of day " << c.keyDay;
    }
}

// Sends the board command with a key that is wrong in one way at a time. A key that is present but
// wrong gets the message about the key, while an absent one is reported as the missing field key2.
TEST_F(OrderServiceTest, WrongRequestKeyIsRefused)
{
    const std::string key = server().requestKey();
    // Two days ahead and not one, because tomorrow's key is valid in the last two minutes of a
    // day. If midnight passes during the test, this becomes tomorrow's key just after midnight,
    // which is refused too.
    const std::string inTwoDays = server().requestKey(QDate::currentDate().addDays(2));
    const std::string weekAgo = server().requestKey(QDate::currentDate().addDays(-7));
    const struct
    {
        const char *name;
        std::optional<std::string> key;
        std::string expectedMessagePart;
    } cases[] = {
        {"the key of the day after tomorrow", inTwoDays, "요청키"},
        {"a week old key", weekAgo, "요청키"},
        {"key plus one", std::to_string(std::stoll(key) + 1000), "요청키"},
        {"not a number", std::string("abc"), "요청키"},
        {"empty", std::string(), "요청키"},
        {"with a sign", "-" + key, "요청키"},
        {"with a fraction", key + ".0", "요청키"},
        {"missing", std::nullopt, "key2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The form is put together by hand and sent with post(), since command() leaves no way to
        // choose or omit the key.
        DevServer::Form form{{"key1", "ordermasterlist"}};
        // An empty optional leaves the field out altogether; an empty string still sends key2
        // without a value. The two must be answered differently.
        if (c.key)
            form.emplace_back("key2", *c.key);
        // The board's own parameters are there, so the key is the only thing left to refuse.
        form.emplace_back("param1", "");
        form.emplace_back("param3", "");
        const auto reply = server().post(DevServer::kLoadPath, DevServer::encodeForm(form));
        ASSERT_TRUE(reply.wellFormed) << reply.body;
        EXPECT_EQ(reply.results, "0");
        EXPECT_EQ(reply.records, "0");
        EXPECT_TRUE(reply.rows.empty());
        EXPECT_NE(reply.returnmsg.find(c.expectedMessagePart), std::string::npos) << reply.returnmsg;
        // Two of the refused values contain the right key, with a sign before it or a fraction
        // after it, so a message that echoed the refused value would fail here as well.
        EXPECT_EQ(reply.returnmsg.find(key), std::string::npos) << "the expected key must not be revealed";
    }
}

// Commands belong to one of two paths, one for reading and one for changing. A known command sent
// to the other path is refused just like an unknown one, and names are matched with their case.
TEST_F(OrderServiceTest, UnknownOrMisplacedCommandIsRefused)
{
    const struct
    {
        const char *name;
        const char *path;
        std::optional<std::string> command;
        std::string expectedMessagePart;
    } cases[] = {
        {"unknown", DevServer::kLoadPath, std::string("orderdelete"), "orderdelete"},
        {"wrong case", DevServer::kLoadPath, std::string("OrderMasterList"), "OrderMasterList"},
        {"empty", DevServer::kLoadPath, std::string(), "명령"},
        {"missing", DevServer::kLoadPath, std::nullopt, "key1"},
        {"change on the reading path", DevServer::kLoadPath, std::string("ordermastercancel"),
         "ordermastercancel"},
        {"reading on the changing path", DevServer::kEditPath, std::string("shoplist"), "shoplist"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DevServer::Form form;
        if (c.command)
            form.emplace_back("key1", *c.command);
        form.emplace_back("key2", server().requestKey());
        // Fills param1 to param3, the only parameters ordermastercancel needs, so that on the
        // reading path it is refused for its place and not for a missing parameter.
        for (int n = 1; n <= 3; ++n)
            form.emplace_back("param" + std::to_string(n), "X");
        const auto reply = server().post(c.path, DevServer::encodeForm(form));
        ASSERT_TRUE(reply.wellFormed) << reply.body;
        EXPECT_EQ(reply.results, "0");
        // For a command that was sent but not accepted the message repeats its name; for one that
        // was not sent it names the field key1.
        EXPECT_NE(reply.returnmsg.find(c.expectedMessagePart), std::string::npos) << reply.returnmsg;
    }
}

// Takes a complete form, leaves out one field and expects the message to name that field. The
// forms are otherwise complete, so the dropped field is the only cause for the refusal.
TEST_F(OrderServiceTest, MissingParameterIsNamed)
{
    const auto shop = anyShop(server());
    const std::string somNo = nextOrderNumber();
    const struct
    {
        std::string command;
        DevServer::Form form;
        std::string dropped;
    } cases[] = {
        {"companyload", {{"param1", "demo"}, {"param2", "demo1234"}}, "param2"},
        {"shoplist", {{"param11", "310000"}, {"param12", "550000"}}, "param12"},
        {"ordermasterinfo", {{"param1", "S10001"}, {"param2", "1"}, {"param3", "C1100"}}, "param3"},
        {"completelist", {{"param11", "2024-01-01"}, {"param12", "2024-01-02"}, {"param13", ""}}, "param13"},
        {"ordermastercancel", {{"param1", "S10001"}, {"param2", "1"}, {"param3", "C1100"}}, "param2"},
        {"ordermasteradd", orderForm(shop, somNo), "param17"},
        {"ordermasteradd", orderForm(shop, somNo), "param34"},
        {"ordermasteredit", changeForm(shop, somNo), "param31"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command + " without " + c.dropped);
        DevServer::Form form;
        // Copies the fields in their order and skips the dropped one; leaving it out is not the
        // same as sending it empty, which several commands accept.
        for (const auto &field : c.form) {
            if (field.first != c.dropped)
                form.push_back(field);
        }
        // All cases go over HTTPS because companyload is refused on plain HTTP before its
        // parameters would matter.
        const auto reply = server().command(c.command, form, Transport::Https);
        ASSERT_TRUE(reply.wellFormed) << reply.body;
        EXPECT_EQ(reply.results, "0");
        EXPECT_NE(reply.returnmsg.find(c.dropped), std::string::npos) << reply.returnmsg;
    }
    // Both incomplete additions used this one number, so a single lookup shows that neither of
    // them left an order behind.
    EXPECT_FALSE(server().command("ordermasterinfo", orderKeyForm(shop, somNo)).succeeded())
        << "an order without all its parameters is not stored";
}

// Spoils one value at a time in an otherwise good order. The reply must name the parameter at
// fault, and a lookup afterwards must not find the order, so the values have to be checked before
// anything is written.
TEST_F(OrderServiceTest, MalformedOrderValueIsRefusedAndNothingStored)
{
    const auto shop = anyShop(server());
    // The amount 99999999999 is above 2147483647, the largest signed 32-bit number. The last two
    // values are built with an explicit length: without it the text with the NUL would end at "a",
    // which is an ordinary value, and the case would test nothing.
    const struct
    {
        int param;
        std::string value;
    } cases[] = {
        {2, "24AB01120000"}, // order numbers are digits
        {11, "1e5"},         // coordinates are plain decimals
        {20, "12,5"},
        {22, "north"},
        {27, "-1"}, // a distance is not negative
        {27, "12.5"},
        {30, "12,000"},      // the desk sends the amount without grouping
        {30, "99999999999"}, // beyond 32 bits
        {30, ""},
        {31, "four"},
        {32, "04"}, // payment codes are 01, 02, 03
        {32, "1"},
        {33, "2024-13-01 10:00:00"},
        {33, "2024-01-01"},
        {33, "2024-01-01T10:00:00"},
        {26, std::string(2000, 'm')},    // memo beyond its size
        {6, std::string("\xff\xfe", 2)}, // not UTF-8
        {19, std::string("a\0b", 3)},    // a NUL in text
    };
    for (const auto &c : cases) {
        // A new number for every case, so that a refusal cannot come from an order left by the
        // case before.
        const std::string somNo = nextOrderNumber();
        // Cut to 20 bytes, or the memo of 2000 letters would fill the trace.
        SCOPED_TRACE("param" + std::to_string(c.param) + " = " + c.value.substr(0, 20));
        DevServer::Form form = orderForm(shop, somNo);
        setField(form, "param" + std::to_string(c.param), c.value);
        const auto reply = server().command("ordermasteradd", form);
        ASSERT_TRUE(reply.wellFormed) << reply.body;
        EXPECT_EQ(reply.results, "0");
        EXPECT_NE(reply.returnmsg.find("param" + std::to_string(c.param)), std::string::npos)
            << reply.returnmsg;
        // When param2 itself is the spoilt value, an order stored by mistake would lie under that
        // value and not under the number drawn above.
        const std::string storedNumber = c.param == 2 ? c.value : somNo;
        EXPECT_FALSE(server().command("ordermasterinfo", orderKeyForm(shop, storedNumber)).succeeded());
    }
}

// Bodies and paths that do not reach any command must still be answered with the JSON envelope,
// results "0" and a message, because that is what the desk parses. The HTTP status is left open
// and only printed when the body is not well formed.
TEST_F(OrderServiceTest, RequestsOutsideTheFormStillGetJson)
{
    const std::string key = server().requestKey();
    const struct
    {
        const char *name;
        const char *path;
        // The body is sent as it stands, without encodeForm(), so that a case can send something
        // that is no form at all. The oversized one has a good key and a known command, which
        // leaves its 20000 letters as the cause.
        std::string body;
        std::string contentType;
    } cases[] = {
        {"empty body", DevServer::kLoadPath, "", "application/x-www-form-urlencoded"},
        {"JSON body", DevServer::kLoadPath, "{\"key1\":\"shoplist\"}", "application/json"},
        {"unknown path", "/app.delivery/other.asp", "key1=shoplist&key2=" + key,
         "application/x-www-form-urlencoded"},
        {"form beyond the size limit", DevServer::kLoadPath,
         "key1=shoplist&key2=" + key + "&param13=" + std::string(20000, 'a'),
         "application/x-www-form-urlencoded"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = server().post(c.path, c.body, Transport::Http, c.contentType);
        ASSERT_TRUE(reply.wellFormed) << reply.status << " " << reply.body;
        EXPECT_EQ(reply.results, "0");
        EXPECT_FALSE(reply.returnmsg.empty());
    }
    // An ordinary command after the odd ones shows that none of them left the service stuck or
    // stopped.
    EXPECT_TRUE(server().command("shoplist", {{"param11", ""}, {"param12", ""}}).succeeded())
        << "the service goes on after odd requests";
}

// ---------------------------------------------------------------- companyload

TEST_F(OrderServiceTest, SignInOverTlsWithTheGeneratedAuthority)
{
    // Agents of two groups sign in, since the manager server relays notices only within a group
    // and the desk learns its group from this reply.
    const struct
    {
        std::string id, password, group;
    } agents[] = {
        {"demo", "demo1234", "G01"}, {"agent2", "agent2pass", "G01"}, {"agent3", "agent3pass", "G02"}};
    for (const auto &a : agents) {
        SCOPED_TRACE(a.id);
        const auto reply =
            server().command("companyload", {{"param1", a.id}, {"param2", a.password}}, Transport::Https);
        // A failure of the connection or of the certificate check ends up in `error`. Checking it
        // first keeps such a failure apart from a sign-in that the service refused.
        ASSERT_TRUE(reply.error.empty()) << reply.error;
        ASSERT_TRUE(reply.wellFormed) << reply.body;
        ASSERT_TRUE(reply.succeeded()) << reply.returnmsg;
        ASSERT_EQ(reply.rows.size(), 1u);
        const auto &row = reply.rows.front();
        // The reply tells the desk where to reach the manager server, so address and port must be
        // those of the server running in this test, not fixed values.
        EXPECT_EQ(row.at("tcp_server_ip"), server().host().toStdString());
        EXPECT_EQ(row.at("tcp_server_port"), std::to_string(server().managerPort()));
        EXPECT_EQ(row.at("company_group"), a.group);
        EXPECT_EQ(row.at("manager_type"), "1");
    }
}

// The certificate must hold for the name localhost as well as for the host the other tests connect
// to, because the client compares the name it asked for with those in the certificate.
TEST_F(OrderServiceTest, SignInVerifiesForLocalhostToo)
{
    const std::string body = DevServer::encodeForm({{"key1", "companyload"},
                                                    {"key2", server().requestKey()},
                                                    {"param1", "demo"},
                                                    {"param2", "demo1234"}});
    // post() takes the host to connect to as its last argument, so the body is encoded here
    // together with its key.
    const auto reply = server().post(DevServer::kLoadPath, body, Transport::Https,
                                     "application/x-www-form-urlencoded", "localhost");
    ASSERT_TRUE(reply.error.empty()) << reply.error;
    EXPECT_TRUE(reply.succeeded()) << reply.body;
}

// Without the generated authority the client must give up during the handshake. No HTTP reply
// exists then, so the status stays 0 and only the error text is filled.
TEST_F(OrderServiceTest, TlsIsNotTrustedWithoutTheGeneratedAuthority)
{
    const auto reply = server().command("companyload", {{"param1", "demo"}, {"param2", "demo1234"}},
                                        Transport::HttpsWithoutCa);
    EXPECT_EQ(reply.status, 0);
    EXPECT_FALSE(reply.error.empty());
}

// Identifier and password must match exactly, including case and trailing blanks, and the password
// of another agent does not do. An unknown identifier and a wrong password get the same message,
// so the reply does not tell which identifiers exist.
TEST_F(OrderServiceTest, SignInRefusesWrongCredentials)
{
    const struct
    {
        std::string id, password;
    } cases[] = {
        {"demo", "wrong"},      {"demo", ""}, {"demo", "demo1234 "},  {"demo", "DEMO1234"},
        {"nobody", "demo1234"}, {"", ""},     {"agent2", "demo1234"}, {"demo ", "demo1234"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("'" + c.id + "' / '" + c.password + "'");
        const auto reply =
            server().command("companyload", {{"param1", c.id}, {"param2", c.password}}, Transport::Https);
        ASSERT_TRUE(reply.wellFormed) << reply.body;
        EXPECT_EQ(reply.results, "0");
        EXPECT_TRUE(reply.rows.empty());
        EXPECT_EQ(reply.returnmsg, "아이디, 비밀번호를 확인하세요.");
    }
}

// The credentials are the ones that succeed over HTTPS, so the transport is the only reason for
// the refusal. It comes as an ordinary JSON reply with a message, not as a dropped connection.
TEST_F(OrderServiceTest, SignInIsRefusedOnPlainHttp)
{
    const auto reply =
        server().command("companyload", {{"param1", "demo"}, {"param2", "demo1234"}}, Transport::Http);
    ASSERT_TRUE(reply.wellFormed) << reply.body;
    EXPECT_EQ(reply.results, "0");
    EXPECT_TRUE(reply.rows.empty());
    EXPECT_FALSE(reply.returnmsg.empty());
}

// ---------------------------------------------------------------- shoplist

TEST_F(OrderServiceTest, ShopListWithoutPositionGivesEveryShop)
{
    // allShops() reads the list without a point. There is nothing to measure from in that case, so
    // every distance below must be "0".
    const auto shops = allShops(server());
    ASSERT_GE(shops.size(), 30u);
    std::set<std::string> ids;
    std::set<std::string> provinces;
    for (const auto &s : shops) {
        for (const char *member : kShopMembers)
            ASSERT_TRUE(s.count(member)) << member;
        // Together with the loop above this fixes the exact set of members: each expected one is
        // there, and the equal count leaves no room for another.
        EXPECT_EQ(s.size(), std::size(kShopMembers));
        EXPECT_EQ(s.at("distance"), "0");
        EXPECT_FALSE(s.at("center_id").empty());
        EXPECT_FALSE(s.at("company_id").empty());
        EXPECT_FALSE(s.at("company_code").empty());
        // std::stod throws on text that does not start with a number, so a missing or garbled
        // coordinate fails the test here too.
        EXPECT_GT(std::stod(s.at("x")), 0);
        EXPECT_GT(std::stod(s.at("y")), 0);
        ids.insert(s.at("company_id"));
        // The province is the first word of the address; an address without a blank would count as
        // a whole, since find() then gives npos.
        provinces.insert(s.at("addr1").substr(0, s.at("addr1").find(' ')));
    }
    // Other tests identify an order by company identifier and order number alone, which works only
    // while no two shops share an identifier.
    EXPECT_EQ(ids.size(), shops.size()) << "company identifiers are unique";
    EXPECT_GE(provinces.size(), 10u) << "shops over several provinces";
}

// Works out the expected list here, from the coordinates of the full shop list, and compares it
// with what the service selects: shops within 20000 units in a straight line, nearest first, with
// the distance rounded to a whole number.
TEST_F(OrderServiceTest, ShopListGivesShopsAroundThePointNearestFirst)
{
    const auto shops = allShops(server());
    ASSERT_FALSE(shops.empty());
    struct Point
    {
        std::string name;
        double x, y;
    };
    std::vector<Point> points;
    // Takes the first, middle and last shop and moves off each by 730.5 and -410.25. The shop
    // itself is then about 837.8 away and must be listed with distance 838, which checks the
    // rounding as well.
    for (size_t i : {size_t(0), shops.size() / 2, shops.size() - 1}) {
        points.push_back({shops[i].at("company_name"), std::stod(shops[i].at("x")) + 730.5,
                          std::stod(shops[i].at("y")) - 410.25});
    }
    // A point away from the shops. If none is within reach, the expected list is empty and the
    // service must still answer results "1" with records "0" instead of an error.
    points.push_back({"open sea", 100000.0, 900000.0});

    for (const Point &p : points) {
        SCOPED_TRACE(p.name);
        std::vector<std::pair<long, std::string>> expected;
        for (const auto &s : shops) {
            // The limit applies to the exact distance and rounding comes after it: a shop at
            // 20000.4 would be shown as 20000 but is left out.
            const double d = std::hypot(std::stod(s.at("x")) - p.x, std::stod(s.at("y")) - p.y);
            if (d <= 20000.0)
                expected.emplace_back(std::lround(d), s.at("company_id"));
        }
        // Pairs sort by rounded distance first and identifier second. Only the distances are
        // compared below, because shops with equal distances may come in either order.
        std::sort(expected.begin(), expected.end());

        const auto reply = server().command(
            "shoplist", {{"param11", std::to_string(p.x)}, {"param12", std::to_string(p.y)}});
        ASSERT_TRUE(reply.wellFormed) << reply.body;
        EXPECT_EQ(reply.results, "1");
        ASSERT_EQ(reply.records, std::to_string(expected.size()));
        ASSERT_EQ(reply.rows.size(), expected.size());
        // Starts below zero so that a first shop at distance 0 passes the comparison.
        long previous = -1;
        for (size_t i = 0; i < reply.rows.size(); ++i) {
            const auto &row = reply.rows[i];
            const long distance = std::stol(row.at("distance"));
            EXPECT_GE(distance, previous) << "nearest first";
            previous = distance;
            EXPECT_EQ(distance, expected[i].first);
            EXPECT_EQ(row.size(), std::size(kShopMembers));
        }
    }
}

// Coordinates must be plain decimals: letters, an inner blank, a grouping comma and an exponent
// are all refused, even where a lenient parser would read a number from the beginning of the text.
TEST_F(OrderServiceTest, ShopListRefusesMalformedCoordinates)
{
    for (const auto &[x, y] : std::vector<std::pair<std::string, std::string>>{
             {"abc", "550000"}, {"310000", "55 0000"}, {"3,100", "550000"}, {"310000", "1e6"}}) {
        SCOPED_TRACE(x + " / " + y);
        const auto reply = server().command("shoplist", {{"param11", x}, {"param12", y}});
        ASSERT_TRUE(reply.wellFormed) << reply.body;
        EXPECT_EQ(reply.results, "0");
        // The bad value is in param11 in some cases and in param12 in others; "param1" is the part
        // both names share.
        EXPECT_NE(reply.returnmsg.find("param1"), std::string::npos) << reply.returnmsg;
    }
}

// ---------------------------------------------------------------- ordermasteradd / ordermasterinfo

TEST_F(OrderServiceTest, AddedOrderReadsBackWithEveryMember)
{
    const auto shop = anyShop(server());
    const std::string somNo = nextOrderNumber();
    DevServer::Form form = orderForm(shop, somNo);
    // These two texts hold Korean letters, brackets and the characters "&", "=" and "%", which
    // have a meaning in an encoded form. An escaping or decoding error would cut the text or spill
    // it into another field.
    setField(form, "param19", "101동 1203호 (경비실 옆)");
    setField(form, "param26", "문 앞에 놓아 주세요 & 벨 = 누르지 마세요 100%");
    // The registration time has whole seconds: an order taken at 10:00:00.9 is stored as 10:00:00,
    // which would lie before a start time read at 10:00:00.5. The second of slack covers that.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const auto added = server().command("ordermasteradd", form);
    ASSERT_TRUE(added.wellFormed) << added.body;
    ASSERT_TRUE(added.succeeded()) << added.returnmsg;
    EXPECT_EQ(added.records, "1");

    const auto info = server().command("ordermasterinfo", orderKeyForm(shop, somNo));
    ASSERT_TRUE(info.succeeded()) << info.returnmsg;
    ASSERT_EQ(info.rows.size(), 1u);
    const auto &row = info.rows.front();
    // Compares the whole set of names, so an extra member fails as well as a missing one.
    EXPECT_EQ(memberNames(row), memberSet(kInfoMembers));
    // kParamMembers pairs each parameter with the member it is read back as, so both directions
    // are checked from one table.
    for (const auto &[param, member] : kParamMembers) {
        SCOPED_TRACE(member);
        EXPECT_EQ(row.at(member), field(form, param));
    }
    // A new order starts in state 1, and its pickup and completion times are empty strings, not
    // missing members.
    EXPECT_EQ(row.at("state2"), "1");
    EXPECT_EQ(row.at("pickup_time"), "");
    EXPECT_EQ(row.at("complete_time"), "");
    const QDateTime regdate =
        QDateTime::fromString(QString::fromStdString(row.at("regdate")), "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(regdate.isValid()) << row.at("regdate");
    EXPECT_GE(regdate, before);
    EXPECT_LE(regdate, QDateTime::currentDateTime().addSecs(1));
}

TEST_F(OrderServiceTest, PlusSignsBecomeBlanks)
{
    // The desk's encoder turns blanks into "+" before escaping; other encoders send "+" or %20.
    const auto shop = anyShop(server());
    // An escaped plus is first decoded to "+" and then turned into a blank, so "%2Bx%2B" is stored
    // as " x ". It follows that a real plus sign cannot be stored, and that blanks at the ends and
    // double blanks must not be trimmed.
    const struct
    {
        const char *name;
        std::string encoded;
        std::string stored;
    } cases[] = {
        {"escaped plus, as the desk sends", "%EB%AC%B8%2B%EC%95%9E%2B%2B2", "문 앞  2"},
        {"plain plus", "a+b", "a b"},
        {"escaped blank", "a%20b", "a b"},
        {"escaped plus at both ends", "%2Bx%2B", " x "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string somNo = nextOrderNumber();
        DevServer::Form form = orderForm(shop, somNo);
        // A marker stands in for the memo until the form is encoded. Setting the encoded text
        // directly would have encodeForm() escape its percent signs a second time.
        setField(form, "param26", "@MEMO@");
        // post() sends the body as given, so the command and the key have to be put in here.
        form.insert(form.begin(), {{"key1", "ordermasteradd"}, {"key2", server().requestKey()}});
        std::string body = DevServer::encodeForm(form);
        // "@MEMO@" is ten characters once encoded, three for each "%40" and four for the word;
        // exactly these give way to the case's own encoding.
        body.replace(body.find("%40MEMO%40"), 10, c.encoded);
        ASSERT_TRUE(server().post(DevServer::kEditPath, body).succeeded());
        const auto info = server().command("ordermasterinfo", orderKeyForm(shop, somNo));
        ASSERT_TRUE(info.succeeded());
        EXPECT_EQ(info.rows.at(0).at("memo1"), c.stored);
    }
    // A keyword with a blank finds the shop by its full name.
    const auto found = server().command(
        "completelist", {{"param11", ""}, {"param12", ""}, {"param13", shop.at("company_name")}});
    ASSERT_TRUE(found.wellFormed);
    for (const auto &row : found.rows)
        EXPECT_EQ(row.at("company_name"), shop.at("company_name"));
}

// An order is identified by its shop together with its number. A second addition under the same
// pair must fail and leave the stored order alone, while another shop may use the same number.
TEST_F(OrderServiceTest, DuplicateOrderIsRefusedAndTheFirstKept)
{
    const auto shops = allShops(server());
    const auto &shop = shops.at(0);
    const auto &otherShop = shops.at(1);
    const std::string somNo = nextOrderNumber();
    DevServer::Form first = orderForm(shop, somNo);
    setField(first, "param26", "first");
    ASSERT_TRUE(server().command("ordermasteradd", first).succeeded());

    DevServer::Form again = orderForm(shop, somNo);
    setField(again, "param26", "second");
    const auto refused = server().command("ordermasteradd", again);
    ASSERT_TRUE(refused.wellFormed);
    EXPECT_EQ(refused.results, "0");
    EXPECT_FALSE(refused.returnmsg.empty());
    // The two forms differ in the memo, so "first" shows that the refused addition did not
    // overwrite the stored order.
    EXPECT_EQ(server().command("ordermasterinfo", orderKeyForm(shop, somNo)).rows.at(0).at("memo1"), "first");

    // The same order number at another shop is another order.
    EXPECT_TRUE(server().command("ordermasteradd", orderForm(otherShop, somNo)).succeeded());
}

// param1 and param3 name the company and the centre, which are part of an order's key. They are
// sent here but empty, so a check for missing fields alone would let them through.
TEST_F(OrderServiceTest, OrderWithoutShopIsRefused)
{
    const auto shop = anyShop(server());
    for (const char *emptied : {"param1", "param3"}) {
        SCOPED_TRACE(emptied);
        DevServer::Form form = orderForm(shop, nextOrderNumber());
        setField(form, emptied, "");
        const auto reply = server().command("ordermasteradd", form);
        ASSERT_TRUE(reply.wellFormed);
        EXPECT_EQ(reply.results, "0");
        EXPECT_FALSE(reply.returnmsg.empty());
    }
}

// Asking for the details of an order that does not exist is a failure, unlike the board, which
// answers the same question with results "1" and no rows.
TEST_F(OrderServiceTest, InfoOfUnknownOrderFails)
{
    const auto shop = anyShop(server());
    const auto reply = server().command("ordermasterinfo", orderKeyForm(shop, "999999999999"));
    ASSERT_TRUE(reply.wellFormed);
    EXPECT_FALSE(reply.succeeded());
    EXPECT_TRUE(reply.rows.empty());
}

// ---------------------------------------------------------------- ordermasterlist

TEST_F(OrderServiceTest, WholeBoardIsOrdersInProgressNewestFirst)
{
    const auto shop = anyShop(server());
    const std::string somNo = nextOrderNumber();
    // The added order makes sure that the board is not empty, that its top row can be read below,
    // and that the newest registration is from today.
    ASSERT_TRUE(server().command("ordermasteradd", orderForm(shop, somNo)).succeeded());

    const auto board = server().command("ordermasterlist", {{"param1", ""}, {"param3", ""}});
    ASSERT_TRUE(board.succeeded());
    EXPECT_EQ(board.records, std::to_string(board.rows.size()));
    // Times are compared as text, which works because they run from year to second with fixed
    // widths. "9999" sorts after any date of the present, so the first row passes.
    std::string previous = "9999";
    bool found = false;
    for (const auto &row : board.rows) {
        EXPECT_EQ(memberNames(row), memberSet(kBoardMembers));
        const int state = std::stoi(row.at("state2"));
        // States 1 to 4 are the orders in progress; delivered (5) and cancelled (9) ones belong to
        // the completed list.
        EXPECT_GE(state, 1);
        EXPECT_LE(state, 4);
        EXPECT_LE(row.at("regdate"), previous) << "newest first";
        previous = row.at("regdate");
        // Both the number and the company are compared, since another shop may have an order with
        // the same number.
        found = found || (row.at("som_no") == somNo && row.at("company_id") == shop.at("company_id"));
    }
    EXPECT_TRUE(found);
    const auto &top = board.rows.front();
    EXPECT_EQ(top.at("regdate").substr(0, 10), QDate::currentDate().toString("yyyy-MM-dd").toStdString());
}

// Giving only the company narrows the board to that company; the centre is not needed for it.
TEST_F(OrderServiceTest, WholeBoardOfOneCompany)
{
    const auto board = server().command("ordermasterlist", {{"param1", ""}, {"param3", ""}});
    ASSERT_TRUE(board.succeeded());
    const std::string company = board.rows.front().at("company_id");
    // The count from the whole board is a lower limit for the narrowed reply, which is fetched
    // later.
    const auto expected = std::count_if(board.rows.begin(), board.rows.end(),
                                        [&](const auto &r) { return r.at("company_id") == company; });
    const auto narrowed = server().command("ordermasterlist", {{"param1", company}, {"param3", ""}});
    ASSERT_TRUE(narrowed.succeeded());
    // Orders added by other tests may come in between; every row is of that company.
    EXPECT_GE(narrowed.rows.size(), size_t(expected));
    for (const auto &row : narrowed.rows)
        EXPECT_EQ(row.at("company_id"), company);
}

TEST_F(OrderServiceTest, OneOrderBoardRefresh)
{
    const auto shop = anyShop(server());
    const std::string somNo = nextOrderNumber();
    ASSERT_TRUE(server().command("ordermasteradd", orderForm(shop, somNo)).succeeded());

    // With company, number and centre all given, the board command returns just that order's row,
    // in the same form as on the whole board, so the desk can replace a single line.
    const auto inProgress = server().command("ordermasterlist", orderKeyForm(shop, somNo));
    ASSERT_TRUE(inProgress.succeeded());
    ASSERT_EQ(inProgress.rows.size(), 1u);
    EXPECT_EQ(inProgress.rows[0].at("som_no"), somNo);
    EXPECT_EQ(memberNames(inProgress.rows[0]), memberSet(kBoardMembers));

    ASSERT_TRUE(server().command("ordermastercancel", orderKeyForm(shop, somNo)).succeeded());
    // No longer in progress: "results" 1 with "records" 0 tells the desk to take the row off.
    const auto gone = server().command("ordermasterlist", orderKeyForm(shop, somNo));
    ASSERT_TRUE(gone.wellFormed);
    EXPECT_EQ(gone.results, "1");
    EXPECT_EQ(gone.records, "0");
    EXPECT_TRUE(gone.rows.empty());

    // An order the service does not know gets the same answer as a finished one: the request
    // succeeded and there is no row to show.
    const auto unknown = server().command("ordermasterlist", orderKeyForm(shop, "111111111111"));
    EXPECT_EQ(unknown.results, "1");
    EXPECT_EQ(unknown.records, "0");
}

// ---------------------------------------------------------------- ordermasteredit / ordermastercancel

TEST_F(OrderServiceTest, EditChangesTheDeliveryDataOnly)
{
    const auto shop = anyShop(server());
    const std::string somNo = nextOrderNumber();
    const DevServer::Form original = orderForm(shop, somNo);
    ASSERT_TRUE(server().command("ordermasteradd", original).succeeded());

    // changeForm() already brings a complete set of values, as a change without one of them is
    // refused. The lines below only replace some with values that are easy to tell from the
    // original.
    DevServer::Form change = changeForm(shop, somNo);
    setField(change, "param15", "010-9876-5432");
    setField(change, "param19", "B동 2층");
    setField(change, "param26", "새 메모 입니다");
    setField(change, "param27", "2100");
    setField(change, "param30", "41500");
    setField(change, "param32", "03");
    setField(change, "param33", "2031-02-03 04:05:06");
    const auto edited = server().command("ordermasteredit", change);
    ASSERT_TRUE(edited.wellFormed);
    ASSERT_TRUE(edited.succeeded()) << edited.returnmsg;
    EXPECT_EQ(edited.records, "1");

    const auto row = server().command("ordermasterinfo", orderKeyForm(shop, somNo)).rows.at(0);
    for (const auto &[param, member] : kParamMembers) {
        SCOPED_TRACE(member);
        // The number follows the five letters of "param", so "param19" gives 19, and that decides
        // which of the two forms the stored value must come from.
        const int number = std::stoi(param.substr(5));
        EXPECT_EQ(row.at(member), field(number >= 15 ? change : original, param));
    }
}

// Tries a change and then a cancellation on one order in each state. States 1 and 2 allow both,
// state 3 allows only the change, and state 4, delivered and cancelled orders allow neither. A
// refusal must come with a message and leave the stored order as it was.
TEST_F(OrderServiceTest, EditAndCancelFollowTheStateRules)
{
    // One order of each state, taken from the demo data rather than named here.
    struct Sample
    {
        std::string name;
        std::map<std::string, std::string> row;
        bool editAllowed;
        bool cancelAllowed;
    };
    std::vector<Sample> samples;
    const auto board = server().command("ordermasterlist", {{"param1", ""}, {"param3", ""}});
    for (const auto &[state, edit, cancel] : std::vector<std::tuple<std::string, bool, bool>>{
             {"1", true, true}, {"2", true, true}, {"3", true, false}, {"4", false, false}}) {
        // Looks for an order in the wanted state whose number is not yet among the samples. The
        // state is copied into a capture of its own because a structured binding cannot be
        // captured by name before C++20.
        const auto found = std::find_if(board.rows.begin(), board.rows.end(), [&, s = state](const auto &r) {
            return r.at("state2") == s && !std::any_of(samples.begin(), samples.end(), [&](const Sample &x) {
                       return x.row.at("som_no") == r.at("som_no");
                   });
        });
        // Stops the test here, since the iterator is read on the next line and end() must not be.
        ASSERT_NE(found, board.rows.end()) << "the demo data has an order in state " << state;
        samples.push_back({"state " + state, *found, edit, cancel});
    }
    // Finished orders are not on the board, so they come from the completed list, over today and
    // the three days before it.
    const auto finished = server().command(
        "completelist", {{"param11", QDate::currentDate().addDays(-3).toString(Qt::ISODate).toStdString()},
                         {"param12", QDate::currentDate().toString(Qt::ISODate).toStdString()},
                         {"param13", ""}});
    for (const auto &[state2, name] :
         std::vector<std::pair<std::string, std::string>>{{"1", "delivered"}, {"2", "cancelled"}}) {
        // state2 has another meaning in this list than on the board: "1" is delivered and "2" is
        // cancelled, not ordered and rider assigned.
        const auto found = std::find_if(finished.rows.begin(), finished.rows.end(),
                                        [&, s = state2](const auto &r) { return r.at("state2") == s; });
        ASSERT_NE(found, finished.rows.end()) << "the demo data has a " << name << " order";
        samples.push_back({name, *found, false, false});
    }

    for (const Sample &s : samples) {
        SCOPED_TRACE(s.name);
        const DevServer::Form key{{"param1", s.row.at("company_id")},
                                  {"param2", s.row.at("som_no")},
                                  {"param3", s.row.at("center_id")}};
        // The state before both attempts, kept as the measure for what they may change. Its values
        // also fill the form of the change.
        const auto before = server().command("ordermasterinfo", key);
        ASSERT_TRUE(before.succeeded());

        // The change sends back the order's present delivery data, so the form is complete and its
        // values are ones the service has already stored. A refusal can then only be due to the
        // state.
        DevServer::Form change = key;
        for (const auto &[param, member] : kParamMembers) {
            if (std::stoi(param.substr(5)) >= 15)
                change.emplace_back(param, before.rows[0].at(member));
        }
        setField(change, "param31", "4500");
        setField(change, "param26", "changed by the state test");
        const auto edited = server().command("ordermasteredit", change);
        ASSERT_TRUE(edited.wellFormed);
        EXPECT_EQ(edited.succeeded(), s.editAllowed) << edited.returnmsg;
        if (!s.editAllowed) {
            EXPECT_FALSE(edited.returnmsg.empty());
        }
        const auto afterEdit = server().command("ordermasterinfo", key).rows.at(0);
        // The marker must be in the memo exactly when the change was allowed: both a lost change
        // and one that was refused but stored anyway fail here.
        EXPECT_EQ(afterEdit.at("memo1") == "changed by the state test", s.editAllowed);

        // The cancellation runs on the same order after the change. Comparing with the state
        // before both is right because a change leaves the state as it is.
        const auto cancelled = server().command("ordermastercancel", key);
        ASSERT_TRUE(cancelled.wellFormed);
        EXPECT_EQ(cancelled.succeeded(), s.cancelAllowed) << cancelled.returnmsg;
        if (!s.cancelAllowed) {
            EXPECT_FALSE(cancelled.returnmsg.empty());
        }
        const auto afterCancel = server().command("ordermasterinfo", key).rows.at(0);
        if (s.cancelAllowed) {
            EXPECT_NE(afterCancel.at("state2"), before.rows[0].at("state2"));
        } else {
            EXPECT_EQ(afterCancel.at("state2"), before.rows[0].at("state2"));
        }
    }
}

// A cancellation is final: repeating it is refused instead of quietly accepted, and the order can
// no longer be changed. It also sets the completion time and takes the order off the board.
TEST_F(OrderServiceTest, CancelledOrderCannotBeCancelledOrChangedAgain)
{
    const auto shop = anyShop(server());
    const std::string somNo = nextOrderNumber();
    ASSERT_TRUE(server().command("ordermasteradd", orderForm(shop, somNo)).succeeded());
    const auto first = server().command("ordermastercancel", orderKeyForm(shop, somNo));
    ASSERT_TRUE(first.succeeded()) << first.returnmsg;
    EXPECT_EQ(first.records, "1");

    const auto again = server().command("ordermastercancel", orderKeyForm(shop, somNo));
    EXPECT_EQ(again.results, "0");
    EXPECT_FALSE(again.returnmsg.empty());
    const auto edit = server().command("ordermasteredit", changeForm(shop, somNo));
    EXPECT_EQ(edit.results, "0");
    EXPECT_FALSE(edit.returnmsg.empty());

    const auto info = server().command("ordermasterinfo", orderKeyForm(shop, somNo)).rows.at(0);
    // A cancelled order counts as finished, so it gets a completion time although nothing was
    // delivered.
    EXPECT_FALSE(info.at("complete_time").empty());
    const auto board = server().command("ordermasterlist", {{"param1", ""}, {"param3", ""}});
    for (const auto &row : board.rows)
        EXPECT_FALSE(row.at("som_no") == somNo && row.at("company_id") == shop.at("company_id"));
}

// The forms are complete and well formed, so the unknown number is the reason for the refusal. A
// change must not create the order, and a cancellation that finds nothing must not report success.
TEST_F(OrderServiceTest, ChangesOfUnknownOrdersAreRefused)
{
    const auto shop = anyShop(server());
    for (const char *command : {"ordermasteredit", "ordermastercancel"}) {
        SCOPED_TRACE(command);
        const auto form = std::string(command) == "ordermasteredit" ? changeForm(shop, "123123123123")
                                                                    : orderKeyForm(shop, "123123123123");
        const auto reply = server().command(command, form);
        ASSERT_TRUE(reply.wellFormed);
        EXPECT_EQ(reply.results, "0");
        EXPECT_FALSE(reply.returnmsg.empty());
    }
}

// ---------------------------------------------------------------- completelist

namespace {
// The finished orders of the last `days` days up to today: the demo holds months of them, too many to
// fetch whole in a test.
DevServer::Reply recentFinished(const DevServer &server, int days)
{
    const QDate today = QDate::currentDate();
    // Both ends belong to the range, so it starts days - 1 back: with 4 on the 10th it runs from
    // the 7th to the 10th, and with 1 it would be today alone.
    return server.command("completelist",
                          {{"param11", today.addDays(1 - days).toString(Qt::ISODate).toStdString()},
                           {"param12", today.toString(Qt::ISODate).toStdString()},
                           {"param13", ""}});
}
} // namespace

// The range goes by the day an order was registered, not by the day it was completed. Four days
// are fetched once, and each narrower range is compared with the matching part of them; that holds
// only while four days stay below the cap on the list.
TEST_F(OrderServiceTest, CompletedOrdersByDateRange)
{
    const auto all = recentFinished(server(), 4);
    ASSERT_TRUE(all.succeeded());
    std::set<std::string> days;
    for (const auto &row : all.rows) {
        EXPECT_EQ(memberNames(row), memberSet(kCompletedMembers));
        EXPECT_TRUE(row.at("state2") == "1" || row.at("state2") == "2") << row.at("state2");
        EXPECT_FALSE(row.at("complete_time").empty());
        days.insert(row.at("regdate").substr(0, 10));
    }
    // The ranges below use the first three days by index, so fewer would read past the end of the
    // list.
    ASSERT_GE(days.size(), 3u) << "finished orders over several days";

    const std::vector<std::string> dayList(days.begin(), days.end());
    // One day, two neighbouring days, the whole span, and a span whose first day lies after its
    // last. No day fits the reversed one, so it must give an empty success and not an error.
    const struct
    {
        std::string first, last;
    } ranges[] = {{dayList[0], dayList[0]},
                  {dayList[1], dayList[2]},
                  {dayList[0], dayList.back()},
                  {dayList[2], dayList[1]}};
    for (const auto &r : ranges) {
        SCOPED_TRACE(r.first + " ~ " + r.last);
        // A multiset keeps repeated keys, so an order sent twice fails the comparison.
        std::multiset<std::string> expected;
        for (const auto &row : all.rows) {
            const std::string day = row.at("regdate").substr(0, 10);
            // ISO dates sort as text in the order of the calendar; both ends are included.
            if (day >= r.first && day <= r.last)
                expected.insert(row.at("company_id") + "/" + row.at("som_no"));
        }
        const auto reply =
            server().command("completelist", {{"param11", r.first}, {"param12", r.last}, {"param13", ""}});
        ASSERT_TRUE(reply.wellFormed);
        EXPECT_EQ(reply.results, "1");
        EXPECT_EQ(reply.records, std::to_string(expected.size()));
        std::multiset<std::string> got;
        for (const auto &row : reply.rows)
            got.insert(row.at("company_id") + "/" + row.at("som_no"));
        EXPECT_EQ(got, expected);
    }
}

// The completed list has its own marks for the outcome. They are checked against the details of
// the same orders, where state 5 is delivered.
TEST_F(OrderServiceTest, CompletedOrderMarksDeliveredAndCancelled)
{
    const auto all = recentFinished(server(), 2);
    ASSERT_TRUE(all.succeeded());
    ASSERT_GE(all.rows.size(), 60u);
    // Each row costs a request of its own, so only the first 60 are looked up; the check above
    // makes sure that there are as many.
    for (size_t i = 0; i < 60; ++i) {
        const auto &row = all.rows[i];
        const auto info = server().command("ordermasterinfo", {{"param1", row.at("company_id")},
                                                               {"param2", row.at("som_no")},
                                                               {"param3", row.at("center_id")}});
        ASSERT_TRUE(info.succeeded());
        const std::string state = info.rows[0].at("state2");
        // Compares two yes-or-no answers, so a delivered order marked as cancelled fails just like
        // a cancelled one marked as delivered.
        EXPECT_EQ(row.at("state2") == "1", state == "5") << "info state " << state;
    }
}

TEST_F(OrderServiceTest, CompletedOrdersByKeywordOverTheWholePeriod)
{
    // Today's cancellation, to be found by its shop and by its customer's number without "-".
    const auto shop = anyShop(server());
    const std::string somNo = nextOrderNumber();
    DevServer::Form form = orderForm(shop, somNo);
    setField(form, "param15", "010-4321-8765");
    ASSERT_TRUE(server().command("ordermasteradd", form).succeeded());
    ASSERT_TRUE(server().command("ordermastercancel", orderKeyForm(shop, somNo)).succeeded());

    // The last days are fetched whole; a whole-period search must find every matching order of them and
    // nothing that does not match, from any day.
    const auto recent = recentFinished(server(), 3);
    ASSERT_TRUE(recent.succeeded());
    const std::string name = shop.at("company_name");
    // Drops the first word of the name. If the name has no blank, find() gives npos, npos + 1
    // wraps to 0 and the whole name is used.
    const std::string partOfName = name.substr(name.find(' ') + 1);
    // The length is taken from two Korean syllables, six bytes in UTF-8, so that the cut falls
    // between letters and not inside one.
    const std::string twoLetters = partOfName.substr(0, std::string("강남").size());
    const struct
    {
        std::string keyword;
    } cases[] = {{name}, {partOfName}, {twoLetters}, {"43218765"}, {"010-4321-8765"}, {"4321"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keyword);
        // Phone numbers are compared without dashes on both sides, while the shop's name is
        // compared with the keyword as typed. "010-4321-8765" becomes 01043218765, which also
        // contains 43218765 and 4321.
        std::string plainKeyword = c.keyword;
        plainKeyword.erase(std::remove(plainKeyword.begin(), plainKeyword.end(), '-'), plainKeyword.end());
        const auto matches = [&](const std::map<std::string, std::string> &row) {
            std::string tel = row.at("end_tel");
            tel.erase(std::remove(tel.begin(), tel.end(), '-'), tel.end());
            return row.at("company_name").find(c.keyword) != std::string::npos ||
                   tel.find(plainKeyword) != std::string::npos;
        };
        std::multiset<std::string> expected;
        for (const auto &row : recent.rows) {
            if (matches(row))
                expected.insert(row.at("company_id") + "/" + row.at("som_no"));
        }
        // The order cancelled above matches every keyword, by its shop's name or by its phone
        // number, so an empty expectation would mean that this order is missing from the list.
        ASSERT_FALSE(expected.empty());
        const auto reply =
            server().command("completelist", {{"param11", ""}, {"param12", ""}, {"param13", c.keyword}});
        ASSERT_TRUE(reply.succeeded()) << reply.returnmsg;
        // The first of the three days fetched above. Older matches are allowed in the reply but
        // cannot be compared, as they were not fetched.
        const std::string firstRecentDay =
            QDate::currentDate().addDays(-2).toString(Qt::ISODate).toStdString();
        std::multiset<std::string> gotRecent;
        for (const auto &row : reply.rows) {
            // Rows of any age must match the keyword; only the recent ones go on to be checked for
            // completeness.
            EXPECT_TRUE(matches(row)) << row.at("company_name") << " " << row.at("end_tel");
            if (row.at("regdate").substr(0, 10) >= firstRecentDay)
                gotRecent.insert(row.at("company_id") + "/" + row.at("som_no"));
        }
        EXPECT_EQ(gotRecent, expected);
    }
    const auto byPhone =
        server().command("completelist", {{"param11", ""}, {"param12", ""}, {"param13", "43218765"}});
    ASSERT_TRUE(byPhone.succeeded());
    // Finds the very order added above by the digits of its number alone, marked "2" for
    // cancelled.
    EXPECT_TRUE(std::any_of(byPhone.rows.begin(), byPhone.rows.end(),
                            [&](const auto &r) { return r.at("som_no") == somNo && r.at("state2") == "2"; }));

    // A keyword that fits nothing is a successful search with no rows, not an error.
    const auto nothing =
        server().command("completelist", {{"param11", ""}, {"param12", ""}, {"param13", "없는매장이름"}});
    EXPECT_EQ(nothing.results, "1");
    EXPECT_EQ(nothing.records, "0");
}

// The two days go together: both are given as yyyy-MM-dd, or both are empty. Without days a
// keyword is required, and blanks do not count as one, or the search would take in the whole
// history.
TEST_F(OrderServiceTest, CompletedListRefusesBadRanges)
{
    const struct
    {
        const char *name;
        std::string first, last, keyword;
    } cases[] = {
        {"whole period without keyword", "", "", ""},
        {"whole period with blanks only", "", "", "   "},
        {"only the first day", "2024-01-01", "", "x"},
        {"only the last day", "", "2024-01-01", "x"},
        {"no such day", "2024-02-30", "2024-03-01", ""},
        {"compact date", "20240101", "2024-01-02", ""},
        {"a date-time", "2024-01-01 00:00:00", "2024-01-02", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = server().command(
            "completelist", {{"param11", c.first}, {"param12", c.last}, {"param13", c.keyword}});
        ASSERT_TRUE(reply.wellFormed);
        EXPECT_EQ(reply.results, "0");
        EXPECT_FALSE(reply.returnmsg.empty());
    }
}

TEST_F(OrderServiceTest, CompletedListSendsTheNewestThousandAndSaysSo)
{
    // Every customer number of the demo starts with 010, and its history holds months of finished
    // orders: a whole-period search for "010" and a range over all of them each match far more than
    // is sent.
    const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
    const std::string longAgo = QDate::currentDate().addYears(-1).toString(Qt::ISODate).toStdString();
    const auto recent = recentFinished(server(), 2);
    ASSERT_TRUE(recent.succeeded());
    // The last two days must fit under the cap. If this list were itself cut, it could not show
    // below that the newest orders survive the cut, and the case that expects no cut would fail.
    ASSERT_LT(recent.rows.size(), size_t(OrderService::kCompletedListMost));
    const std::string most = std::to_string(OrderService::kCompletedListMost);
    // `cut` tells whether more orders match than are sent. The first three cases reach the cap by
    // keyword, by days and by both; the last stays below it and must not mention the limit.
    const struct
    {
        const char *name;
        std::string first, last, keyword;
        bool cut;
    } cases[] = {
        {"whole period, a word in nearly every order", "", "", "010", true},
        {"a year of days without a word", longAgo, today, "", true},
        {"a year of days, a word in nearly every order", longAgo, today, "010", true},
        {"the last two days", QDate::currentDate().addDays(-1).toString(Qt::ISODate).toStdString(), today, "",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = server().command(
            "completelist", {{"param11", c.first}, {"param12", c.last}, {"param13", c.keyword}});
        ASSERT_TRUE(reply.succeeded()) << reply.returnmsg;
        // records counts the rows sent, not all that matched; that there are more is told only by
        // the message.
        EXPECT_EQ(reply.records, std::to_string(reply.rows.size()));
        if (!c.cut) {
            EXPECT_LT(reply.rows.size(), size_t(OrderService::kCompletedListMost));
            EXPECT_EQ(reply.returnmsg.find(most), std::string::npos) << reply.returnmsg;
            continue;
        }
        EXPECT_EQ(reply.rows.size(), size_t(OrderService::kCompletedListMost));
        EXPECT_NE(reply.returnmsg.find(most), std::string::npos) << reply.returnmsg;
        // The newest by completion, newest first: every order of the last days is among them.
        std::set<std::string> sent;
        for (size_t i = 0; i < reply.rows.size(); ++i) {
            sent.insert(reply.rows[i].at("company_id") + "/" + reply.rows[i].at("som_no"));
            if (i > 0) {
                // Equal completion times are allowed, as several orders can finish in the same
                // second.
                EXPECT_GE(reply.rows[i - 1].at("complete_time"), reply.rows[i].at("complete_time")) << i;
            }
        }
        for (const auto &row : recent.rows) {
            std::string tel = row.at("end_tel");
            tel.erase(std::remove(tel.begin(), tel.end(), '-'), tel.end());
            // Skips recent orders that the keyword does not match. With an empty keyword find()
            // returns 0, so nothing is skipped and every recent order must have been sent.
            if (tel.find(c.keyword) == std::string::npos &&
                row.at("company_name").find(c.keyword) == std::string::npos)
                continue;
            EXPECT_TRUE(sent.count(row.at("company_id") + "/" + row.at("som_no")))
                << row.at("som_no") << " finished " << row.at("complete_time");
        }
    }
}

// The cap is set when the server starts, so this test runs a server of its own instead of the
// suite's. The message must give the cap in force, 5, and not the default.
TEST(CompletedListCap, FollowsTheOption)
{
    DevServer server({QStringLiteral("--completelist-most"), QStringLiteral("5")});
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const auto reply = server.command("completelist", {{"param11", ""}, {"param12", ""}, {"param13", "010"}});
    ASSERT_TRUE(reply.succeeded()) << reply.returnmsg;
    EXPECT_EQ(reply.rows.size(), 5u);
    EXPECT_EQ(reply.records, "5");
    EXPECT_NE(reply.returnmsg.find("5건"), std::string::npos) << reply.returnmsg;
}

// ---------------------------------------------------------------- concurrency

TEST_F(OrderServiceTest, ConcurrentOrdersAreAllKept)
{
    const auto shop = anyShop(server());
    constexpr int kThreads = 6;
    constexpr int kPerThread = 8;
    std::vector<std::vector<std::string>> numbers(kThreads);
    // All numbers are drawn before any thread starts, so nextOrderNumber() is called from one
    // thread only and the lists are merely read later.
    for (auto &list : numbers) {
        for (int i = 0; i < kPerThread; ++i)
            list.push_back(nextOrderNumber());
    }
    // Counted across the threads and judged once after they have ended; atomic because several may
    // add to it at the same time.
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (const std::string &somNo : numbers[t]) {
                // Threads with an odd index use HTTPS and the others HTTP, three of each, so both
                // listeners work on the same data at once.
                const auto transport = t % 2 ? Transport::Https : Transport::Http;
                if (!server().command("ordermasteradd", orderForm(shop, somNo), transport).succeeded())
                    ++failures;
                // Reading the whole board after each addition makes reads overlap with the writes
                // of the other threads; a read that fails counts like a failed addition.
                if (!server()
                         .command("ordermasterlist", {{"param1", ""}, {"param3", ""}}, transport)
                         .succeeded())
                    ++failures;
            }
        });
    }
    // The threads hold references to the numbers, the shop and the counter, so all must have ended
    // before the results are read and these go out of scope.
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // Narrowed to the one company that got all the orders; within it the order number alone is
    // enough to find them.
    const auto board =
        server().command("ordermasterlist", {{"param1", shop.at("company_id")}, {"param3", ""}});
    std::set<std::string> onBoard;
    for (const auto &row : board.rows)
        onBoard.insert(row.at("som_no"));
    for (const auto &list : numbers) {
        for (const std::string &somNo : list)
            EXPECT_TRUE(onBoard.count(somNo)) << somNo;
    }
}

} // namespace
