#include "OrderService.h"

#include "OrderStore.h"
#include "RequestDeadline.h"

#include <httplib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QDateTime>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

namespace devserver {

namespace {

const char *const kLoadPath = "/app.delivery/app.vrn/app.vrn.manager.load.asp";
const char *const kEditPath = "/app.delivery/app.vrn/app.vrn.manager.edit.asp";

// The shops offered for a delivery address lie within this straight-line distance of it.
constexpr double kShopRadiusMetres = 20000.0;

const char *const kDone = "정상 처리되었습니다.";
const char *const kNothingFound = "조회된 자료가 없습니다.";

struct Reply
{
    int results = 0;
    int records = 0;
    std::string returnmsg;
    std::vector<OrderRecord::Row> rows;
};

// A request the service turns down; the message goes back as "returnmsg".
struct Refusal
{
    std::string message;
};

Reply refuse(std::string message)
{
    return {0, 0, std::move(message), {}};
}

std::string toJson(const Reply &reply)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    const auto string = [&w](const std::string &s) {
        w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
    };
    w.StartObject();
    w.Key("results");
    string(std::to_string(reply.results));
    w.Key("records");
    string(std::to_string(reply.records));
    w.Key("returnmsg");
    string(reply.returnmsg);
    w.Key("rows");
    w.StartArray();
    for (const OrderRecord::Row &row : reply.rows) {
        w.StartObject();
        for (const auto &[name, value] : row) {
            string(name);
            string(value);
        }
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

void writeReply(httplib::Response &res, const Reply &reply)
{
    res.status = 200;
    res.set_content(toJson(reply), "application/json; charset=utf-8");
}

Reply rowsReply(std::vector<OrderRecord::Row> rows)
{
    Reply r;
    r.results = 1;
    r.records = static_cast<int>(rows.size());
    r.returnmsg = rows.empty() ? kNothingFound : kDone;
    r.rows = std::move(rows);
    return r;
}

Reply changedReply()
{
    return {1, 1, kDone, {}};
}

// The form fields of one request, after the form decoding. The desk turns every blank into "+" before
// escaping, so a "+" in a decoded value stands for a blank; the service keeps blanks.
class Form
{
public:
    explicit Form(const httplib::Params &params)
    {
        for (const auto &[name, value] : params) {
            if (m_values.count(name))
                continue; // the first of repeated fields counts
            std::string v = value;
            std::replace(v.begin(), v.end(), '+', ' ');
            m_values.emplace(name, std::move(v));
        }
    }

    bool has(const std::string &name) const { return m_values.count(name) != 0; }

    // The value of a field the command needs; a missing one refuses the request.
    const std::string &require(const std::string &name) const
    {
        const auto it = m_values.find(name);
        if (it == m_values.end())
            throw Refusal{"필수 항목이 없습니다: " + name};
        return it->second;
    }

    const std::string &param(int number) const { return require("param" + std::to_string(number)); }

    std::string optional(const std::string &name) const
    {
        const auto it = m_values.find(name);
        return it == m_values.end() ? std::string() : it->second;
    }

    // Every value is UTF-8 text; anything else is refused before it reaches the data or a reply.
    std::string firstNonUtf8() const
    {
        for (const auto &[name, value] : m_values) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString decoded = decoder(QByteArrayView(value.data(), qsizetype(value.size())));
            if (decoder.hasError() || decoded.contains(QChar(0)))
                return name;
        }
        return {};
    }

private:
    std::map<std::string, std::string> m_values;
};

[[noreturn]] void malformed(const std::string &name)
{
    throw Refusal{"값이 올바르지 않습니다: " + name};
}

std::string paramName(int number)
{
    return "param" + std::to_string(number);
}

bool isDigits(const std::string &s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::int64_t dayKey(const QDate &date, std::int64_t addend)
{
    return std::int64_t(date.year()) * 10000 + date.month() * 100 + date.day() + addend;
}

OrderKey orderKey(const Form &form)
{
    OrderKey key{form.param(1), form.param(2), form.param(3)};
    for (int n = 1; n <= 3; ++n) {
        const std::string &v = n == 1 ? key.companyId : n == 2 ? key.somNo : key.centerId;
        if (v.size() > OrderRecord::kMaxText)
            malformed(paramName(n));
    }
    return key;
}

// Fills the draft with the order parameters from the given number on, each checked against its kind.
OrderDraft orderDraft(const Form &form, int firstParam)
{
    OrderDraft draft;
    draft.key = orderKey(form);
    for (const OrderRecord::Param &p : OrderRecord::orderParams()) {
        if (p.number < firstParam)
            continue;
        const std::string &value = form.param(p.number);
        if (!OrderRecord::valid(p.kind, value))
            malformed(paramName(p.number));
        draft.params[p.number] = value;
    }
    return draft;
}

struct Context
{
    OrderStore &store;
    const Form &form;
    bool tls;
    std::string managerHost;
    int managerPort;
    QDateTime now;
    int completedListMost;
};

Reply companyLoad(const Context &c)
{
    const std::string &id = c.form.param(1);
    const std::string &password = c.form.param(2);
    // The password travels only over TLS; a sign-in on plain HTTP is refused before it is looked at.
    if (!c.tls)
        return refuse("상담원 인증은 보안 연결(HTTPS)로만 할 수 있습니다.");
    const auto profile = c.store.signIn(id, password);
    if (!profile)
        return refuse("아이디, 비밀번호를 확인하세요.");
    Reply r = changedReply();
    r.rows.push_back({{"tcp_server_ip", c.managerHost},
                      {"tcp_server_port", std::to_string(c.managerPort)},
                      {"company_group", profile->companyGroup},
                      {"manager_type", profile->managerType}});
    return r;
}

std::string metres(double v, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

Reply shopList(const Context &c)
{
    const std::string &xText = c.form.param(11);
    const std::string &yText = c.form.param(12);
    if (!OrderRecord::valid(OrderRecord::Kind::Decimal, xText))
        malformed(paramName(11));
    if (!OrderRecord::valid(OrderRecord::Kind::Decimal, yText))
        malformed(paramName(12));
    const double x = xText.empty() ? 0.0 : std::stod(xText);
    const double y = yText.empty() ? 0.0 : std::stod(yText);
    // Without a geocoded address the desk still opens the shop list; it then gets every shop by name,
    // with no distance, and keeps the distance it has.
    const bool located = x > 0 && y > 0;

    struct Candidate
    {
        double distance;
        Shop shop;
    };
    std::vector<Candidate> found;
    for (Shop &shop : c.store.shops()) {
        const double d = located ? std::hypot(shop.x - x, shop.y - y) : 0.0;
        if (d <= kShopRadiusMetres)
            found.push_back({d, std::move(shop)});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate &a, const Candidate &b) { return a.distance < b.distance; });

    std::vector<OrderRecord::Row> rows;
    for (const Candidate &f : found) {
        const Shop &s = f.shop;
        rows.push_back({{"company_name", s.name},
                        {"addr1", s.addr1},
                        {"addr2", s.addr2},
                        {"addr3", s.addr3},
                        {"distance", std::to_string(std::lround(f.distance))},
                        {"company_tel", s.tel},
                        {"center_id", s.centerId},
                        {"company_part", s.companyPart},
                        {"company_code", s.companyCode},
                        {"company_id", s.companyId},
                        {"x", metres(s.x, 3)},
                        {"y", metres(s.y, 3)},
                        {"lat", metres(s.lat, 6)},
                        {"lng", metres(s.lng, 6)},
                        {"businessno", s.businessNo},
                        {"vancompany", s.vanCompany},
                        {"vancode", s.vanCode}});
    }
    return rowsReply(std::move(rows));
}

Reply orderMasterList(const Context &c)
{
    const std::string companyId = c.form.optional("param1");
    const std::string somNo = c.form.optional("param2");
    // One order when the company and the order number are both given. The whole board is asked with
    // param1 and param3 only; the desk puts its order-number argument into param3 there, so it is not
    // read as a centre.
    if (!companyId.empty() && !somNo.empty()) {
        const auto row = c.store.boardOrder(orderKey(c.form));
        if (!row)
            return {1, 0, "진행 중인 배달이 아닙니다.", {}};
        return rowsReply({*row});
    }
    if (companyId.size() > OrderRecord::kMaxText)
        malformed(paramName(1));
    return rowsReply(c.store.boardOrders(companyId));
}

Reply orderMasterInfo(const Context &c)
{
    const auto row = c.store.orderInfo(orderKey(c.form));
    if (!row)
        return refuse("존재하지 않는 자료입니다.");
    return rowsReply({*row});
}

bool isDay(const std::string &s)
{
    return s.size() == 10 &&
           QDate::fromString(QString::fromStdString(s), QStringLiteral("yyyy-MM-dd")).isValid();
}

Reply completeList(const Context &c)
{
    const std::string &first = c.form.param(11);
    const std::string &last = c.form.param(12);
    std::string keyword = c.form.param(13);
    keyword = QString::fromStdString(keyword).trimmed().toStdString();
    if (keyword.size() > OrderRecord::kMaxText)
        malformed(paramName(13));

    // The whole period is asked with both days empty; it needs a keyword so that it never lists
    // every order ever made.
    if (first.empty() && last.empty()) {
        if (keyword.empty())
            return refuse("전체기간조회는 검색어를 입력하셔야 합니다.");
    } else {
        if (!isDay(first))
            malformed(paramName(11));
        if (!isDay(last))
            malformed(paramName(12));
    }
    // One more than is sent tells whether the list was cut.
    const int most = std::max(c.completedListMost, 1);
    std::vector<OrderRecord::Row> rows = c.store.completedOrders(first, last, keyword, most + 1);
    const bool cut = rows.size() > size_t(most);
    rows.resize(std::min(rows.size(), size_t(most)));
    Reply reply = rowsReply(std::move(rows));
    if (cut)
        reply.returnmsg = "조회 결과가 많아 최근 완료된 " + std::to_string(most) +
                          "건만 보냅니다. 검색어나 기간을 좁혀 주세요.";
    return reply;
}

Reply orderMasterAdd(const Context &c)
{
    const OrderDraft draft = orderDraft(c.form, 4);
    if (draft.key.companyId.empty() || draft.key.centerId.empty())
        return refuse("매장을 선택하세요.");
    if (!isDigits(draft.key.somNo) || draft.key.somNo.size() > 20)
        malformed(paramName(2));
    switch (c.store.addOrder(draft, c.now)) {
    case Change::Done:
        return changedReply();
    case Change::Duplicate:
        return refuse("이미 등록된 주문번호입니다.");
    default:
        return refuse("입력되지 않았습니다.");
    }
}

Reply orderMasterEdit(const Context &c)
{
    const OrderDraft draft = orderDraft(c.form, OrderRecord::kFirstChangeableParam);
    switch (c.store.changeOrder(draft)) {
    case Change::Done:
        return changedReply();
    case Change::NotFound:
        return refuse("존재하지 않는 자료입니다.");
    case Change::AlreadyCancelled:
        return refuse("취소된 배달은 수정할 수 없습니다.");
    case Change::TooLate:
        return refuse("결제진행, 배달완료 상태에서 배달정보수정을 할 수 없습니다.");
    default:
        return refuse("수정되지 않았습니다.");
    }
}

Reply orderMasterCancel(const Context &c)
{
    switch (c.store.cancelOrder(orderKey(c.form), c.now)) {
    case Change::Done:
        return changedReply();
    case Change::NotFound:
        return refuse("존재하지 않는 자료입니다.");
    case Change::AlreadyCancelled:
        return refuse("이미 취소된 배달입니다.");
    case Change::TooLate:
        return refuse("상품픽업, 결제진행, 배달완료 상태에서 배달취소는 불가능 합니다.");
    default:
        return refuse("취소되지 않았습니다.");
    }
}

struct Command
{
    const char *name;
    bool editPath;
    Reply (*run)(const Context &);
};

constexpr Command kCommands[] = {
    {"companyload", false, companyLoad},         {"shoplist", false, shopList},
    {"ordermasterlist", false, orderMasterList}, {"ordermasterinfo", false, orderMasterInfo},
    {"completelist", false, completeList},       {"ordermasteradd", true, orderMasterAdd},
    {"ordermasteredit", true, orderMasterEdit},  {"ordermastercancel", true, orderMasterCancel},
};

// Echoes of the caller's text in a message are valid UTF-8 and short: bytes that are not UTF-8 become
// U+FFFD, and at most 40 characters are kept, never half of one.
std::string shortened(const std::string &s)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(QByteArrayView(s.data(), qsizetype(s.size())));
    qsizetype cut = 0;
    for (int kept = 0; cut < text.size() && kept < 40; ++kept)
        cut += text.at(cut).isHighSurrogate() && cut + 1 < text.size() ? 2 : 1;
    QString out = text.left(cut);
    out.replace(QChar(0), QChar::ReplacementCharacter);
    return out.toStdString();
}

// The service's own limit on a form: every field at its longest, escaped, with room to spare. Forms are
// read here rather than by the HTTP layer, whose limit for form bodies (8 KiB) is below a long order.
constexpr size_t kMaxFormBytes = 256 * 1024;

} // namespace

// The key is today's date plus the shared addend. Around midnight a desk's clock and the service's may
// disagree by a little either way, so for two minutes on each side of midnight the key of the
// neighbouring day counts too: yesterday's until 00:02, tomorrow's from 23:58.
bool OrderService::requestKeyValid(const std::string &text, std::int64_t addend, const QDateTime &now)
{
    if (!isDigits(text) || text.size() > 18)
        return false;
    std::int64_t key = 0;
    std::from_chars(text.data(), text.data() + text.size(), key);
    if (key == dayKey(now.date(), addend))
        return true;
    if (now.time() < QTime(0, 2) && key == dayKey(now.date().addDays(-1), addend))
        return true;
    return now.time() >= QTime(23, 58) && key == dayKey(now.date().addDays(1), addend);
}

OrderService::OrderService(OrderStore &store, Config config) : m_store(store), m_config(std::move(config)) {}

OrderService::~OrderService()
{
    stop();
}

void OrderService::configure(httplib::Server &server, bool tls)
{
    // A connection left open and idle, or a sender that stalls, gives its worker back soon, and one that
    // drips its request gives it back at the request deadline; the pool is large enough that a few such
    // peers leave room for every desk.
    server.set_keep_alive_timeout(2);
    server.set_keep_alive_max_count(100);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_payload_max_length(kMaxFormBytes);
    server.new_task_queue = [workers = size_t(std::max(m_config.workers, 1))] {
        return new httplib::ThreadPool(workers);
    };
    const auto post = [this, tls](bool editPath) {
        return [this, tls, editPath](const httplib::Request &req, httplib::Response &res,
                                     const httplib::ContentReader &content) {
            std::string body;
            // The HTTP layer stops the read itself past its payload limit; either way the form is
            // not read whole, and the peer, if it is still there, is told it sent too much.
            const bool whole = content([&body](const char *data, size_t length) {
                if (body.size() + length > kMaxFormBytes)
                    return false;
                body.append(data, length);
                return true;
            });
            if (!whole) {
                res.status = 413;
                return;
            }
            httplib::Params fields = req.params;
            if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
                httplib::detail::parse_query_text(body, fields);
            handle(req, fields, res, editPath, tls);
        };
    };
    server.Post(kLoadPath, post(false));
    server.Post(kEditPath, post(true));
    // Whatever the HTTP layer turns down (an unknown path, a form too large) still gets the service's
    // JSON, so the desk's reply reading reports a failure rather than an unreadable page.
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (!res.body.empty())
            return;
        const std::string message = res.status == 404   ? "없는 주소입니다."
                                    : res.status == 413 ? "요청이 너무 큽니다."
                                                        : "요청을 처리할 수 없습니다.";
        res.set_content(toJson(refuse(message)), "application/json; charset=utf-8");
    });
}

