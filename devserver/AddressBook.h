#pragma once

#include "Sqlite.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The synthetic address set behind the devserver's address search and geocoding: about 52,000 addresses
// over the 17 provinces with real province and district names, each with its road-name and lot-number
// forms, a postal code and a WGS84 position inside its district. A fixed generator seed gives the same set
// every time, so it is made once into a file that every data folder shares (beside the program), on a
// thread of its own so that the devserver is ready at once; it is only read afterwards, through an FTS5
// trigram index.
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

    // Every word of the query must occur in the road-name or the lot-number address; matches in a stable
    // order, at most `limit` of them, with the count of all.
    Page search(const std::string &query, int limit);
    // The address whose road-name or lot-number form is this text (the province short or full).
    std::optional<Address> locate(const std::string &query);

private:
    void fill();
    static bool ready(const std::string &path);

    std::string m_path;
    std::unique_ptr<SqliteConnection> m_db;
    std::mutex m_mutex;
    std::condition_variable m_readyChanged;
    enum class State { Filling, Ready, Failed } m_state = State::Filling;
    std::atomic<bool> m_stop = false;
    std::thread m_filler;
};
