/*
 * Searches road-name addresses and turns a chosen match into the texts of the delivery address.
 * SearchRoadAddress asks the service and passes the reply to readRoadAddressReply, which collects
 * five texts per match and has buildRoadAddressRecord split them into a 14-field record. The split
 * picks a row of a case table by word count and reads fixed word positions from it.
 * composeAddressCommit later reads the same 14 columns by position, so the field order must agree
 * in both places.
 */
#include "RoadAddress.h"

#include "XmlFetch.h"
#include "common/OrderLabels.h"
#include "common/SupportLog.h"
#include "common/func.h"

namespace {

const QString kBlank = QStringLiteral(" ");

// A word that the row of the case table reads but the split did not produce.
struct MissingWord
{
};

// Word access that throws MissingWord instead of reading outside the list. The case table can
// therefore name its words without counting them first, and an empty address, whose last word has
// index -1, ends the same way.
class Words
{
public:
    explicit Words(const QString &text) : m_words(addressWords(text)) {}
    int count() const { return static_cast<int>(m_words.size()); }
    const QString &operator[](int index) const
    {
        if (index < 0 || index >= m_words.size())
            throw MissingWord{};
        return m_words.at(index);
    }

private:
    QStringList m_words;
};

// The rows of the case table.
enum class Row { Six, FiveGu, Five, FourSejong, Four, Three };

struct Parts
{
    QString district, locality, village, number;
};

// The condition of a row is read on the address's own words, the row itself on the road-name address's
// case number.
Row rowOf(int h, const Words &w)
{
    // Longer addresses share the row for six words; partsOf does not look at the words after the
    // sixth.
    if (h >= 6)
        return Row::Six;
    if (h == 5)
        return w[2].endsWith(u'구') ? Row::FiveGu : Row::Five;
    if (h == 4)
        return w[0] == u"세종특별자치시" ? Row::FourSejong : Row::Four;
    return Row::Three;
}

// Maps word positions to parts; word 0, the province, is left to the caller. "서울특별시 강남구 테헤란로 152"
// takes row Four: district 강남구, locality 테헤란로, no village, number 152. "경기도 성남시 분당구 판교역로 152"
// takes FiveGu, since its third word ends in 구: the district becomes "성남시 분당구" and the locality
// 판교역로.
Parts partsOf(Row row, const Words &w)
{
    switch (row) {
    case Row::Six:
        return {w[1] + kBlank + w[2], w[3], w[4], w[5]};
    case Row::FiveGu:
        return {w[1] + kBlank + w[2], w[3], QString(), w[4]};
    case Row::Five:
        return {w[1], w[2], w[3], w[4]};
    case Row::FourSejong:
        return {QString(), w[1], w[2], w[3]};
    case Row::Four:
        return {w[1], w[2], QString(), w[3]};
    case Row::Three:
        return {QString(), w[1], QString(), w[2]};
    }
    return {};
}

QString fullProvince(const QString &word)
{
    return GetToken(RegionWithIndex(word, QStringLiteral("0")), 0, u'|');
}

// Fields 1 to 3 are the texts as the service sent them; they too must keep their place in the record.
QString keepPlace(QString text)
{
    text.remove(u'|');
    return text.isEmpty() ? kBlank : text;
}

} // namespace

QStringList addressWords(const QString &text)
{
    QStringList words;
    ExtractTokens(QStringLiteral(" \"'"), QStringLiteral(" "), text, &words);
    return words;
}

std::optional<QString> buildRoadAddressRecord(const JusoElements &e)
{
    try {
        const Words road(e.roadAddrPart1);
        const Words lot(e.jibunAddr);
        const int n = road.count();
        const QString &last = road[n - 1];
        // A last word that does not start with a digit is taken as an addition after the number
        // and not counted. "서울특별시 강남구 테헤란로 152 (역삼동)" has n = 5 but h = 4, so it is read by row
        // Four. The lot-number address uses the same h, so extra words at its end do not change
        // its row.
        const bool numbered = !last.isEmpty() && last.front() >= u'0' && last.front() <= u'9';
        const int h = numbered ? n : n - 1;
        const Parts r = partsOf(rowOf(h, road), road);
        const Parts j = partsOf(rowOf(h, lot), lot);
        const QString roadProvince = fullProvince(road[0]);
        const QString lotProvince = fullProvince(lot[0]);
        const QStringList fields = {
            keepPlace(e.roadAddr),         keepPlace(e.jibunAddr),           keepPlace(e.zipNo),
            StripSeparators(roadProvince), StripSeparators(r.district),      StripSeparators(r.locality),
            StripSeparators(r.village),    StripSeparators(r.number),        StripSeparators(lotProvince),
            StripSeparators(j.district),   StripSeparators(j.locality),      StripSeparators(j.village),
            StripSeparators(j.number),     StripSeparators(e.roadAddrPart2),
        };
        return fields.join(u'|');
    } catch (const MissingWord &) {
        return std::nullopt;
    }
}

