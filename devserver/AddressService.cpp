#include "AddressService.h"

#include "AddressBook.h"

#include <httplib.h>

#include <QString>

#include <cstdio>

namespace devserver {

namespace {

// How long a request waits for the address set of a fresh data folder.
constexpr int kReadyWaitMs = 60000;
// Counted in UTF-16 units, not bytes: 200 Hangul syllables, 600 bytes of UTF-8, still pass.
constexpr int kMaxQueryCharacters = 200;

// Looks at each input character once, so the ampersand of an entity just written is not escaped
// again: A&B becomes A&amp;B. Bytes of multi-byte UTF-8 characters never equal these ASCII
// characters and pass through unchanged.
std::string escaped(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Only the value is escaped. The name goes in as it stands, so it must be a valid XML element
// name.
void element(std::string &xml, const char *name, const std::string &value)
{
    xml += '<';
    xml += name;
    xml += '>';
    xml += escaped(value);
    xml += "</";
    xml += name;
    xml += '>';
}

// A sub number of zero means there is none: 12 and 3 give "12-3", 12 and 0 give "12".
std::string numberText(int main, int sub)
{
    return sub > 0 ? std::to_string(main) + "-" + std::to_string(sub) : std::to_string(main);
}

// Seven decimals, where std::to_string would stop at six: 37.5 gives "37.5000000".
std::string coordinate(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.7f", value);
    return text;
}

// A query value is UTF-8 text of a sensible length; anything else is turned down.
bool plainText(const std::string &value)
{
    // Malformed UTF-8 decodes to replacement characters, which encode to other bytes than came in,
    // so the round trip exposes it. An empty value passes; the search handler turns that down
    // itself.
    const QString text = QString::fromUtf8(value.data(), qsizetype(value.size()));
    return text.toUtf8() == QByteArray::fromStdString(value) && !text.contains(QChar(0)) &&
           text.size() <= kMaxQueryCharacters;
}

// The total counts all matches while the rows stop at the page size: 137 matches at 10 per page
// give a totalCount of 137 and ten juso elements. There is only page 1. Errors come through here
// too, with an empty page and so a total of 0.
std::string jusoReply(const std::string &code, const std::string &message, const AddressBook::Page &page,
                      int countPerPage)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<results><common>";
    element(xml, "totalCount", std::to_string(page.totalCount));
    element(xml, "currentPage", "1");
    element(xml, "countPerPage", std::to_string(countPerPage));
    element(xml, "errorCode", code);
    element(xml, "errorMessage", message);
    xml += "</common>";
    for (const AddressBook::Address &a : page.rows) {
        xml += "<juso>";
        element(xml, "roadAddr", a.roadAddr);
        element(xml, "roadAddrPart1", a.roadPart1);
        // The leading blank lets a reader append this part directly to the first one; an empty
        // part stays empty rather than becoming a lone blank.
        element(xml, "roadAddrPart2", a.roadPart2.empty() ? std::string() : " " + a.roadPart2);
        element(xml, "jibunAddr", a.jibunAddr);
        element(xml, "engAddr", std::to_string(a.buldMnnm) + ", " + "Korea");
        element(xml, "zipNo", a.zipNo);
        element(xml, "admCd", a.admCd);
        // The road number takes only the last three digits of the id, the building number below
        // all of it: id 12345 ends them in 345 and 12345.
        element(xml, "rnMgtSn", a.admCd + std::to_string(a.id % 1000));
        element(xml, "bdMgtSn", a.admCd + std::to_string(a.id));
        element(xml, "detBdNmList", "");
        element(xml, "bdNm", a.bdNm);
        element(xml, "bdKdcd", a.bdNm.find("아파트") != std::string::npos ? "1" : "0");
        element(xml, "siNm", a.siNm);
        element(xml, "sggNm", a.sggNm);
        element(xml, "emdNm", a.emdNm);
        element(xml, "liNm", a.liNm);
        element(xml, "rn", a.rn);
        element(xml, "udrtYn", "0");
        element(xml, "buldMnnm", std::to_string(a.buldMnnm));
        element(xml, "buldSlno", std::to_string(a.buldSlno));
        element(xml, "mtYn", a.mountain ? "1" : "0");
        element(xml, "lnbrMnnm", std::to_string(a.lnbrMnnm));
        element(xml, "lnbrSlno", std::to_string(a.lnbrSlno));
        element(xml, "emdNo", "01");
        xml += "</juso>";
    }
    return xml + "</results>\n";
}

// An address that is not found is still an ordinary reply, with result 0 and no item.
std::string geocodeReply(const std::optional<AddressBook::Address> &found)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel>";
    element(xml, "result", found ? "1" : "0");
    element(xml, "pageCount", "1");
    element(xml, "totalCount", found ? "1" : "0");
    if (found) {
        const AddressBook::Address &a = *found;
        xml += "<item>";
        element(xml, "title", a.jibunAddr);
        element(xml, "localName_1", a.siNm);
        element(xml, "localName_2", a.sggNm);
        element(xml, "localName_3", a.liNm.empty() ? a.emdNm : a.emdNm + " " + a.liNm);
        element(xml, "mountain", a.mountain ? "산" : "");
        element(xml, "mainAddress", std::to_string(a.lnbrMnnm));
        element(xml, "subAddress", std::to_string(a.lnbrSlno));
        element(xml, "buildingAddress", a.bdNm);
        element(xml, "isNewAddress", "Y");
        // Road name and building number, then the postal code after a bar, as in "name
        // 12-3|01234".
        element(xml, "newAddress", a.rn + " " + numberText(a.buldMnnm, a.buldSlno) + "|" + a.zipNo);
        element(xml, "zipcode", a.zipNo);
        element(xml, "lat", coordinate(a.lat));
        element(xml, "lng", coordinate(a.lng));
        // x is the longitude and y the latitude, the reverse of the lat, lng order above.
        element(xml, "point_x", coordinate(a.lng));
        element(xml, "point_y", coordinate(a.lat));
        xml += "</item>";
    }
    return xml + "</channel>\n";
}

} // namespace

