#pragma once

#include "Sqlite.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace devserver {

// The synthetic address set behind the devserver's address search and geocoding: the 17 provinces with
// real province and district names, each address with its road-name and lot-number forms, a postal code
// and a WGS84 position inside its district. A fixed generator seed gives the same set every time, so it
// is made once, in the background, into a file every data folder shares. The set never changes once
// made, so each reader takes a pooled connection of its own and holds no lock: a slow search never keeps
// a geocoding waiting.
class AddressBook
{
public:
    static constexpr int kTargetCount = 52000;

    struct Address
    {
        std::int64_t id = 0;
        std::string roadAddr, roadPart1, roadPart2, jibunAddr, zipNo;
        std::string siNm, sggNm, emdNm, liNm, rn, bdNm, admCd;
        int buldMnnm = 0, buldSlno = 0, lnbrMnnm = 0, lnbrSlno = 0;
        bool mountain = false;
        double lat = 0, lng = 0;
    };

    struct Page
    {
        std::int64_t totalCount = 0;
        std::vector<Address> rows;
    };

    // Opens the set at `path`, making it first in the background when it is missing or outdated.
    explicit AddressBook(std::string path);
    ~AddressBook();
    AddressBook(const AddressBook &) = delete;
    AddressBook &operator=(const AddressBook &) = delete;

    // Waits until the set is there; false when filling it failed or took longer than the wait.
    bool waitReady(int timeoutMs);
    // Generates the set into an open database (the table must be empty); returns the number written.
    static int generate(SqliteConnection &db, const std::atomic<bool> *stop = nullptr);

    // The words of a query as the search takes them: split at blanks, runs of blanks giving none.
    static std::vector<std::string> words(const std::string &query);

    // Every word of the query must occur in the road-name or the lot-number address; matches in a stable
    // order, at most `limit` of them, with the count of all. Each word of fewer than three characters
    // costs a scan of the whole set, so callers bound the words.
    Page search(const std::string &query, int limit);
    // The address whose road-name or lot-number form is this text (the province short or full).
    std::optional<Address> locate(const std::string &query);

    // Called by every search between counting its matches and reading them, on the searching thread with
    // its connection in hand: a test holds a search there to show what other readers can do meanwhile.
    // Set before the first search.
    void setSearchHook(std::function<void()> hook) { m_searchHook = std::move(hook); }

private:
    // A connection taken from the pool for one reader, given back when the lease ends.
    class Lease;
    Lease lease();
    void giveBack(std::unique_ptr<SqliteConnection> db);
    void fill();
    static bool ready(const std::string &path);

    std::string m_path;
    std::function<void()> m_searchHook;
    // Guards the state and the idle connections only; nobody holds it while reading the set.
    std::mutex m_mutex;
    std::vector<std::unique_ptr<SqliteConnection>> m_idle;
    std::condition_variable m_readyChanged;
    enum class State { Filling, Ready, Failed } m_state = State::Filling;
    std::atomic<bool> m_stop = false;
    std::thread m_filler;
};

} // namespace devserver
