#include "DemoOrders.h"

#include <cmath>
#include <numbers>

namespace devserver {

namespace DemoOrders {

namespace {

constexpr const char *kDetails[] = {"101동 1203호", "2층",        "302호",   "상가 1층",
                                    "B동 504호",    "3층 사무실", "1층 안쪽"};
constexpr const char *kMemos[] = {
    "", "문 앞에 놓아주세요", "도착 전 전화 부탁드립니다", "벨 누르지 말아주세요", "수저 2개",
    "", "경비실에 맡겨주세요"};

// Both ends are included, so picking from an array must stop at its size minus one.
int pick(std::mt19937 &rng, int from, int to)
{
    return std::uniform_int_distribution<int>(from, to)(rng);
}

std::string digits(std::mt19937 &rng, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += static_cast<char>('0' + pick(rng, 0, 9));
    return s;
}

std::string fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals).toStdString();
}

} // namespace

std::string CustomerAddress::lot() const
{
    return lotSub > 0 ? std::to_string(lotMain) + "-" + std::to_string(lotSub) : std::to_string(lotMain);
}

CustomerAddress customerAddress(double shopLat, double shopLng, double shopX, double shopY, int k)
{
    CustomerAddress a;
    a.lotMain = kFirstLotNumber + 3 * k;
    a.lotSub = k % 2 == 1 ? k % 9 + 1 : 0;
    a.buildingMain = kFirstBuildingNumber + 2 * k;
    // Up to about 2.5 km from the shop, spread over the square around it; a metre of northing or
    // easting is turned into degrees with the plain spherical rule, close enough for a demo address.
    a.dx = (k * 389) % 5001 - 2500;
    a.dy = (k * 743 + 1201) % 5001 - 2500;
    const double metresPerDegree = 111320.0;
    a.lat = shopLat + a.dy / metresPerDegree;
    a.lng = shopLng + a.dx / (metresPerDegree * std::cos(shopLat * std::numbers::pi / 180.0));
    a.x = shopX + a.dx;
    a.y = shopY + a.dy;
    a.distance = int(std::lround(std::hypot(double(a.dx), double(a.dy))));
    return a;
}

// Resolves to one second: two drafts for the same shop registered within the same second get equal
// keys.
std::string orderNumber(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyMMddHHmmss")).toStdString();
}

OrderDraft make(const Shop &shop, std::mt19937 &rng, const QDateTime &regdate, const QDateTime &arrive)
{
    OrderDraft d;
    d.key = {shop.companyId, orderNumber(regdate), shop.centerId};

    const CustomerAddress home =
        customerAddress(shop.lat, shop.lng, shop.x, shop.y, pick(rng, 0, kAddressesPerShop - 1));
    const bool card = !shop.vanCompany.empty() && pick(rng, 0, 2) == 0;

    auto &p = d.params;
    p[4] = shop.companyPart;
    p[5] = shop.companyCode;
    p[6] = shop.name;
    p[7] = shop.tel;
    p[8] = shop.addr1;
    p[9] = shop.addr2;
    p[10] = shop.addr3;
    p[11] = fixed(shop.x, 3);
    p[12] = fixed(shop.y, 3);
    p[13] = fixed(shop.lat, 6);
    p[14] = fixed(shop.lng, 6);
    p[15] = "010-" + digits(rng, 4) + "-" + digits(rng, 4);
    p[16] = "0504-" + digits(rng, 4) + "-" + digits(rng, 4);
    p[17] = shop.addr1;
    p[18] = home.lot();
    p[19] = kDetails[pick(rng, 0, std::size(kDetails) - 1)];
    p[20] = fixed(home.x, 3);
    p[21] = fixed(home.y, 3);
    p[22] = fixed(home.lat, 6);
    p[23] = fixed(home.lng, 6);
    p[24] = shop.road;
    p[25] = home.buildingNo();
    p[26] = kMemos[pick(rng, 0, std::size(kMemos) - 1)];
    p[27] = std::to_string(home.distance);
    p[28] = shop.vanCompany;
    p[29] = shop.vanCode;
    p[30] = std::to_string(pick(rng, 30, 120) * 500);
    p[31] = "4500";
    p[32] = card ? "02" : (pick(rng, 0, 3) == 0 ? "03" : "01");
    p[33] = dateTimeText(arrive).toStdString();
    p[34] = shop.businessNo;
    return d;
}

} // namespace DemoOrders

} // namespace devserver
