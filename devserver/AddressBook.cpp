/*
 * Builds a repeatable set of Korean addresses in an SQLite file and answers text searches and
 * exact lookups from it. The constructor starts a thread that keeps a file of the current schema
 * version or generates a new one, then publishes the outcome under the mutex and wakes the
 * waiters. Readers lease query-only connections from a small pool, and a lease taken before the
 * set is ready throws, so callers wait for readiness first. Searches combine a trigram index with
 * LIKE, while lookups compare a normalised text with two indexed key columns.
 */
#include "AddressBook.h"

#include "DemoOrders.h"
#include "SeedData.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <sstream>

namespace devserver {

namespace {

// Bumped with every change of the tables or of the generator, so an older set is made again.
constexpr int kSchemaVersion = 2;
// Connections kept open for the next readers; more readers at once open more and close them after.
constexpr size_t kIdleConnections = 8;

// Input may use either name, but stored addresses carry the full one, so "서울" and "서울특별시" must
// lead to the same key.
struct Province
{
    const char *shortName;
    const char *fullName;
    int zipBase; // first postal code of the province's range
};

// The provinces in the desk's region table order.
constexpr Province kProvinces[] = {
    {"서울", "서울특별시", 1000},  {"인천", "인천광역시", 21000},     {"대전", "대전광역시", 34000},
    {"대구", "대구광역시", 41000}, {"부산", "부산광역시", 46000},     {"울산", "울산광역시", 44000},
    {"광주", "광주광역시", 61000}, {"세종", "세종특별자치시", 30000}, {"강원", "강원도", 24000},
    {"경기", "경기도", 10000},     {"경남", "경상남도", 50000},       {"경북", "경상북도", 36000},
    {"전남", "전라남도", 57000},   {"전북", "전라북도", 54000},       {"제주", "제주특별자치도", 63000},
    {"충남", "충청남도", 31000},   {"충북", "충청북도", 27000},
};

// How a district's addresses are written.
enum class Kind {
    Urban, // localities are neighbourhoods (동): province, district, road, number
    Mixed, // a city with neighbourhoods and towns or townships (읍/면) with villages (리)
    Rural, // a county: towns or townships with villages only
    Sejong // no district: neighbourhoods with three-word road addresses, towns with villages
};

// A row's position in kDistricts goes into the postal and administrative codes, and the row order
// sets the order of the random draws. Inserting or moving a row therefore changes the addresses of
// other districts too.
struct District
{
    int province;     // index into kProvinces
    // Empty for the Sejong entry; joined() then leaves the part out of the address.
    const char *name; // one word, or "city district" in two
    Kind kind;
    double lat, lng;
};

// Real district names at their approximate centres.
constexpr District kDistricts[] = {
    {0, "강남구", Kind::Urban, 37.5172, 127.0473},
    {0, "서초구", Kind::Urban, 37.4837, 127.0324},
    {0, "송파구", Kind::Urban, 37.5145, 127.1059},
    {0, "종로구", Kind::Urban, 37.5735, 126.9790},
    {0, "중구", Kind::Urban, 37.5641, 126.9979},
    {0, "마포구", Kind::Urban, 37.5663, 126.9019},
    {0, "영등포구", Kind::Urban, 37.5264, 126.8962},
    {0, "관악구", Kind::Urban, 37.4784, 126.9516},
    {0, "광진구", Kind::Urban, 37.5385, 127.0823},
    {0, "노원구", Kind::Urban, 37.6542, 127.0568},
    {0, "강서구", Kind::Urban, 37.5509, 126.8495},
    {0, "은평구", Kind::Urban, 37.6027, 126.9291},
    {1, "부평구", Kind::Urban, 37.5070, 126.7219},
    {1, "연수구", Kind::Urban, 37.4101, 126.6783},
    {1, "남동구", Kind::Urban, 37.4473, 126.7315},
    {1, "미추홀구", Kind::Urban, 37.4636, 126.6503},
    {1, "강화군", Kind::Rural, 37.7467, 126.4880},
    {2, "서구", Kind::Urban, 36.3554, 127.3838},
    {2, "유성구", Kind::Urban, 36.3623, 127.3562},
    {2, "중구", Kind::Urban, 36.3255, 127.4213},
    {2, "대덕구", Kind::Urban, 36.3467, 127.4156},
    {3, "중구", Kind::Urban, 35.8693, 128.6062},
    {3, "수성구", Kind::Urban, 35.8581, 128.6306},
    {3, "달서구", Kind::Urban, 35.8299, 128.5327},
    {3, "북구", Kind::Urban, 35.8858, 128.5828},
    {3, "달성군", Kind::Rural, 35.7746, 128.4314},
    {4, "부산진구", Kind::Urban, 35.1629, 129.0532},
    {4, "해운대구", Kind::Urban, 35.1631, 129.1635},
    {4, "중구", Kind::Urban, 35.1060, 129.0324},
    {4, "동래구", Kind::Urban, 35.2049, 129.0838},
    {4, "사하구", Kind::Urban, 35.1046, 128.9749},
    {4, "기장군", Kind::Rural, 35.2445, 129.2222},
    {5, "남구", Kind::Urban, 35.5438, 129.3301},
    {5, "중구", Kind::Urban, 35.5694, 129.3328},
    {5, "울주군", Kind::Rural, 35.5622, 129.1244},
    {6, "동구", Kind::Urban, 35.1460, 126.9231},
    {6, "서구", Kind::Urban, 35.1520, 126.8895},
    {6, "북구", Kind::Urban, 35.1740, 126.9120},
    {6, "광산구", Kind::Urban, 35.1396, 126.7937},
    {7, "", Kind::Sejong, 36.4800, 127.2890},
    {8, "춘천시", Kind::Mixed, 37.8813, 127.7298},
    {8, "원주시", Kind::Mixed, 37.3422, 127.9202},
    {8, "강릉시", Kind::Mixed, 37.7519, 128.8761},
    {8, "홍천군", Kind::Rural, 37.6970, 127.8888},
    {8, "평창군", Kind::Rural, 37.3708, 128.3903},
    {9, "수원시 팔달구", Kind::Urban, 37.2828, 127.0196},
    {9, "수원시 영통구", Kind::Urban, 37.2596, 127.0465},
    {9, "성남시 분당구", Kind::Urban, 37.3826, 127.1189},
    {9, "고양시 일산동구", Kind::Urban, 37.6586, 126.7749},
    {9, "부천시 원미구", Kind::Urban, 37.5040, 126.7660},
    {9, "안양시 동안구", Kind::Urban, 37.3925, 126.9513},
    {9, "용인시 수지구", Kind::Urban, 37.3220, 127.0977},
    {9, "남양주시", Kind::Mixed, 37.6360, 127.2165},
    {9, "화성시", Kind::Mixed, 37.1995, 126.8312},
    {9, "가평군", Kind::Rural, 37.8315, 127.5105},
    {9, "양평군", Kind::Rural, 37.4917, 127.4876},
    {10, "창원시 성산구", Kind::Urban, 35.1981, 128.7026},
    {10, "창원시 의창구", Kind::Urban, 35.2540, 128.6392},
    {10, "김해시", Kind::Mixed, 35.2285, 128.8894},
    {10, "진주시", Kind::Mixed, 35.1800, 128.1076},
    {10, "양산시", Kind::Mixed, 35.3350, 129.0372},
    {10, "거창군", Kind::Rural, 35.6867, 127.9095},
    {11, "포항시 북구", Kind::Urban, 36.0419, 129.3650},
    {11, "포항시 남구", Kind::Urban, 36.0084, 129.3590},
    {11, "경주시", Kind::Mixed, 35.8562, 129.2247},
    {11, "구미시", Kind::Mixed, 36.1195, 128.3446},
    {11, "안동시", Kind::Mixed, 36.5684, 128.7294},
    {11, "칠곡군", Kind::Rural, 35.9957, 128.4017},
    {12, "순천시", Kind::Mixed, 34.9506, 127.4872},
    {12, "목포시", Kind::Urban, 34.8118, 126.3922},
    {12, "여수시", Kind::Mixed, 34.7604, 127.6622},
    {12, "담양군", Kind::Rural, 35.3211, 126.9882},
    {13, "전주시 완산구", Kind::Urban, 35.8121, 127.1198},
    {13, "전주시 덕진구", Kind::Urban, 35.8293, 127.1343},
    {13, "군산시", Kind::Mixed, 35.9676, 126.7366},
    {13, "익산시", Kind::Mixed, 35.9483, 126.9576},
    {13, "완주군", Kind::Rural, 35.9046, 127.1620},
    {14, "제주시", Kind::Mixed, 33.4996, 126.5312},
    {14, "서귀포시", Kind::Mixed, 33.2541, 126.5601},
    {15, "천안시 동남구", Kind::Urban, 36.8065, 127.1522},
    {15, "천안시 서북구", Kind::Urban, 36.8782, 127.1460},
    {15, "아산시", Kind::Mixed, 36.7898, 127.0018},
    {15, "공주시", Kind::Mixed, 36.4465, 127.1190},
    {15, "홍성군", Kind::Rural, 36.6013, 126.6608},
    {16, "청주시 상당구", Kind::Urban, 36.6424, 127.4890},
    {16, "청주시 흥덕구", Kind::Urban, 36.6423, 127.4320},
    {16, "충주시", Kind::Mixed, 36.9910, 127.9259},
    {16, "괴산군", Kind::Rural, 36.8154, 127.7866},
};

// Syllables of made-up but plausible place and building names.
constexpr const char *kSyllables[] = {
    "가", "나", "다", "라", "마", "바", "사", "아", "자", "하", "강", "남", "동", "서", "북", "중", "신",
    "상", "청", "송", "매", "화", "월", "산", "금", "은", "봉", "학", "영", "평", "성", "안", "양", "원",
    "덕", "천", "정", "문", "백", "운", "용", "호", "현", "도", "곡", "계", "림", "광", "명", "장",
};
constexpr const char *kBuildingSuffixes[] = {"아파트", "빌딩",     "빌라", "타워",
                                             "프라자", "오피스텔", "맨션", "하우스"};

// Needs at least one road, and at least one village when town is true, because generate() draws an
// index up to size - 1 from each. The position is a centre around which the addresses scatter.
struct Locality
{
    std::string name;  // 동, 읍 or 면
    bool town = false; // 읍/면 with villages
    std::vector<std::string> villages;
    std::vector<std::string> roads;
    double lat = 0, lng = 0;
};

// One instance serves a whole generation, so each draw shifts the ones after it: adding, dropping
// or reordering a single draw changes the rest of the set.
class Generator
{
public:
    explicit Generator(std::uint32_t seed) : m_rng(seed) {}

