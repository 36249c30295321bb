// The telephone system's lines on their own: what counts as a ring, with which digits and extension, and
// why any other line is ignored.

#include "call/RingLine.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using RingLine::Fault;

// Digits and extension are compared only for lines that parse, so the rows for refused lines leave
// them empty.
struct LineCase
{
    const char *name;
    // A QByteArray, since one row holds a NUL and needs its length given: 5 bytes for "RING|", 7
    // digits, the NUL and 4 more digits make 17. That literal is split after the NUL because
    // "\05678" in one piece would be read as the octal escape \056 followed by "78".
    QByteArray line;
    Fault fault;
    QString digits;
    QString extension;
    // Defaults to Ring, so only the answer and end rows that parse have to name a kind.
    RingLine::Kind kind = RingLine::Kind::Ring;
};

TEST(RingLineTest, ReadsEachLineAsTheTableSays)
{
    // Neighbouring rows mark the limits: seven digits are too few, eight are taken, sixteen are
    // too many. Lines wrong in a similar way show which fault wins. A wrong number of fields is
    // NotRing, so "END" alone differs from "END|555-1234", which has its field but too few digits.
    // The 300 ones in the last row would be too long an extension, yet the answer is NotRing,
    // because the length of the whole line counts first. A tab is valid UTF-8 but still gets
    // NotUtf8, as the NUL does.
    const std::vector<LineCase> cases = {
        {"plain digits", "RING|01012345678", Fault::None, u"01012345678"_qs, {}},
        {"dashes", "RING|010-1234-5678", Fault::None, u"01012345678"_qs, {}},
        {"blanks and parentheses", "RING|(02) 123 4567", Fault::None, u"021234567"_qs, {}},
        {"international", "RING|+82 10-1234-5678", Fault::None, u"821012345678"_qs, {}},
        {"with extension", "RING|010-1234-5678|204", Fault::None, u"01012345678"_qs, u"204"_qs},
        {"extension with blanks", "RING|0212345678| 7A ", Fault::None, u"0212345678"_qs, u"7A"_qs},
        {"CR before LF", "RING|010-1234-5678\r", Fault::None, u"01012345678"_qs, {}},
        {"eight digits", "RING|1588-1234", Fault::None, u"15881234"_qs, {}},
        {"seven digits", "RING|123-4567", Fault::FewDigits, {}, {}},
        {"no number", "RING|", Fault::FewDigits, {}, {}},
        {"sixteen digits", "RING|1234567890123456", Fault::ManyDigits, {}, {}},
        {"letters in the number", "RING|010-CALL-5678", Fault::BadNumber, {}, {}},
        {"full-width digits", "RING|０１０１２３４５６７８", Fault::BadNumber, {}, {}},
        {"an answer", "ANSWER|010-1234-5678|204", Fault::None, u"01012345678"_qs, u"204"_qs,
         RingLine::Kind::Answer},
        {"an answer with CR LF", "ANSWER|0212345678|7A\r", Fault::None, u"0212345678"_qs, u"7A"_qs,
         RingLine::Kind::Answer},
        {"an answer without extension", "ANSWER|010-1234-5678", Fault::NoExtension, {}, {}},
        {"an answer with an empty extension", "ANSWER|010-1234-5678| ", Fault::NoExtension, {}, {}},
        {"an answer without number", "ANSWER||204", Fault::FewDigits, {}, {}},
        {"an answer, a field too many", "ANSWER|01012345678|204|x", Fault::NotRing, {}, {}},
        {"an end", "END|010-1234-5678", Fault::None, u"01012345678"_qs, {}, RingLine::Kind::End},
        {"an end without number", "END", Fault::NotRing, {}, {}},
        {"an end with an extension", "END|01012345678|204", Fault::NotRing, {}, {}},
        {"an end of a short number", "END|555-1234", Fault::FewDigits, {}, {}},
        {"another word", "HANGUP|01012345678", Fault::NotRing, {}, {}},
        {"lower case", "ring|01012345678", Fault::NotRing, {}, {}},
        {"no field", "RING", Fault::NotRing, {}, {}},
        {"a field too many", "RING|01012345678|204|x", Fault::NotRing, {}, {}},
        {"empty", "", Fault::NotRing, {}, {}},
        {"extension with a sign", "RING|01012345678|20;4", Fault::BadExtension, {}, {}},
        {"extension too long", "RING|01012345678|12345678901234567", Fault::BadExtension, {}, {}},
        {"not UTF-8", QByteArray("RING|010\xff\xfe"), Fault::NotUtf8, {}, {}},
        {"a NUL inside",
         QByteArray("RING|0101234\0"
                    "5678",
                    17),
         Fault::NotUtf8,
         {},
         {}},
        {"a tab inside", "RING|010\t12345678", Fault::NotUtf8, {}, {}},
        {"overlong", "RING|01012345678|" + QByteArray(300, '1'), Fault::NotRing, {}, {}},
    };
    for (const LineCase &c : cases) {
        const RingLine::Parsed parsed = RingLine::parse(c.line);
        EXPECT_EQ(parsed.fault, c.fault) << c.name;
        // For a refused line only the fault is checked; what the parsed ring then holds is left
        // open.
        if (c.fault == Fault::None) {
            EXPECT_EQ(parsed.ring.digits, c.digits) << c.name;
            EXPECT_EQ(parsed.ring.extension, c.extension) << c.name;
            EXPECT_EQ(parsed.ring.kind, c.kind) << c.name;
        }
        // What the support log says of an ignored line holds no digit at all, so no part of a number.
        const QString said = QString::fromUtf8(RingLine::faultText(parsed.fault));
        // Runs for Fault::None as well, as it stands outside the branch above. QChar::isDigit
        // accepts decimal digits of any script, so full-width ones would fail here too.
        EXPECT_FALSE(std::any_of(said.begin(), said.end(), [](QChar ch) { return ch.isDigit(); }))
            << c.name << ": " << said.toStdString();
    }
}

TEST(RingLineTest, TheLongestLineTakenIsTheCap)
{
    // The number padded with blanks up to the cap: exactly the cap is read, one byte more is not.
    QByteArray line = "RING|010-1234-5678";
    // The text so far takes 18 bytes, so the rest of the cap is filled with blanks, which the
    // number field may hold; length is then the only thing under test.
    line += QByteArray(RingLine::kMaxLineBytes - line.size(), ' ');
    // Stops the test if the padding missed the cap, for instance with a cap below 18, since the
    // two checks after it would then prove nothing about the limit.
    ASSERT_EQ(line.size(), RingLine::kMaxLineBytes);
    EXPECT_EQ(RingLine::parse(line).fault, Fault::None);
    EXPECT_EQ(RingLine::parse(QByteArray(line + ' ')).fault, Fault::NotRing);
}

} // namespace