bool OrderService::bind(std::string *error)
{
    auto http = std::make_unique<DeadlineServer<httplib::Server>>(m_config.requestDeadline);
    auto https = std::make_unique<DeadlineServer<httplib::SSLServer>>(
        m_config.requestDeadline, m_config.certFile.c_str(), m_config.keyFile.c_str());
    if (!https->is_valid()) {
        *error = "cannot use the TLS certificate " + m_config.certFile + " with the key " + m_config.keyFile;
        return false;
    }
    configure(*http, false);
    configure(*https, true);
    m_httpPort = http->bindWideQueue(m_config.host, m_config.httpPort);
    m_httpsPort = m_httpPort > 0 ? https->bindWideQueue(m_config.host, m_config.httpsPort) : -1;
    m_http = std::move(http);
    m_https = std::move(https);
    if (m_httpPort <= 0) {
        *error =
            "cannot listen on " + m_config.host + " port " + std::to_string(m_config.httpPort) + " (HTTP)";
        return false;
    }
    if (m_httpsPort <= 0) {
        *error =
            "cannot listen on " + m_config.host + " port " + std::to_string(m_config.httpsPort) + " (HTTPS)";
        return false;
    }
    return true;
}

void OrderService::start()
{
    m_httpThread = std::thread([this] { m_http->listen_after_bind(); });
    m_httpsThread = std::thread([this] { m_https->listen_after_bind(); });
}

