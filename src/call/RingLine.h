#pragma once

#include <QByteArrayView>
#include <QString>

// One line of the telephone system's computer-telephony bridge, UTF-8, ended by LF:
//   "RING|<number>[|<extension>]"   the call rings (at that extension, when the bridge says it);
//   "ANSWER|<number>|<extension>"   the call was answered at that extension;
//   "END|<number>"                  the call ended, answered or not.
// The number may be written with "-", "+", blanks and parentheses; it counts by its digits. Extensions
// are compared as text. A bridge may send RING lines alone. Pure: the call source and the fuzzer use it
// alike.
namespace RingLine {

// Longest line taken, its LF and a CR before it not counted; bridges send far less.
constexpr qsizetype kMaxLineBytes = 256;
// Fewer digits than this is no customer's telephone (an internal extension, a fault of the bridge).
constexpr int kMinDigits = 8;
// More digits than this is no telephone either (an international number holds at most 15).
constexpr int kMaxDigits = 15;

enum class Fault {
    None,
    NotUtf8,      // bytes that are not UTF-8, or control characters
    NotRing,      // another word, or not the fields its word takes
    BadNumber,    // a character a telephone is not written with
    FewDigits,    // fewer than kMinDigits digits
    ManyDigits,   // more than kMaxDigits digits
    BadExtension, // an extension that is not a short run of letters and digits
    NoExtension   // an ANSWER line without the extension that answered
};

enum class Kind { Ring, Answer, End };

// One line read: named for the line every bridge sends, whatever its kind.
struct Ring
{
    QString digits;    // the number's digits only
    QString extension; // where the call rings or was answered, when the bridge says it
    Kind kind = Kind::Ring;

    friend bool operator==(const Ring &, const Ring &) = default;
};

struct Parsed
{
    Fault fault = Fault::None;
    Ring ring; // meaningful when fault is None
};

// Reads one line without its LF; one CR before the LF is allowed, as many bridges end lines with CR LF.
Parsed parse(QByteArrayView line);

// What the support log says of a line that was ignored; never holds anything of the line itself.
const char *faultText(Fault fault);

} // namespace RingLine