    // Both ends are included, hence the size - 1 wherever an index is drawn.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    double offset(double spread) { return std::uniform_real_distribution<double>(-spread, spread)(m_rng); }
    // Draws from 1 to 100, so chance(20) holds for 1 to 20 and chance(0) for none.
    bool chance(int percent) { return uniform(1, 100) <= percent; }

    // Both syllables come from the same 50, which gives 2,500 stems, a syllable paired with itself
    // included. Names can therefore repeat within a district and across districts.
    std::string stem()
    {
        const int n = static_cast<int>(std::size(kSyllables)) - 1;
        return std::string(kSyllables[uniform(0, n)]) + kSyllables[uniform(0, n)];
    }
    std::string road()
    {
        // Of six equal outcomes, 0, 1 and 2 each pick a special form and 3 to 5 fall through to
        // the plain "로", so half the roads get that one.
        switch (uniform(0, 5)) {
        case 0:
            return stem() + "대로";
        case 1:
            return stem() + "길";
        case 2:
            return stem() + "로" + std::to_string(uniform(1, 40)) + "길";
        default:
            return stem() + "로";
        }
    }
    std::string building()
    {
        return stem() + kBuildingSuffixes[uniform(0, int(std::size(kBuildingSuffixes)) - 1)];
    }

private:
    std::mt19937 m_rng;
};

std::vector<std::string> splitWords(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Empty parts vanish together with their blank: "a", "" and "b" give "a b". Stored keys and
// canonical() both go through here, which keeps their spacing identical.
std::string joined(const std::vector<std::string> &parts)
{
    std::string out;
    for (const std::string &p : parts) {
        if (p.empty())
            continue;
        if (!out.empty())
            out += ' ';
        out += p;
    }
    return out;
}

// Gives -1 for an unknown name. No district carries that province, so a shop with such an address
// matches nothing and is skipped.
int provinceIndex(const std::string &name)
{
    for (int i = 0; i < int(std::size(kProvinces)); ++i) {
        if (name == kProvinces[i].shortName || name == kProvinces[i].fullName)
            return i;
    }
    return -1;
}

// A sub-number of 0 stands for none: 12 and 0 give "12", 12 and 3 give "12-3".
std::string numberText(int main, int sub)
{
    return sub > 0 ? std::to_string(main) + "-" + std::to_string(sub) : std::to_string(main);
}

// The text both the search and the geocoding compare: the province in full, single blanks.
std::string canonical(const std::string &text)
{
    std::vector<std::string> w = splitWords(text);
    if (!w.empty()) {
        // Just the first word is tried as a province; an unknown one stays as typed, and the
        // lookup then finds no key that begins with it.
        const int p = provinceIndex(w[0]);
        if (p >= 0)
            w[0] = kProvinces[p].fullName;
    }
    return joined(w);
}

// Gives 12 localities for Urban, Mixed and Sejong and 5 for Rural. The list must not be empty,
// since generate() takes its first entry and draws others by index.
std::vector<Locality> localitiesOf(Generator &g, const District &d)
{
    std::vector<Locality> out;
    // In degrees: 0.025 is roughly 3 km north to south, 0.08 roughly 9 km for the wider counties.
    const double spread = d.kind == Kind::Rural ? 0.08 : 0.025;
    const auto add = [&](bool town, const char *suffix) {
        Locality l;
        l.name = g.stem() + suffix;
        l.town = town;
        l.lat = d.lat + g.offset(spread);
        // A degree of longitude is about a fifth shorter than one of latitude this far north, so
        // the factor keeps the scatter about equally wide both ways.
        l.lng = d.lng + g.offset(spread * 1.2);
        const int roads = town ? 4 : 6;
        for (int i = 0; i < roads; ++i)
            l.roads.push_back(g.road());
        if (town) {
            for (int i = 0; i < 6; ++i)
                l.villages.push_back(g.stem() + "리");
        }
        out.push_back(std::move(l));
    };
    switch (d.kind) {
    case Kind::Urban:
        for (int i = 0; i < 12; ++i)
            add(false, "동");
        break;
    case Kind::Mixed:
    case Kind::Sejong:
        for (int i = 0; i < 9; ++i)
            add(false, "동");
        add(true, "읍");
        add(true, "면");
        add(true, "면");
        break;
    case Kind::Rural:
        add(true, "읍");
        for (int i = 0; i < 4; ++i)
            add(true, "면");
        break;
    }
    return out;
}

// Neither key column is unique, because drawn addresses may coincide; locate() settles that by
// taking the lowest id.
constexpr const char *kSchema = R"sql(
CREATE TABLE IF NOT EXISTS address (
    id INTEGER PRIMARY KEY,
    road_addr TEXT NOT NULL, road_part1 TEXT NOT NULL, road_part2 TEXT NOT NULL,
    jibun_addr TEXT NOT NULL, zip_no TEXT NOT NULL,
    si_nm TEXT NOT NULL, sgg_nm TEXT NOT NULL, emd_nm TEXT NOT NULL, li_nm TEXT NOT NULL,
    rn TEXT NOT NULL, bd_nm TEXT NOT NULL, adm_cd TEXT NOT NULL,
    buld_mnnm INTEGER NOT NULL, buld_slno INTEGER NOT NULL,
    mt_yn INTEGER NOT NULL, lnbr_mnnm INTEGER NOT NULL, lnbr_slno INTEGER NOT NULL,
    lat REAL NOT NULL, lng REAL NOT NULL,
    road_key TEXT NOT NULL, lot_key TEXT NOT NULL);
)sql";

// Indexes are built once the rows are in: one pass each instead of an update per row.
constexpr const char *kIndexes = R"sql(
CREATE INDEX address_by_road ON address (road_key);
CREATE INDEX address_by_lot ON address (lot_key);
CREATE VIRTUAL TABLE address_text USING fts5(body, content='', tokenize='trigram');
INSERT INTO address_text (rowid, body) SELECT id, road_addr || ' ' || jibun_addr FROM address;
)sql";

// readRow() reads these by position, 0 for id up to 19 for lng, so a change of order here has to
// be made there as well.
constexpr const char *kColumns =
    "id, road_addr, road_part1, road_part2, jibun_addr, zip_no, si_nm, sgg_nm, emd_nm, li_nm, rn, bd_nm, "
    "adm_cd, buld_mnnm, buld_slno, mt_yn, lnbr_mnnm, lnbr_slno, lat, lng";

AddressBook::Address readRow(const SqliteStatement &s)
{
    AddressBook::Address a;
    a.id = s.integer(0);
    a.roadAddr = s.text(1);
    a.roadPart1 = s.text(2);
    a.roadPart2 = s.text(3);
    a.jibunAddr = s.text(4);
    a.zipNo = s.text(5);
    a.siNm = s.text(6);
    a.sggNm = s.text(7);
    a.emdNm = s.text(8);
    a.liNm = s.text(9);
    a.rn = s.text(10);
    a.bdNm = s.text(11);
    a.admCd = s.text(12);
    a.buldMnnm = int(s.integer(13));
    a.buldSlno = int(s.integer(14));
    a.mountain = s.integer(15) != 0;
    a.lnbrMnnm = int(s.integer(16));
    a.lnbrSlno = int(s.integer(17));
    a.lat = s.real(18);
    a.lng = s.real(19);
    return a;
}

} // namespace

