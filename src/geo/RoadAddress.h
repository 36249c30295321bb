#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The road-name address search: the request to the address service, the road-address records built from
// its reply, and the commit of a chosen match into the delivery-address fields.
//
// A road-address record is 14 fields joined by "|": road-name address, lot-number address, postal code,
// then province, district, locality, village and building number of the road-name address, province,
// district, locality, village and lot number of the lot-number address, and the detail part. Every field
// keeps its place: separators are taken out and an empty field travels as one blank.

// Where the search goes: the service's host (host or host:port) and its approval key.
struct RoadAddressService
{
    QString server;
    QString apiKey;
};

// The five texts of one match that the record is built from, each trimmed.
struct JusoElements
{
    QString zipNo;
    QString roadAddr;
    QString roadAddrPart1;
    QString jibunAddr;
    QString roadAddrPart2;
};

// The request asks for one page of this many matches, and no more of a reply reach the grid.
inline constexpr int kMaxRoadAddressMatches = 100;

// The words of an address: split at blanks, runs of blanks give no empty word, and a stretch inside
// single or double quotation marks stays one word.
QStringList addressWords(const QString &text);

// The record of one match, or nothing when the split lacks a word that the case of the address needs.
std::optional<QString> buildRoadAddressRecord(const JusoElements &elements);

// What one search asks for: the province and the keyword, each trimmed. Agents say and type the province
// first ("서울 테헤란로 152"): with the province box empty, a first word of the keyword that is a province's
// short or full name is taken as the province, in full as the province box lists it, and the words after it
// as the keyword, so the request is the one the province box would have given.
struct RoadAddressQuery
{
    QString province;
    QString keyword;
    bool operator==(const RoadAddressQuery &) const = default;
};
RoadAddressQuery roadAddressQueryOf(const QString &provinceBox, const QString &keywordBox);

// The request for a province and a keyword; empty when either is empty, since such a search asks nothing.
std::optional<QUrl> roadAddressUrl(const RoadAddressService &service, const QString &province,
                                   const QString &keyword);

struct RoadAddressResult
{
    enum class Outcome {
        Matches,        // the reply was read to its end (possibly without a match)
        NotAsked,       // an empty province or keyword: no request
        ServiceError,   // the service answered with an error code of its own
        DownloadFailed, // no reply: the service is down, refused, timed out, or answered an HTTP error
        Unreadable,     // the reply is not a document of the service's shape
        Incomplete,     // a match lacks an element or a word: the records before it stay
    };
    Outcome outcome = Outcome::NotAsked;
    QStringList records;
    QString errorCode;
    QString errorMessage;
};

// Reads a reply of the service: records in the order of the reply, up to the first match that cannot be
// read, and of the first kMaxRoadAddressMatches. The error code of "common" is read only to tell a
// refusal from a search without a match. A line end or tab inside a text reads as a blank.
RoadAddressResult readRoadAddressReply(const QByteArray &body);

// Asks the service for the first page of matches. Never throws.
QCoro::Task<RoadAddressResult> SearchRoadAddress(RoadAddressService service, QString province,
                                                 QString keyword);

// The one line the search window shows for a search that did not end in a list (empty when it did): a
// search without a match says so too.
QString roadAddressNote(const RoadAddressResult &result);

// What a commit writes into the main window.
struct AddressCommit
{
    QString addressLine; // edt_end_addr1_1
    QString detailLine;  // edt_end_addr1_2
    QString split;       // lbl_end_addr1_split: area text "|" number
    QString roadSplit;   // lbl_end_road1_split: name and number of the other form
};

// The commit of an address known by its parts: the area text, the number, the detail line, and the
// other form's name and number. The search window's commit and a repeated past order both make theirs
// here, so the two leave the same texts.
AddressCommit makeAddressCommit(const QString &area, const QString &number, const QString &detail,
                                const QString &otherName, const QString &otherNumber);

// The commit of one grid row (its 14 cells) in the road-name form (column 0 chosen) or the lot-number
// form; nothing when the province or the locality is empty.
std::optional<AddressCommit> composeAddressCommit(const QStringList &cells, bool roadForm);