void OrderService::stop()
{
    if (m_http)
        m_http->stop();
    if (m_https)
        m_https->stop();
    if (m_httpThread.joinable())
        m_httpThread.join();
    if (m_httpsThread.joinable())
        m_httpsThread.join();
}

void OrderService::handle(const httplib::Request &req, const httplib::Params &fields, httplib::Response &res,
                          bool editPath, bool tls)
{
    const Form form(fields);
    const QDateTime now = QDateTime::currentDateTime();
    Reply reply;
    try {
        const std::string badText = form.firstNonUtf8();
        if (!badText.empty())
            throw Refusal{"값이 올바르지 않습니다: " + shortened(badText)};
        const std::string &name = form.require("key1");
        const std::string &key = form.require("key2");
        if (!requestKeyValid(key, m_config.requestKeyAddend, now))
            throw Refusal{"요청키가 올바르지 않습니다: 데스크의 날짜가 서버와 다르거나 배포 설정의 "
                          "request_key_addend가 서버와 다릅니다."};

        const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                          [&name](const Command &c) { return name == c.name; });
        if (command == std::end(kCommands))
            throw Refusal{"알 수 없는 명령입니다: " + shortened(name)};
        if (command->editPath != editPath)
            throw Refusal{"이 주소에서 처리하지 않는 명령입니다: " + name};

        // When listening on every address, the desk is sent back the address it reached us on.
        std::string managerHost = m_config.host;
        if (managerHost == "0.0.0.0" || managerHost == "::")
            managerHost = req.local_addr;
        const Context context{
            m_store, form, tls, managerHost, m_managerPort.load(), now, m_config.completedListMost};
        reply = command->run(context);
    } catch (const Refusal &refusal) {
        reply = refuse(refusal.message);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "devserver: %s failed: %s\n", form.optional("key1").c_str(), e.what());
        reply = refuse("서버 오류로 처리하지 못했습니다.");
    }
    writeReply(res, reply);
}

} // namespace devserver
