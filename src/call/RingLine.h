#pragma once

#include <QByteArrayView>
#include <QString>

// One line of the telephone system's computer-telephony bridge: "RING|<number>" or
// "RING|<number>|<extension>", UTF-8, ended by LF. The number may be written with "-", "+", blanks and
// parentheses; it counts by its digits. Pure: the call source and the fuzzer use it alike.
namespace RingLine {

// Longest line taken, its LF and a CR before it not counted; bridges send far less.
constexpr qsizetype kMaxLineBytes = 256;
// Fewer digits than this is no customer's telephone (an internal extension, a fault of the bridge).
constexpr int kMinDigits = 8;
// More digits than this is no telephone either (an international number holds at most 15).
constexpr int kMaxDigits = 15;

enum class Fault {
    None,
    NotUtf8,     // bytes that are not UTF-8, or control characters
    NotRing,     // another word, or not the fields of a ring
    BadNumber,   // a character a telephone is not written with
    FewDigits,   // fewer than kMinDigits digits
    ManyDigits,  // more than kMaxDigits digits
    BadExtension // an extension that is not a short run of letters and digits
};

struct Ring
{
    QString digits;    // the number's digits only
    QString extension; // the desk's extension the call rings at, when the bridge says it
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