RoadAddressQuery roadAddressQueryOf(const QString &provinceBox, const QString &keywordBox)
{
    RoadAddressQuery query{provinceBox.trimmed(), keywordBox.trimmed()};
    // A filled province box wins, and the keyword is then left whole. A keyword of one word is not
    // split either, so with an empty box the province stays empty and no request is made.
    if (!query.province.isEmpty())
        return query;
    const qsizetype blank = query.keyword.indexOf(u' ');
    if (blank < 0)
        return query;
    const QString first = query.keyword.left(blank);
    const QString rest = query.keyword.mid(blank + 1).trimmed();
    for (const Region &region : kRegions) {
        // The whole first word must equal a name; a road name that merely begins with a province's
        // short name stays in the keyword.
        if (first == QStringView(region.shortName) || first == QStringView(region.fullName))
            return {QString::fromUtf16(region.fullName), rest};
    }
    return query;
}

std::optional<QUrl> roadAddressUrl(const RoadAddressService &service, const QString &province,
                                   const QString &keyword)
{
    if (province.isEmpty() || keyword.isEmpty())
        return std::nullopt;
    const QString query = QString(province.trimmed() + kBlank + keyword.trimmed()).trimmed();
    // The key goes encoded like the query: an approval key may hold "+" or "=".
    const QString text = u"http://" + service.server + u"/addrlink/addrLinkApi.do?confmKey=" +
                         UrlEncodeText(service.apiKey) + u"&currentPage=1&countPerPage=" +
                         QString::number(kMaxRoadAddressMatches) + u"&&keyword=" + UrlEncodeText(query);
    return QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
}

RoadAddressResult readRoadAddressReply(const QByteArray &body)
{
    using Outcome = RoadAddressResult::Outcome;
    // These enumerators are indexes: Common and Juso into shapes, the other two into the element
    // names of their shape. Reordering one side means reordering the other.
    enum Shape { Common, Juso };
    enum CommonField { ErrorCode, ErrorMessage };
    enum JusoField { ZipNo, RoadAddr, RoadAddrPart1, JibunAddr, RoadAddrPart2 };
    static const std::vector<XmlRecordShape> shapes = {
        {QStringLiteral("common"), 1, {QStringLiteral("errorCode"), QStringLiteral("errorMessage")}},
        // The request asks for one page of kMaxRoadAddressMatches; a reply that sends more gets no more
        // rows for it.
        {QStringLiteral("juso"),
         kMaxRoadAddressMatches,
         {QStringLiteral("zipNo"), QStringLiteral("roadAddr"), QStringLiteral("roadAddrPart1"),
          QStringLiteral("jibunAddr"), QStringLiteral("roadAddrPart2")}},
    };

    RoadAddressResult result;
    const XmlRecords reply = readXmlRecords(body, u"results", shapes);
    if (!reply.readable) {
        result.outcome = Outcome::Unreadable;
        return result;
    }
    result.outcome = Outcome::Matches;
    for (const XmlRecord &record : reply.records) {
        if (record.shape == Common) {
            // Absent error elements read as empty texts here, whereas an element absent from a
            // match ends the reading.
            result.errorCode = record.field(ErrorCode).value_or(QString()).trimmed();
            result.errorMessage = record.field(ErrorMessage).value_or(QString()).trimmed();
            continue;
        }
        JusoElements e;
        const std::pair<JusoField, QString *> wanted[] = {
            {ZipNo, &e.zipNo},         {RoadAddr, &e.roadAddr},           {RoadAddrPart1, &e.roadAddrPart1},
            {JibunAddr, &e.jibunAddr}, {RoadAddrPart2, &e.roadAddrPart2},
        };
        for (const auto &[index, target] : wanted) {
            const std::optional<QString> &text = record.field(index);
            if (!text) {
                // The records already appended go back with the result, so the matches before this
                // one can still be listed.
                result.outcome = Outcome::Incomplete;
                return result;
            }
            *target = text->trimmed();
        }
        std::optional<QString> built = buildRoadAddressRecord(e);
        if (!built) {
            result.outcome = Outcome::Incomplete;
            return result;
        }
        result.records.append(*std::move(built));
    }
    // An error code counts only when no match was read. An empty code or "0" leaves the outcome at
    // Matches, which roadAddressNote reports as a search without results.
    if (result.records.isEmpty() && !result.errorCode.isEmpty() && result.errorCode != u"0")
        result.outcome = Outcome::ServiceError;
    return result;
}

