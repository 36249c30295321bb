/*
 * Builds the requests and expected member names that the devserver tests share. A test takes a
 * shop row from a running server, pairs it with a fresh order number and turns both into a
 * parameter form for the server's commands; company, order number and centre together name that
 * order in later commands. The constant lists become name sets that can be compared with the
 * members of a reply row. Everything sits in an unnamed namespace, so each source file including
 * it has its own copies, the order counter among them.
 */
#pragma once

// Shared pieces of the devserver tests: the member lists the desk reads, and orders built the way the
// desk builds them.

#include "DevServer.h"

#include <QDateTime>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Row = std::map<std::string, std::string>;

// The members of the order record by the replies that carry them.
const char *const kBoardMembers[] = {
    "state2",      "company_name", "company_code", "company_part",  "start_tel", "regdate",
    "arrive_time", "pickup_time",  "end_tel",      "end_ansim_tel", "end_addr1", "end_addr2",
    "end_addr3",   "center_id",    "company_id",   "som_no",        "amount",    "payment_type"};
const char *const kInfoOnlyMembers[] = {
    "start_addr1", "start_addr2", "start_addr3", "start_x", "start_y",       "start_lat",   "start_lng",
    "end_x",       "end_y",       "end_lat",     "end_lng", "end_road_name", "end_road_no", "distance",
    "businessno",  "vancompany",  "vancode",     "memo1",   "complete_time"};
// A shop's address and position carry no prefix here; an order gives them back under start_ names.
// For example addr1 is sent as param8 and returns as start_addr1.
const char *const kShopMembers[] = {
    "company_name", "addr1",        "addr2",        "addr3",      "distance", "company_tel",
    "center_id",    "company_part", "company_code", "company_id", "x",        "y",
    "lat",          "lng",          "businessno",   "vancompany", "vancode"};

// Copies the names into strings so that sets compare by text and not by pointer. Order and
// duplicates vanish, and no entry may be null.
template <typename Names> std::set<std::string> memberSet(const Names &names)
{
    return {std::begin(names), std::end(names)};
}

// The board's 18 members followed by the 19 above, 37 in all. A name added to either array is
// picked up here by itself.
const std::vector<const char *> kInfoMembers = [] {
    std::vector<const char *> v(std::begin(kBoardMembers), std::end(kBoardMembers));
    v.insert(v.end(), std::begin(kInfoOnlyMembers), std::end(kInfoOnlyMembers));
    return v;
}();

const std::vector<const char *> kCompletedMembers = [] {
    std::vector<const char *> v(std::begin(kBoardMembers), std::end(kBoardMembers));
    v.push_back("complete_time");
    return v;
}();

// The order parameters and the members in which the service gives them back (param31 comes back in
// none).
const std::vector<std::pair<std::string, std::string>> kParamMembers = {
    {"param1", "company_id"},     {"param2", "som_no"},       {"param3", "center_id"},
    {"param4", "company_part"},   {"param5", "company_code"}, {"param6", "company_name"},
    {"param7", "start_tel"},      {"param8", "start_addr1"},  {"param9", "start_addr2"},
    {"param10", "start_addr3"},   {"param11", "start_x"},     {"param12", "start_y"},
    {"param13", "start_lat"},     {"param14", "start_lng"},   {"param15", "end_tel"},
    {"param16", "end_ansim_tel"}, {"param17", "end_addr1"},   {"param18", "end_addr2"},
    {"param19", "end_addr3"},     {"param20", "end_x"},       {"param21", "end_y"},
    {"param22", "end_lat"},       {"param23", "end_lng"},     {"param24", "end_road_name"},
    {"param25", "end_road_no"},   {"param26", "memo1"},       {"param27", "distance"},
    {"param28", "vancompany"},    {"param29", "vancode"},     {"param30", "amount"},
    {"param32", "payment_type"},  {"param33", "arrive_time"}, {"param34", "businessno"},
};

// Only the names count: a member that is present with an empty value is still in the set.
inline std::set<std::string> memberNames(const Row &row)
{
    std::set<std::string> names;
    for (const auto &m : row)
        names.insert(m.first);
    return names;
}

