#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace devserver {

// The order record as the desk reads it, and the numbered parameters in which the desk sends an order.
// Database columns carry the member names, so one table drives the SQL, the checks and the JSON rows.

namespace OrderRecord {

// What a parameter value must look like before it is stored.
enum class Kind {
    Text,     // free text up to kMaxText bytes
    Memo,     // free text up to kMaxMemo bytes
    Decimal,  // empty, or a decimal number such as 37.4979 or -12
    Count,    // a non-negative 32-bit integer (metres, won)
    Payment,  // "01", "02" or "03"
    DateTime, // "YYYY-MM-DD HH:NN:SS"
};

constexpr size_t kMaxText = 255;
constexpr size_t kMaxMemo = 1000;

struct Param
{
    int number;         // "param<number>"
    const char *column; // the member name the service returns it as
    Kind kind;
};

// param4 to param34 of an order registration; an order change sends param15 to param34.
std::span<const Param> orderParams();
constexpr int kFirstChangeableParam = 15;

// Which replies carry a member.
enum Use : unsigned { Info = 1, Board = 2, Completed = 4 };

struct Member
{
    const char *name;
    unsigned uses;
};

// The members of one order row in the order the desk's record table gives them.
std::span<const Member> members();

// A row as it goes out: member names with their texts, in order.
using Row = std::vector<std::pair<std::string, std::string>>;

// Checks one value against its kind; returns false for a value the service must refuse.
bool valid(Kind kind, const std::string &value);

} // namespace OrderRecord

// Delivery states as the service stores them. The desk knows 1 to 5; a cancelled order keeps its own
// code above them so that every "state 4 or above" rule of the desk also holds for it.
namespace OrderState {
constexpr int Ordered = 1;
constexpr int RiderAssigned = 2;
constexpr int PickedUp = 3;
constexpr int Paying = 4;
constexpr int Delivered = 5;
constexpr int Cancelled = 9;
} // namespace OrderState

} // namespace devserver
