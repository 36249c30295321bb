/*
 * Answers a form post with a masking number for a telephone, kept in a SQLite table so that the
 * same telephone gets the same number again, also after a restart. The route handler passes the
 * form fields to assign, which checks them, looks the telephone up and, if it is new, stores the
 * next number. Number and error text come back as the same kind of string and go out in the same
 * JSON object.
 */
#include "SafeNumberService.h"

#include <httplib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>

namespace devserver {

namespace {

// Safe numbers are "0507" and seven digits, given out in turn.
constexpr const char *kPrefix = "0507";
constexpr long long kNumbersInRange = 10000000;

// The empty string is ruled out separately because std::all_of is true for it.
bool allDigits(const std::string &s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string resultJson(const std::string &result)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("RESULT");
    w.String(result.data(), static_cast<rapidjson::SizeType>(result.size()));
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace

SafeNumberService::SafeNumberService(const std::string &databasePath) : m_db(databasePath)
{
    m_db.exec("CREATE TABLE IF NOT EXISTS safe_numbers ("
              " called TEXT PRIMARY KEY,"
              " safe_number TEXT NOT NULL UNIQUE,"
              " assigned_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')))");
}

void SafeNumberService::route(httplib::Server &server)
{
    server.Post(kPath, [this](const httplib::Request &req, httplib::Response &res) {
        // A missing field becomes an empty string, which assign answers with an error text.
        const auto field = [&req](const char *name) {
            return req.has_param(name) ? req.get_param_value(name) : std::string();
        };
        std::string result;
        try {
            result = assign(field("called"), field("term"), field("subcode"));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "devserver: safe number failed: %s\n", e.what());
            result = "안심번호를 배정하지 못했습니다.";
        }
        res.status = 200;
        res.set_content(resultJson(result), "application/json; charset=utf-8");
    });
}

std::string SafeNumberService::assign(const std::string &called, const std::string &term,
                                      const std::string &subcode)
{
    if (subcode != kSubcode)
        return "등록되지 않은 업체코드입니다.";
    if (term != "1")
        return "사용기간이 올바르지 않습니다.";
    if (!allDigits(called) || called.size() < 8 || called.size() > 15)
        return "전화번호가 올바르지 않습니다.";

    // Lookup, count and insert have to run as one step: two requests working from the same count
    // would draw the same number, and the UNIQUE column would refuse the second.
    const std::lock_guard lock(m_mutex);
    SqliteTransaction transaction(m_db);
    {
        SqliteStatement find(m_db, "SELECT safe_number FROM safe_numbers WHERE called = ?1");
        find.bind(1, called);
        if (find.step())
            return find.text(0);
    }
    std::int64_t count = 0;
    {
        SqliteStatement total(m_db, "SELECT COUNT(*) FROM safe_numbers");
        if (total.step())
            count = total.integer(0);
    }
    if (count >= kNumbersInRange)
        return "배정할 수 있는 안심번호가 없습니다.";
    char number[16];
    // This class only adds rows, so the count plus one is still free: an empty table gives
    // 05070000001, 41 rows give 05070000042.
    std::snprintf(number, sizeof number, "%s%07lld", kPrefix, static_cast<long long>(count + 1));
    SqliteStatement insert(m_db, "INSERT INTO safe_numbers (called, safe_number) VALUES (?1, ?2)");
    insert.bind(1, called).bind(2, std::string(number));
    insert.run();
    transaction.commit();
    return number;
}

} // namespace devserver
