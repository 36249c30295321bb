/*
 * Keeps the two tables that tie the desk's numbered order parameters and reply members to database
 * column names, and checks a parameter's text before it is stored. A value is checked against the
 * Kind its table entry gives, and valid() passes it to the small test for that kind; nothing is
 * converted, the text itself is kept. OrderStore walks the same tables to build its INSERT, UPDATE
 * and SELECT statements, so an entry here changes the SQL as well as the checks.
 */
#include "OrderRecord.h"

#include <QDateTime>
#include <QString>

#include <charconv>

namespace devserver {

namespace OrderRecord {

namespace {

// The column names go into SQL text as they stand, so each must exist in the orders table. fee has
// no entry in kMembers, so it is stored but not returned in a row.
constexpr Param kParams[] = {
    {4, "company_part", Kind::Text},     {5, "company_code", Kind::Text},
    {6, "company_name", Kind::Text},     {7, "start_tel", Kind::Text},
    {8, "start_addr1", Kind::Text},      {9, "start_addr2", Kind::Text},
    {10, "start_addr3", Kind::Text},     {11, "start_x", Kind::Decimal},
    {12, "start_y", Kind::Decimal},      {13, "start_lat", Kind::Decimal},
    {14, "start_lng", Kind::Decimal},    {15, "end_tel", Kind::Text},
    {16, "end_ansim_tel", Kind::Text},   {17, "end_addr1", Kind::Text},
    {18, "end_addr2", Kind::Text},       {19, "end_addr3", Kind::Text},
    {20, "end_x", Kind::Decimal},        {21, "end_y", Kind::Decimal},
    {22, "end_lat", Kind::Decimal},      {23, "end_lng", Kind::Decimal},
    {24, "end_road_name", Kind::Text},   {25, "end_road_no", Kind::Text},
    {26, "memo1", Kind::Memo},           {27, "distance", Kind::Count},
    {28, "vancompany", Kind::Text},      {29, "vancode", Kind::Text},
    {30, "amount", Kind::Count},         {31, "fee", Kind::Count},
    {32, "payment_type", Kind::Payment}, {33, "arrive_time", Kind::DateTime},
    {34, "businessno", Kind::Text},
};

constexpr unsigned ILC = Info | Board | Completed;

// The order here is the order of the selected columns and of the names in a reply row. state2 is
// no column; OrderStore turns it into an expression over state.
constexpr Member kMembers[] = {
    {"state2", ILC},       {"company_name", ILC},
    {"company_code", ILC}, {"company_part", ILC},
    {"start_tel", ILC},    {"start_addr1", Info},
    {"start_addr2", Info}, {"start_addr3", Info},
    {"start_x", Info},     {"start_y", Info},
    {"start_lat", Info},   {"start_lng", Info},
    {"regdate", ILC},      {"arrive_time", ILC},
    {"pickup_time", ILC},  {"complete_time", Info | Completed},
    {"end_tel", ILC},      {"end_ansim_tel", ILC},
    {"end_addr1", ILC},    {"end_addr2", ILC},
    {"end_addr3", ILC},    {"end_x", Info},
    {"end_y", Info},       {"end_lat", Info},
    {"end_lng", Info},     {"end_road_name", Info},
    {"end_road_no", Info}, {"distance", Info},
    {"businessno", Info},  {"vancompany", Info},
    {"vancode", Info},     {"memo1", Info},
    {"center_id", ILC},    {"company_id", ILC},
    {"som_no", ILC},       {"amount", ILC},
    {"payment_type", ILC},
};

bool isDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// A point needs digits on both sides and may occur once: "-12" and "37.4979" pass, while "-",
// ".5", "5." and "1.2.3" fail.
bool isDecimal(std::string_view s)
{
    if (s.empty())
        return true;
    if (s.front() == '-')
        s.remove_prefix(1);
    const auto point = s.find('.');
    if (point == std::string_view::npos)
        return isDigits(s);
    return isDigits(s.substr(0, point)) && isDigits(s.substr(point + 1));
}

// The ten-digit cap keeps the number within long long; the last test then cuts at the 32-bit
// limit, so 2147483647 passes and 2147483648 does not.
bool isCount(std::string_view s)
{
    if (!isDigits(s) || s.size() > 10)
        return false;
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() && v <= 2147483647LL;
}

bool isDateTime(const std::string &s)
{
    if (s.size() != 19)
        return false;
    // The parse also refuses days that do not exist, such as 30 February.
    return QDateTime::fromString(QString::fromStdString(s), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid();
}

} // namespace

std::span<const Param> orderParams()
{
    return kParams;
}

std::span<const Member> members()
{
    return kMembers;
}

bool valid(Kind kind, const std::string &value)
{
    switch (kind) {
    case Kind::Text:
        return value.size() <= kMaxText;
    case Kind::Memo:
        return value.size() <= kMaxMemo;
    case Kind::Decimal:
        // Thirty-two digits stay far inside the range of a double, so a later std::stod on an
        // accepted, non-empty value cannot go out of range.
        return value.size() <= 32 && isDecimal(value);
    case Kind::Count:
        return isCount(value);
    case Kind::Payment:
        return value == "01" || value == "02" || value == "03";
    case Kind::DateTime:
        return isDateTime(value);
    }
    return false;
}

} // namespace OrderRecord

} // namespace devserver