// Works in the order table, localities, drawn addresses, demo customers, indexes. When stopped it
// returns early with the rows written so far, lacking customers and indexes, so the caller must
// check its flag and discard the result.
int AddressBook::generate(SqliteConnection &db, const std::atomic<bool> *stop)
{
    db.exec(kSchema);
    SqliteStatement insert(db,
                           "INSERT INTO address (id, road_addr, road_part1, road_part2, jibun_addr, zip_no, "
                           "si_nm, sgg_nm, emd_nm, li_nm, rn, bd_nm, adm_cd, buld_mnnm, buld_slno, mt_yn, "
                           "lnbr_mnnm, lnbr_slno, lat, lng, road_key, lot_key) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

    // The fixed seed makes the set repeatable. After a change to the seed or to the draws,
    // kSchemaVersion has to go up, or existing files of the old set stay in use.
    Generator g(20240611);
    const int districtCount = int(std::size(kDistricts));
    // Runs parallel to kDistricts: entry i holds the localities of district i.
    std::vector<std::vector<Locality>> localities;
    localities.reserve(districtCount);
    for (const District &d : kDistricts)
        localities.push_back(localitiesOf(g, d));

    // The demo shops' neighbourhoods and roads are among the addresses, placed around each shop, so the
    // nearest shops of a demo address lie a few kilometres away.
    for (const SeedShop &shop : SeedData::shops()) {
        // Read as province, district, locality: the first word is the province, the last the
        // locality, and whatever lies between is the district, which may be two words such as "성남시
        // 분당구".
        const std::vector<std::string> w = splitWords(shop.addr1);
        // With a single word, begin() + 1 would lie past end() - 1 and the range below would be
        // invalid. Exactly two words leave the district empty, which matches the Sejong entry.
        if (w.size() < 2)
            continue;
        const int province = provinceIndex(w[0]);
        const std::string district = joined(std::vector<std::string>(w.begin() + 1, w.end() - 1));
        for (int i = 0; i < districtCount; ++i) {
            // The name alone is not enough: "중구", for one, occurs in several provinces.
            if (kDistricts[i].province != province || district != kDistricts[i].name)
                continue;
            Locality l;
            l.name = w.back();
            l.lat = shop.lat;
            l.lng = shop.lng;
            l.roads = {shop.road, g.road(), g.road()};
            // The front place matters, because the loop below favours index 0. A second shop in
            // the same district pushes the first one back and takes the larger share.
            localities[i].insert(localities[i].begin(), std::move(l));
            break;
        }
    }

    // Rounded up so that the target is reached: 52,000 over 88 districts makes 591 each, 52,008 in
    // all before the demo customers are added.
    const int perDistrict = (kTargetCount + districtCount - 1) / districtCount;
    std::int64_t id = 0;
    for (int di = 0; di < districtCount; ++di) {
        // Checked once per district, so a stop waits for 591 rows at most while in this loop.
        if (stop && stop->load())
            return int(id);
        const District &d = kDistricts[di];
        const Province &p = kProvinces[d.province];
        const std::vector<Locality> &ls = localities[di];
        for (int k = 0; k < perDistrict; ++k) {
            // The first locality (a shop's, where there is one) gets a larger share.
            const Locality &l = ls[k % 4 == 0 ? 0 : g.uniform(0, int(ls.size()) - 1)];
            const std::string &road = l.roads[g.uniform(0, int(l.roads.size()) - 1)];
            const std::string village = l.town ? l.villages[g.uniform(0, int(l.villages.size()) - 1)] : "";
            const int buldMain = g.uniform(1, 320);
            const int buldSub = g.chance(20) ? g.uniform(1, 30) : 0;
            const bool mountain = g.chance(3);
            const int lotMain = mountain ? g.uniform(1, 200) : g.uniform(1, 1800);
            const int lotSub = g.chance(50) ? g.uniform(1, 60) : 0;
            const std::string building = g.chance(35) ? g.building() : "";
            // A mountain lot carries the prefix "산" directly before its number, as in "산12-3", so
            // it never shares a key with the plain lot 12-3.
            const std::string lot = (mountain ? "산" : "") + numberText(lotMain, lotSub);

            const std::string town = l.town ? l.name : "";
            // Towns are written before the road, neighbourhoods only in the brackets of part2.
            // This text is also the road key, so a lookup must leave the bracketed part out.
            const std::string part1 = joined({p.fullName, d.name, town, road, numberText(buldMain, buldSub)});
            const std::string jibun = joined({p.fullName, d.name, l.name, village, lot});
            // A neighbourhood always gives brackets, with the building after a comma if there is
            // one. A town gives them only for a building, so part2 can stay empty and roadAddr
            // then gets no trailing blank.
            std::string part2;
            if (!l.town)
                part2 = "(" + l.name + (building.empty() ? "" : ", " + building) + ")";
            else if (!building.empty())
                part2 = "(" + building + ")";
            const std::string roadAddr = part2.empty() ? part1 : part1 + " " + part2;
            char zip[8];
            // The remainder keeps the offset within 0 to 999, and each district uses up to 50
            // codes. District 0 with k = 51 gives 1000 + 1, padded to "01001"; without the padding
            // Seoul's codes would have four digits.
            std::snprintf(zip, sizeof zip, "%05d", p.zipBase + (di * 97 + k % 50) % 1000);
            char adm[16];
            // Ten digits: two for the province, three for the district, five for the locality.
            // Province 0, district 0 and locality 3 give "1100000300". The subtraction yields the
            // locality's index only because l is a reference into ls; a copy would break it.
            std::snprintf(adm, sizeof adm, "%02d%03d%05d", 11 + d.province, di, int(&l - ls.data()) * 100);
            const double spread = l.town ? 0.02 : 0.006;

            ++id;
            insert.bind(1, id).bind(2, roadAddr).bind(3, part1).bind(4, part2).bind(5, jibun).bind(6, zip);
            insert.bind(7, p.fullName).bind(8, d.name).bind(9, l.name).bind(10, village).bind(11, road);
            insert.bind(12, building)
                .bind(13, adm)
                .bind(14, std::int64_t(buldMain))
                .bind(15, std::int64_t(buldSub));
            insert.bind(16, std::int64_t(mountain ? 1 : 0))
                .bind(17, std::int64_t(lotMain))
                .bind(18, std::int64_t(lotSub));
            insert.bind(19, l.lat + g.offset(spread)).bind(20, l.lng + g.offset(spread * 1.2));
            // The keys repeat the displayed texts. canonical() brings a query to the same form,
            // with the full province name and single blanks, so plain equality is enough.
            insert.bind(21, part1).bind(22, jibun).run();
            // The statement must be reset before it can run again; all 22 values are bound anew
            // for each row.
            insert.reset();
        }
    }
    // The demo's customers around each shop, after the drawn addresses so that those stay as they are.
    // Their numbers lie past any drawn, so each is the only address of its form.
    for (const SeedShop &shop : SeedData::shops()) {
        const std::vector<std::string> w = splitWords(shop.addr1);
        if (w.size() < 2)
            continue;
        const int province = provinceIndex(w[0]);
        const std::string district = joined(std::vector<std::string>(w.begin() + 1, w.end() - 1));
        // The same match as above, on province and district together. A shop whose district is not
        // in the table gets no customer addresses.
        const auto found = std::find_if(std::begin(kDistricts), std::end(kDistricts), [&](const District &d) {
            return d.province == province && district == d.name;
        });
        if (found == std::end(kDistricts))
            continue;
        const int di = int(found - std::begin(kDistricts));
        const Province &p = kProvinces[province];
        const std::string &locality = w.back();
        for (int k = 0; k < DemoOrders::kAddressesPerShop; ++k) {
            // Takes no draw from g: the result depends on the shop's values and k.
            const DemoOrders::CustomerAddress a =
                DemoOrders::customerAddress(shop.lat, shop.lng, shop.x, shop.y, k);
            const std::string part1 = joined({p.fullName, district, shop.road, a.buildingNo()});
            const std::string part2 = "(" + locality + ")";
            const std::string jibun = joined({p.fullName, district, locality, a.lot()});
            char zip[8];
            std::snprintf(zip, sizeof zip, "%05d", p.zipBase + (di * 97 + k % 50) % 1000);
            char adm[16];
            std::snprintf(adm, sizeof adm, "%02d%03d%05d", 11 + province, di, 0);
            ++id;
            insert.bind(1, id).bind(2, part1 + " " + part2).bind(3, part1).bind(4, part2).bind(5, jibun);
            // Customer addresses have no village, no building and no mountain lot, so those
            // columns get empty texts and zeros; they are NOT NULL and cannot be left out.
            insert.bind(6, zip).bind(7, p.fullName).bind(8, district).bind(9, locality).bind(10, "");
            insert.bind(11, shop.road).bind(12, "").bind(13, adm).bind(14, std::int64_t(a.buildingMain));
            insert.bind(15, std::int64_t(0)).bind(16, std::int64_t(0)).bind(17, std::int64_t(a.lotMain));
            insert.bind(18, std::int64_t(a.lotSub)).bind(19, a.lat).bind(20, a.lng);
            insert.bind(21, part1).bind(22, jibun).run();
            insert.reset();
        }
    }
    // These statements have no IF NOT EXISTS, so a second run on the same database fails here.
    db.exec(kIndexes);
    return int(id);
}

// Holds a reference to the book, so it must not outlive it. Having neither copy nor move, it can
// leave lease() only as a fresh temporary, which C++17 builds directly in the caller's variable.
class AddressBook::Lease
{
public:
    Lease(AddressBook &book, std::unique_ptr<SqliteConnection> db) : m_book(book), m_db(std::move(db)) {}
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    // Takes the book's mutex through giveBack(), so a lease must not end on a thread that already
    // holds it.
    ~Lease() { m_book.giveBack(std::move(m_db)); }
    SqliteConnection &db() { return *m_db; }

private:
    AddressBook &m_book;
    std::unique_ptr<SqliteConnection> m_db;
};

AddressBook::Lease AddressBook::lease()
{
    {
        std::lock_guard lock(m_mutex);
        // Covers both a set still being filled and one that failed; no reader gets a connection in
        // either case.
        if (m_state != State::Ready)
            throw std::runtime_error("the address set is not ready");
        if (!m_idle.empty()) {
            std::unique_ptr<SqliteConnection> db = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(db));
        }
    }
    // Opened outside the lock: the file is the finished set, which nobody writes any more.
    auto db = std::make_unique<SqliteConnection>(m_path);
    // Makes SQLite refuse writes on this connection, which protects the set that all readers
    // share.
    db->exec("PRAGMA query_only = 1");
    return Lease(*this, std::move(db));
}