QCoro::Task<RoadAddressResult> SearchRoadAddress(RoadAddressService service, QString province,
                                                 QString keyword)
{
    RoadAddressResult result;
    try {
        const std::optional<QUrl> url = roadAddressUrl(service, province, keyword);
        if (!url)
            co_return result;
        QCoro::Task<XmlFetch::Reply> fetch = XmlFetch::get(*url);
        const XmlFetch::Reply reply = co_await std::move(fetch);
        // Tested before received(), so that an oversized reply is reported as unreadable and not
        // as a failed download.
        if (reply.outcome == XmlFetch::Reply::Outcome::TooLarge) {
            result.outcome = RoadAddressResult::Outcome::Unreadable;
            co_return result;
        }
        if (!reply.received()) {
            result.outcome = RoadAddressResult::Outcome::DownloadFailed;
            co_return result;
        }
        result = readRoadAddressReply(reply.body);
    } catch (...) {
        swallowError("SearchRoadAddress");
        result.outcome = RoadAddressResult::Outcome::Unreadable;
    }
    co_return result;
}

QString roadAddressNote(const RoadAddressResult &result)
{
    using Outcome = RoadAddressResult::Outcome;
    switch (result.outcome) {
    case Outcome::ServiceError:
        // The service's own message is preferred, with the code as fallback; both are cut, since
        // their length is up to the service.
        return result.errorMessage.isEmpty()
                   ? QStringLiteral("주소 검색 서비스가 요청을 거절했습니다. (오류 %1)")
                         .arg(result.errorCode.left(20))
                   : result.errorMessage.left(200);
    case Outcome::DownloadFailed:
        return QStringLiteral("주소 검색 서비스에 연결할 수 없습니다.");
    case Outcome::Unreadable:
        return QStringLiteral("주소 검색 결과를 읽을 수 없습니다.");
    case Outcome::Incomplete:
        return QStringLiteral("주소 검색 결과의 일부를 읽지 못했습니다.");
    case Outcome::Matches:
        if (result.records.isEmpty())
            return QStringLiteral("검색 결과가 없습니다.");
        break;
    case Outcome::NotAsked:
        break;
    }
    return {};
}

std::optional<AddressCommit> composeAddressCommit(const QStringList &cells, bool roadForm)
{
    // Trimming turns the blank that stands for an empty field back into an empty text, which the
    // isEmpty tests below rely on. A column past the end of the row reads as empty too.
    const auto cell = [&cells](int col) {
        return col < cells.size() ? cells.at(col).trimmed() : QString();
    };
    // Province, district, locality, village and number lie in columns 3 to 7 for the road-name
    // form and 8 to 12 for the lot-number form.
    const int base = roadForm ? 3 : 8;
    const int other = roadForm ? 8 : 3;
    const QString whole = cell(roadForm ? 0 : 1);
    const QString p = cell(base);
    const QString g = cell(base + 1);
    const QString l = cell(base + 2);
    const QString v = cell(base + 3);
    const QString n = cell(base + 4);
    // The other form's name follows this form's village: without one it is the other locality,
    // with one the other village. For "서울특별시 강남구 테헤란로 152" in the road-name form the village is
    // empty, so column 10 is read.
    const QString o = v.isEmpty() ? cell(other + 2) : cell(other + 3);
    const QString m = cell(other + 4);
    QString d = cell(13);
    if (p.isEmpty() || l.isEmpty())
        return std::nullopt;

    // The inner trim keeps an empty district from leaving two blanks in a row; the outer one drops
    // the blank before an empty village.
    const auto area = [&](const QString &province) {
        return QString(QString(province + kBlank + g).trimmed() + kBlank + l + kBlank + v).trimmed();
    };
    // Without a detail cell, the detail is what remains of the whole address once the composed
    // part is removed: "서울특별시 강남구 테헤란로 152 (역삼동)" leaves "(역삼동)" after the later trim. The
    // province must be spelled as in the cell here, or nothing would match and the whole address
    // would remain; NormalizeRegion is therefore applied only afterwards.
    if (d.isEmpty()) {
        const QString full = QString(area(p) + kBlank + n).trimmed();
        d = whole;
        d.remove(full);
    }
    return makeAddressCommit(area(NormalizeRegion(p, QStringLiteral("1"))), n, d, o, m);
}

AddressCommit makeAddressCommit(const QString &area, const QString &number, const QString &detail,
                                const QString &otherName, const QString &otherNumber)
{
    AddressCommit commit;
    commit.addressLine = QString(area + kBlank + number).trimmed();
    commit.detailLine = detail.trimmed();
    commit.split = AddressSplit{StripSeparators(area), StripSeparators(number)}.labelText();
    commit.roadSplit = AddressSplit{otherName, otherNumber}.labelText();
    return commit;
}
