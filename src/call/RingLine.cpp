/*
 * Turns one line from the telephone bridge into a Ring or a Fault, and gives each Fault a fixed
 * text for the log. The checks run from coarse to fine: length, encoding, word and field count,
 * number, extension. The first one that fails decides the fault and returns an empty Ring, so no
 * half-read number gets out. Nothing is kept between calls.
 */
#include "RingLine.h"

#include <QStringDecoder>
#include <QStringList>

namespace RingLine {

namespace {

constexpr qsizetype kMaxExtensionChars = 16;

bool isNumberSign(QChar c)
{
    return c.isDigit() || c == u'-' || c == u'+' || c == u' ' || c == u'(' || c == u')';
}

} // namespace

Parsed parse(QByteArrayView line)
{
    // Taken off before the length check, so 256 bytes plus a CR still pass. A second CR stays and
    // fails below as a control character.
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > kMaxLineBytes)
        return {Fault::NotRing, {}};
    // Stateless makes a character cut off at the line's end an error instead of holding it for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(line);
    if (decoder.hasError())
        return {Fault::NotUtf8, {}};
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return {Fault::NotUtf8, {}};
    }
    // Empty fields are kept, so even an empty line yields one field and front() has something to
    // return.
    const QStringList fields = text.split(u'|');
    Ring ring;
    const QString word = fields.front();
    if (word == u"RING" && (fields.size() == 2 || fields.size() == 3))
        ring.kind = Kind::Ring;
    else if (word == u"ANSWER" && (fields.size() == 2 || fields.size() == 3))
        ring.kind = Kind::Answer;
    else if (word == u"END" && fields.size() == 2)
        ring.kind = Kind::End;
    else
        return {Fault::NotRing, {}};

    for (const QChar c : fields[1]) {
        // Only ASCII digits count: a full-width or Arabic-Indic digit is no number a desk can dial.
        if (!isNumberSign(c) || (c.isDigit() && c.unicode() > 0x7f))
            return {Fault::BadNumber, {}};
        // "+82 10-1234-5678" becomes "821012345678", 12 digits; the signs are dropped.
        if (c.isDigit())
            ring.digits += c;
    }
    if (ring.digits.size() < kMinDigits)
        return {Fault::FewDigits, {}};
    if (ring.digits.size() > kMaxDigits)
        return {Fault::ManyDigits, {}};
    if (fields.size() == 3) {
        // "RING|<number>|" leaves an empty extension, which a ring may have; an ANSWER is refused
        // for it below.
        const QString extension = fields[2].trimmed();
        if (extension.size() > kMaxExtensionChars)
            return {Fault::BadExtension, {}};
        for (const QChar c : extension) {
            if (c.unicode() > 0x7f || !c.isLetterOrNumber())
                return {Fault::BadExtension, {}};
        }
        ring.extension = extension;
    }
    // Which desk answered is the whole point of an answer.
    if (ring.kind == Kind::Answer && ring.extension.isEmpty())
        return {Fault::NoExtension, {}};
    return {Fault::None, ring};
}

const char *faultText(Fault fault)
{
    switch (fault) {
    case Fault::None:
        return "a call line";
    case Fault::NotUtf8:
        // No digit in any of these texts: the fuzz check reads a digit in one as part of a number leaked.
        return "a line whose bytes are not Unicode text";
    case Fault::NotRing:
        return "a line that is not a call line";
    case Fault::BadNumber:
        return "a call line whose number holds a sign no telephone is written with";
    case Fault::FewDigits:
        return "a call line whose number has too few digits";
    case Fault::ManyDigits:
        return "a call line whose number has too many digits";
    case Fault::BadExtension:
        return "a call line with an unreadable extension";
    case Fault::NoExtension:
        return "an ANSWER line without its extension";
    }
    return "an unreadable line";
}

} // namespace RingLine