void AddressBook::giveBack(std::unique_ptr<SqliteConnection> db)
{
    if (!db)
        return;
    std::lock_guard lock(m_mutex);
    // A connection beyond the limit stays in db and closes with it, after the lock is released. If
    // nine readers finish with an empty pool, eight connections are kept and the ninth is closed.
    if (m_idle.size() < kIdleConnections)
        m_idle.push_back(std::move(db));
}

std::vector<std::string> AddressBook::words(const std::string &query)
{
    return splitWords(query);
}

AddressBook::AddressBook(std::string path) : m_path(std::move(path))
{
    // Started in the body, when all members are initialised, because fill() uses the path, the
    // mutex, the state and the stop flag from the other thread.
    m_filler = std::thread([this] { fill(); });
}

AddressBook::~AddressBook()
{
    // The flag must be set before the join, or closing would wait for the whole generation. Once
    // the district loop is over, the join still waits for the customers and the indexes.
    m_stop = true;
    if (m_filler.joinable())
        m_filler.join();
}

// Runs once, on the filler thread. A std::exception becomes the Failed state here, since one
// leaving a thread function would end the process; nothing tries again afterwards.
void AddressBook::fill()
{
    try {
        if (!ready(m_path)) {
            // Written under a name of its own and moved into place whole, so that devservers started
            // together never read a half-written set; the last one to finish simply replaces the file.
            const std::string part = m_path + ".part" + std::to_string(QCoreApplication::applicationPid());
            // An earlier process with the same id may have left such a file, and generate() needs
            // an empty table.
            std::remove(part.c_str());
            {
                // The surrounding block closes this connection before the rename. The transaction
                // is declared after it and so ends first.
                SqliteConnection db(part);
                // With a rollback journal the committed set lies in this one file. In WAL mode
                // part of it could sit in a second file that the rename would leave behind.
                db.exec("PRAGMA journal_mode = DELETE");
                // A negative size counts KiB, so this allows a page cache of 32 MiB.
                db.exec("PRAGMA cache_size = -32768");
                const auto started = std::chrono::steady_clock::now();
                // One transaction spares a commit per row and makes the rows, the indexes and the
                // version appear together or not at all.
                SqliteTransaction tx(db);
                const int count = generate(db, &m_stop);
                // Also true when the stop came after the last district, so a finished set is
                // dropped too. The state stays Filling and no waiter is woken; only the destructor
                // sets the flag.
                if (m_stop)
                    return; // rolled back; the next start makes it again
                db.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
                tx.commit();
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started);
                std::fprintf(stderr, "devserver: %d addresses generated in %lld ms\n", count,
                             static_cast<long long>(ms.count()));
            }
            if (std::rename(part.c_str(), m_path.c_str()) != 0)
                throw std::runtime_error("cannot move the address set to " + m_path);
        }
        // Opened before the state changes, so a file that cannot be opened ends as Failed, not as
        // Ready. It becomes the pool's first connection.
        auto db = std::make_unique<SqliteConnection>(m_path);
        db->exec("PRAGMA query_only = 1");
        // The state changes under the mutex so that waitReady() cannot miss it between testing the
        // state and going to sleep.
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(db));
        m_state = State::Ready;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "devserver: the address set could not be prepared: %s\n", e.what());
        std::lock_guard lock(m_mutex);
        m_state = State::Failed;
    }
    // Reached with the lock released, after success and failure alike, so waiters need not sit out
    // their timeout when the filling fails.
    m_readyChanged.notify_all();
}

