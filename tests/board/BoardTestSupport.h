#pragma once

// Test support of the order board: a scripted order service on loopback and canned order records. Starting
// a refresh and seeing how it ended (launch, finish) and the refused port live in tests/support.

#include "support/LoopbackServers.h"
#include "support/QStringPrinter.h"
#include "support/TaskWait.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTest>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace boardtest {

// The order service as the board sees it: HTTP on 127.0.0.1, a handler per test that answers each
// request from its form fields. Requests can be held until the test lets them go, to keep one in flight.
class ScriptedOrderService
{
public:
    struct Request
    {
        std::string path;
        std::map<std::string, std::string> fields;
        std::string field(const std::string &name) const
        {
            const auto it = fields.find(name);
            return it == fields.end() ? std::string() : it->second;
        }
        bool has(const std::string &name) const { return fields.count(name) != 0; }
    };
    using Handler = std::function<std::string(const Request &)>;

    ScriptedOrderService();
    ~ScriptedOrderService();
    ScriptedOrderService(const ScriptedOrderService &) = delete;
    ScriptedOrderService &operator=(const ScriptedOrderService &) = delete;

    int port() const { return m_server->port(); }
    void setHandler(Handler handler);
    std::vector<Request> requests() const;
    void clearRequests();
    // The most requests that were in the server at one time.
    int maxInFlight() const;

    // While holding, each request waits in the server until release() lets one go.
    void hold(bool on);
    void release(int count = 1);
    int held() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Handler m_handler;
    std::vector<Request> m_requests;
    bool m_holding = false;
    int m_releases = 0;
    int m_held = 0;
    int m_inFlight = 0;
    int m_maxInFlight = 0;
    // Last, so that it stops before the state its handler uses goes.
    std::unique_ptr<HttpServerThread> m_server;
};

// One order record as the service sends it; every member is a string.
struct Order
{
    QString centerId = QStringLiteral("C1");
    QString companyId;
    QString orderNo;
    QString state = QStringLiteral("1");
    QString arriveTime = QStringLiteral("2024-03-05 15:00:00");
    QString regdate = QStringLiteral("2024-03-05 14:07:09");
    QString pickupTime;
    QString companyName = QStringLiteral("행복치킨 역삼점");
    QString companyCode = QStringLiteral("S-01");
    QString companyPart = QStringLiteral("치킨");
    QString startTel = QStringLiteral("02-555-0101");
    QString endTel = QStringLiteral("010-1234-5678");
    QString endAnsimTel = QStringLiteral("050-7000-1234");
    QString endAddr1 = QStringLiteral("서울특별시 강남구 테헤란로");
    QString endAddr2 = QStringLiteral("123");
    QString endAddr3 = QStringLiteral("4층");
    QString amount = QStringLiteral("18000");
    QString paymentType = QStringLiteral("01");

    QJsonObject json() const;
};

Order order(const QString &companyId, const QString &orderNo, const QString &state = QStringLiteral("1"));

// A reply body: "results", "records", "returnmsg" and "rows".
std::string reply(const QString &results, const QString &records, const QJsonArray &rows = {});
std::string rowsReply(const std::vector<Order> &orders);
QJsonArray toRows(const std::vector<Order> &orders);

} // namespace boardtest
