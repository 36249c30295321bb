#include "CellTexts.h"

#include "common/func.h"
#include "widgets/GridRow.h"

#include <QChar>
#include <QString>

#include <array>
#include <cstring>

namespace {

// Bytes a date-time text may hold for the quick reading of its time; with anything else (quotes, line
// breaks, letters) the general token reading decides.
bool plainDateTime(QByteArrayView text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || c == '-' || c == ':' || c == '.' || c == '/' || c == ' '))
            return false;
    }
    return true;
}

// The code point of the valid UTF-8 sequence of `length` bytes at p.
char32_t codePoint(const unsigned char *p, int length)
{
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code = p[0] & kLeadMask[length];
    for (int i = 1; i < length; ++i)
        code = (code << 6) | (p[i] & 0x3F);
    return code;
}

int sequenceLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

} // namespace

QByteArrayView timePartUtf8(QByteArrayView dateTime, QByteArray &scratch)
{
    // The service writes its times as "YYYY-MM-DD HH:MM:SS": the time is the part after the one blank.
    static constexpr char kUsual[] = "0000-00-00 00:00:00";
    if (dateTime.size() == qsizetype(sizeof kUsual - 1)) {
        bool usual = true;
        for (qsizetype i = 0; i < dateTime.size(); ++i) {
            const char c = dateTime[i];
            usual &= kUsual[i] == '0' ? (c >= '0' && c <= '9') : c == kUsual[i];
        }
        if (usual)
            return dateTime.sliced(11);
    }
    if (!plainDateTime(dateTime)) {
        scratch = GetToken(QString::fromUtf8(dateTime), 1, u' ').toUtf8();
        return scratch;
    }
    // Blanks separate, and runs of them make no empty tokens.
    int token = 0;
    qsizetype pos = 0;
    while (pos < dateTime.size()) {
        while (pos < dateTime.size() && dateTime[pos] == ' ')
            ++pos;
        const qsizetype begin = pos;
        while (pos < dateTime.size() && dateTime[pos] != ' ')
            ++pos;
        if (pos > begin && token++ == 1)
            return dateTime.sliced(begin, pos - begin);
    }
    return {};
}

QByteArrayView addressUtf8(QByteArrayView addr1, QByteArrayView addr2, QByteArrayView addr3,
                           QByteArray &scratch)
{
    QByteArray &joined = scratch;
    // Written in place: the room is kept from row to row, and resizing within it allocates nothing.
    joined.resize(addr1.size() + addr2.size() + addr3.size() + 2);
    char *to = joined.data();
    for (const QByteArrayView part : {addr1, addr2, addr3}) {
        if (!part.isEmpty())
            std::memcpy(to, part.data(), size_t(part.size()));
        to += part.size();
        if (to < joined.data() + joined.size())
            *to++ = ' ';
    }
    if (!GridRow::isUtf8(joined)) {
        joined = QString::fromUtf8(joined).trimmed().toUtf8();
        return joined;
    }
    // What QString::trimmed takes away: every character that is white space, at both ends.
    const auto *bytes = reinterpret_cast<const unsigned char *>(joined.constData());
    qsizetype begin = 0;
    qsizetype end = joined.size();
    while (begin < end) {
        const int length = sequenceLength(bytes[begin]);
        if (!QChar::isSpace(codePoint(bytes + begin, length)))
            break;
        begin += length;
    }
    while (end > begin) {
        qsizetype lead = end - 1;
        while (lead > begin && (bytes[lead] & 0xC0) == 0x80)
            --lead;
        if (!QChar::isSpace(codePoint(bytes + lead, static_cast<int>(end - lead))))
            break;
        end = lead;
    }
    return QByteArrayView(joined).sliced(begin, end - begin);
}

QByteArrayView statusNameUtf8(QByteArrayView code)
{
    static const std::array<QByteArray, 6> names = [] {
        std::array<QByteArray, 6> texts;
        texts[0] = StatusName(QString()).toUtf8();
        for (int i = 1; i <= 5; ++i)
            texts[static_cast<size_t>(i)] = StatusName(QString::number(i)).toUtf8();
        return texts;
    }();
    if (code.size() == 1 && code[0] >= '1' && code[0] <= '5')
        return names[static_cast<size_t>(code[0] - '0')];
    return names[0];
}

QByteArrayView paymentNameUtf8(QByteArrayView code)
{
    static const std::array<QByteArray, 3> names = {PaymentName(QString()).toUtf8(),
                                                    PaymentName(QStringLiteral("02")).toUtf8(),
                                                    PaymentName(QStringLiteral("03")).toUtf8()};
    // Compared in place: the whole board asks this of every row.
    if (code.size() == 2 && code[0] == '0' && (code[1] == '2' || code[1] == '3'))
        return names[code[1] == '2' ? 1 : 2];
    return names[0];
}