AddressService::AddressService(AddressBook &book, std::string jusoKey, std::string geocodeKey)
    : m_book(book), m_jusoKey(std::move(jusoKey)), m_geocodeKey(std::move(geocodeKey))
{}

void AddressService::registerOn(httplib::Server &http, httplib::Server &https)
{
    http.Get("/addrlink/addrLinkApi.do", [this](const httplib::Request &req, httplib::Response &res) {
        const auto reply = [&res](const std::string &code, const std::string &message,
                                  const AddressBook::Page &page = {}, int perPage = 10) {
            res.status = 200;
            res.set_content(jusoReply(code, message, page, perPage), "application/xml; charset=utf-8");
        };
        // The checks run from cheap to costly, so a refused request never waits for the set or
        // searches it.
        if (req.get_param_value("confmKey") != m_jusoKey)
            return reply("E0001", "승인되지 않은 KEY 입니다.");
        const std::string keyword = req.get_param_value("keyword");
        if (!plainText(keyword))
            return reply("E0008", "검색어가 올바르지 않습니다.");
        if (QString::fromStdString(keyword).trimmed().isEmpty())
            return reply("E0005", "검색어가 입력되지 않았습니다.");
        if (AddressBook::words(keyword).size() > size_t(kMaxWords))
            return reply("E0010",
                         "검색어가 너무 깁니다. " + std::to_string(kMaxWords) + "단어 이하로 입력하세요.");
        // atoi gives 0 for a missing or non-numeric value, which falls back to 10. Too large a
        // value does so as well instead of being cut to the maximum: 100 stays 100, 250 becomes
        // 10.
        int perPage = std::atoi(req.get_param_value("countPerPage").c_str());
        if (perPage <= 0 || perPage > kCountPerPageMax)
            perPage = 10;
        // Holds this request's thread until the set is ready, has failed or the minute is over.
        if (!m_book.waitReady(kReadyWaitMs))
            return reply("-999", "시스템에러");
        try {
            // The search finishes before reply runs, so when it throws nothing has been written
            // yet and the catch can still send a whole error reply.
            reply("0", "정상", m_book.search(keyword, perPage), perPage);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "devserver: address search failed: %s\n", e.what());
            reply("-999", "시스템에러");
        }
    });

    https.Get("/local/geo/addr2coord", [this](const httplib::Request &req, httplib::Response &res) {
        if (req.get_param_value("apikey") != m_geocodeKey) {
            res.status = 401;
            res.set_content("<error><code>401</code><message>invalid apikey</message></error>\n",
                            "application/xml; charset=utf-8");
            return;
        }
        const std::string q = req.get_param_value("q");
        if (!plainText(q)) {
            res.status = 400;
            res.set_content("<error><code>400</code><message>invalid q</message></error>\n",
                            "application/xml; charset=utf-8");
            return;
        }
        if (!m_book.waitReady(kReadyWaitMs)) {
            res.status = 503;
            res.set_content("<error><code>503</code><message>not ready</message></error>\n",
                            "application/xml; charset=utf-8");
            return;
        }
        try {
            // Set ahead of the lookup; if locate throws, the catch replaces it with 500.
            res.status = 200;
            res.set_content(geocodeReply(m_book.locate(q)), "application/xml; charset=utf-8");
        } catch (const std::exception &e) {
            std::fprintf(stderr, "devserver: geocoding failed: %s\n", e.what());
            res.status = 500;
            res.set_content("<error><code>500</code></error>\n", "application/xml; charset=utf-8");
        }
    });
}

} // namespace devserver
