#pragma once

#include <string>

namespace httplib {
class Server;
}

namespace devserver {

class AddressBook;

// The road-name address search (plain HTTP, GET /addrlink/addrLinkApi.do) and the geocoding (HTTPS,
// GET /local/geo/addr2coord) that the desk's address entry speaks to, both answering XML of the shapes
// the public services send, over the devserver's address set.
class AddressService
{
public:
    // The keys of the demo's deployment settings.
    static constexpr const char *kDefaultJusoKey = "ZGVtby1qdXNvLWtleS0wMDAwMDAwMDA=";
    static constexpr const char *kDefaultGeocodeKey = "0123456789abcdef0123456789abcdef";
    static constexpr int kCountPerPageMax = 100;
    // A query of more words is refused whole (errorCode "E0010", the service's "query too long"), as the
    // public service refuses an overlong query rather than dropping part of it: matches that ignore some
    // of what the agent typed could be committed as the customer's address. Each short word costs a scan
    // of the whole set, so this also bounds what one query can cost.
    static constexpr int kMaxWords = 8;

    explicit AddressService(AddressBook &book, std::string jusoKey = kDefaultJusoKey,
                            std::string geocodeKey = kDefaultGeocodeKey);

    // Adds the search to the plain server and the geocoding to the TLS one, before they listen.
    void registerOn(httplib::Server &http, httplib::Server &https);

private:
    AddressBook &m_book;
    std::string m_jusoKey;
    std::string m_geocodeKey;
};

} // namespace devserver