// Order numbers of the tests start with 7, apart from the demo data's, which are dates of this century.
inline std::string nextOrderNumber()
{
    // The start is fixed at the first call and leaves 100000 numbers for each second of the clock.
    // A clock ending in 12345 seconds gives 701234500000; the largest start is 709999900000, so
    // the length stays at 12 digits. The atomic increment gives concurrent callers different
    // numbers.
    static std::atomic<long long> counter =
        700000000000LL + (QDateTime::currentSecsSinceEpoch() % 100000) * 100000;
    return std::to_string(counter++);
}

inline std::vector<Row> allShops(const DevServer &server)
{
    return server.command("shoplist", {{"param11", ""}, {"param12", ""}}).rows;
}

// With no shops the row is empty, and the form builders below then throw std::out_of_range from
// at().
inline Row anyShop(const DevServer &server)
{
    const auto shops = allShops(server);
    return shops.empty() ? Row{} : shops.front();
}

inline DevServer::Form orderKeyForm(const Row &shop, const std::string &somNo)
{
    return {{"param1", shop.at("company_id")}, {"param2", somNo}, {"param3", shop.at("center_id")}};
}

// Replaces the first field of that name in place, or appends one if there is none, so a test can
// alter one value of a finished form.
inline void setField(DevServer::Form &form, const std::string &name, const std::string &value)
{
    for (auto &field : form) {
        if (field.first == name) {
            field.second = value;
            return;
        }
    }
    form.emplace_back(name, value);
}

// An absent field and an empty one both give an empty string.
inline std::string field(const DevServer::Form &form, const std::string &name)
{
    for (const auto &f : form) {
        if (f.first == name)
            return f.second;
    }
    return {};
}

// param15 to param34 as the desk sends them for a delivery to a customer near the shop.
inline DevServer::Form deliveryFields()
{
    // Local time one hour ahead, taken anew on each call, so forms built at different moments can
    // differ in param33.
    const std::string arrive = QDateTime::currentDateTime()
                                   .addSecs(3600)
                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                   .toStdString();
    // param28, param29 and param34 are fixed, not taken from the shop row, so compare a reply with
    // the form that was sent.
    return {{"param15", "010-1234-5678"},
            {"param16", "0504-1111-2222"},
            {"param17", "서울 강남구 역삼동"},
            {"param18", "737"},
            {"param19", "101동 1203호"},
            {"param20", "314300.5"},
            {"param21", "544500.25"},
            {"param22", "37.5012"},
            {"param23", "127.0396"},
            {"param24", "테헤란로"},
            {"param25", "152"},
            {"param26", "문 앞에 놓아 주세요"},
            {"param27", "1250"},
            {"param28", "한국정보통신"},
            {"param29", "KICC0101"},
            {"param30", "23000"},
            {"param31", "4500"},
            {"param32", "02"},
            {"param33", arrive},
            {"param34", "214-81-10231"}};
}

// The 34 parameters of a registration at the given shop.
inline DevServer::Form orderForm(const Row &shop, const std::string &somNo)
{
    // Three key fields, eleven of the shop and twenty of the delivery make 34, each name once.
    DevServer::Form form = orderKeyForm(shop, somNo);
    const DevServer::Form shopFields = {{"param4", "pelora"},
                                        {"param5", shop.at("company_code")},
                                        {"param6", shop.at("company_name")},
                                        {"param7", shop.at("company_tel")},
                                        {"param8", shop.at("addr1")},
                                        {"param9", shop.at("addr2")},
                                        {"param10", shop.at("addr3")},
                                        {"param11", shop.at("x")},
                                        {"param12", shop.at("y")},
                                        {"param13", shop.at("lat")},
                                        {"param14", shop.at("lng")}};
    form.insert(form.end(), shopFields.begin(), shopFields.end());
    // Kept in a variable because begin() and end() must come from the same object; two calls would
    // give two.
    const DevServer::Form delivery = deliveryFields();
    form.insert(form.end(), delivery.begin(), delivery.end());
    return form;
}

// An order change: the key and param15 to param34.
inline DevServer::Form changeForm(const Row &shop, const std::string &somNo)
{
    // 23 parameters: param4 to param14 are left out, so the shop row needs only company_id and
    // center_id.
    DevServer::Form form = orderKeyForm(shop, somNo);
    const DevServer::Form delivery = deliveryFields();
    form.insert(form.end(), delivery.begin(), delivery.end());
    return form;
}

} // namespace