bool AddressBook::ready(const std::string &path)
{
    // Opening a connection creates a missing file, so its existence is tested first.
    if (!QFileInfo::exists(QString::fromStdString(path)))
        return false;
    SqliteConnection db(path);
    SqliteStatement version(db, "PRAGMA user_version");
    version.step();
    // A database that never had the version set reports 0. Any difference counts as outdated, a
    // newer version included.
    return version.integer(0) == kSchemaVersion;
}

bool AddressBook::waitReady(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // The condition is tested before sleeping and after each wake-up, so a settled state returns
    // at once and a chance wake-up does not end the wait early.
    m_readyChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return m_state != State::Filling; });
    return m_state == State::Ready;
}

AddressBook::Page AddressBook::search(const std::string &query, int limit)
{
    Page page;
    // Words of three characters or more use the trigram index; shorter ones are matched as substrings
    // of the candidates (or of every address, when no word is long enough).
    std::vector<std::string> indexed, scanned;
    for (const std::string &w : splitWords(query)) {
        // Counted as text, not bytes, because a Hangul syllable takes three bytes in UTF-8. "강남"
        // is six bytes but two characters and must be scanned; "강남구" has the three a trigram
        // needs.
        if (QString::fromStdString(w).size() >= 3)
            indexed.push_back(w);
        else
            scanned.push_back(w);
    }
    // A blank query returns an empty page before any lease, so it does not throw even while the
    // set is being filled.
    if (indexed.empty() && scanned.empty())
        return page;

    // Each word becomes a quoted phrase with inner quotes doubled, so FTS5 operators and signs
    // such as the hyphen in "12-3" count as plain text. Two words give "강남구" AND "테헤란로", quotes
    // included.
    std::string match;
    for (const std::string &w : indexed) {
        std::string quoted = "\"";
        for (char c : w)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += '"';
        match += match.empty() ? quoted : " AND " + quoted;
    }
    // The full-text table stores no content and yields only rowids, which were filled from
    // address.id. Without long words the "1" keeps the WHERE valid for the conditions added next.
    std::string where =
        indexed.empty() ? "1" : "a.id IN (SELECT rowid FROM address_text WHERE address_text MATCH ?)";
    // Joins the same two columns as the indexed body, so short and long words are looked for in
    // the same text.
    for (size_t i = 0; i < scanned.size(); ++i)
        where += " AND (a.road_addr || ' ' || a.jibun_addr) LIKE ? ESCAPE '\\'";
    // Escapes the LIKE wildcards and the escape sign itself, so a typed "5%" becomes "%5\%%" and
    // finds a literal percent sign.
    const auto like = [](const std::string &w) {
        std::string out = "%";
        for (char c : w) {
            if (c == '%' || c == '_' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + "%";
    };
    // Binds in the order of the placeholders in the WHERE text and returns the next free position.
    // Both statements use it, which keeps the count and the rows on the same conditions.
    const auto bindAll = [&](SqliteStatement &s) {
        int n = 1;
        if (!indexed.empty())
            s.bind(n++, match);
        for (const std::string &w : scanned)
            s.bind(n++, like(w));
        return n;
    };

    // Declared before the statements, so they are destroyed first and the connection goes back to
    // the pool with none left open on it.
    Lease reader = lease();
    SqliteStatement count(reader.db(), "SELECT count(*) FROM address a WHERE " + where);
    bindAll(count);
    count.step();
    page.totalCount = count.integer(0);
    if (m_searchHook)
        m_searchHook();
    SqliteStatement rows(reader.db(), std::string("SELECT ") + kColumns + " FROM address a WHERE " + where +
                                          " ORDER BY a.id LIMIT ?");
    // The limit takes the position bindAll() returns: one indexed and two short words fill 1 to 3,
    // and the limit goes to 4.
    rows.bind(bindAll(rows), std::int64_t(limit));
    while (rows.step())
        page.rows.push_back(readRow(rows));
    return page;
}

std::optional<AddressBook::Address> AddressBook::locate(const std::string &query)
{
    // Only the whole address matches, not a part of it. "서울" and extra blanks are evened out
    // first, so they find the key stored with "서울특별시" and single blanks.
    const std::string key = canonical(query);
    if (key.empty())
        return std::nullopt;
    Lease reader = lease();
    SqliteStatement s(reader.db(),
                      std::string("SELECT ") + kColumns +
                          " FROM address WHERE road_key = ?1 OR lot_key = ?1 ORDER BY id LIMIT 1");
    // ?1 stands in the SQL twice, so this one value is compared with both keys.
    s.bind(1, key);
    if (!s.step())
        return std::nullopt;
    return readRow(s);
}

} // namespace devserver
