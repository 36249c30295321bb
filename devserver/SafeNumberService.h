#pragma once

#include "Sqlite.h"

#include <mutex>
#include <string>

namespace httplib {
class Server;
}

namespace devserver {

// The safe-number service of the demo: hands out "050" masking numbers for customer telephones on
// POST /ansim1/index_assign.jsp ("called", "term", "subcode") and answers {"RESULT": ...}. A customer
// number keeps its safe number for as long as it is assigned; the assignments live in the devserver's
// database. A request it cannot serve gets an error text in "RESULT", never a number.
class SafeNumberService
{
public:
    static constexpr const char *kPath = "/ansim1/index_assign.jsp";
    // The company code the desks of the demo send.
    static constexpr const char *kSubcode = "norik";

    explicit SafeNumberService(const std::string &databasePath);

    // Adds the route to a server that has not started listening yet.
    void route(httplib::Server &server);

    // The "RESULT" for one request: the safe number, or the error text.
    std::string assign(const std::string &called, const std::string &term, const std::string &subcode);

private:
    std::mutex m_mutex;
    SqliteConnection m_db;
};

} // namespace devserver
