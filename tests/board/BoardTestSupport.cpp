/*
 * Runs an HTTP server inside the test process that records each POST, can park it, and answers
 * with what the test's handler returns; the rest builds the JSON bodies for such answers. The
 * server's side and the test's side share the handler, the request list and the counters under one
 * mutex, and a condition variable wakes parked requests. A test calls hold(true) before it sends
 * the request to be parked and release() after that, because hold() sets the count of releases
 * back to zero.
 */
#include "BoardTestSupport.h"

#include <QJsonDocument>

#include <httplib.h>

namespace boardtest {

ScriptedOrderService::ScriptedOrderService()
{
    auto server = std::make_unique<httplib::Server>();
    const auto serve = [this](const httplib::Request &request, httplib::Response &response) {
        Request seen;
        seen.path = request.path;
        // httplib puts query and form fields into one multimap; emplace keeps the first value of a
        // repeated name.
        for (const auto &[name, value] : request.params)
            seen.fields.emplace(name, value);

        std::unique_lock lock(m_mutex);
        ++m_inFlight;
        m_maxInFlight = std::max(m_maxInFlight, m_inFlight);
        m_requests.push_back(seen);
        if (m_holding) {
            ++m_held;
            // Each release is a permit for one request: with three held, release(2) lets two go
            // and the third waits on. hold(false) frees all of them without permits, hence the
            // check before the decrement.
            m_changed.wait(lock, [this] { return !m_holding || m_releases > 0; });
            if (m_releases > 0)
                --m_releases;
            --m_held;
        }
        // Copied under the lock and called outside it, so a handler may itself call requests() or
        // held() without deadlock on the non-recursive mutex.
        const Handler handler = m_handler;
        lock.unlock();

        const std::string body = handler ? handler(seen) : reply(QStringLiteral("0"), QStringLiteral("0"));
        response.set_content(body, "application/json; charset=utf-8");

        lock.lock();
        // Counted down before httplib sends the answer, so a client that posts again on getting it
        // does not overlap with its own former request in m_maxInFlight.
        --m_inFlight;
    };
    server->Post(".*", serve);
    // One request per connection, as the desk's client makes them; a kept-alive connection would also
    // hold the server's stop for its idle time-out.
    server->set_keep_alive_max_count(1);
    m_server = std::make_unique<HttpServerThread>(std::move(server));
}

ScriptedOrderService::~ScriptedOrderService()
{
    // Held requests go first, or the server's stop would wait on them.
    hold(false);
    m_server.reset();
}

void ScriptedOrderService::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<ScriptedOrderService::Request> ScriptedOrderService::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void ScriptedOrderService::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    // Requests still in the server stay counted: with one held, the new maximum starts at 1, not
    // 0.
    m_maxInFlight = m_inFlight;
}

int ScriptedOrderService::maxInFlight() const
{
    std::lock_guard lock(m_mutex);
    return m_maxInFlight;
}

void ScriptedOrderService::hold(bool on)
{
    {
        std::lock_guard lock(m_mutex);
        m_holding = on;
        m_releases = 0;
    }
    m_changed.notify_all();
}

void ScriptedOrderService::release(int count)
{
    {
        std::lock_guard lock(m_mutex);
        m_releases += count;
    }
    m_changed.notify_all();
}

int ScriptedOrderService::held() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

QJsonObject Order::json() const
{
    return QJsonObject{
        {"state2", state},
        {"company_name", companyName},
        {"company_code", companyCode},
        {"company_part", companyPart},
        {"start_tel", startTel},
        {"regdate", regdate},
        {"arrive_time", arriveTime},
        {"pickup_time", pickupTime},
        {"end_tel", endTel},
        {"end_ansim_tel", endAnsimTel},
        {"end_addr1", endAddr1},
        {"end_addr2", endAddr2},
        {"end_addr3", endAddr3},
        {"center_id", centerId},
        {"company_id", companyId},
        {"som_no", orderNo},
        {"amount", amount},
        {"payment_type", paymentType},
    };
}

Order order(const QString &companyId, const QString &orderNo, const QString &state)
{
    Order o;
    o.companyId = companyId;
    o.orderNo = orderNo;
    o.state = state;
    return o;
}

std::string reply(const QString &results, const QString &records, const QJsonArray &rows)
{
    const QJsonObject object{{"results", results}, {"records", records}, {"returnmsg", "OK"}, {"rows", rows}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QJsonArray toRows(const std::vector<Order> &orders)
{
    QJsonArray rows;
    for (const Order &o : orders)
        rows.append(o.json());
    return rows;
}

std::string rowsReply(const std::vector<Order> &orders)
{
    return reply(QStringLiteral("1"), QString::number(orders.size()), toRows(orders));
}

} // namespace boardtest
