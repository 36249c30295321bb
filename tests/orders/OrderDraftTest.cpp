#include "service/OrderDraft.h"
#include "link/ManagerLink.h"
#include "service/OrderMembers.h"
#include "service/OrderParams.h"
#include "service/OrderService.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A draft whose every field differs, so a parameter that takes the wrong field shows.
OrderDraft everyFieldDiffers()
{
    OrderDraft d;
    d.telephone = QStringLiteral("010-1234-5678");
    d.safeNumber = QStringLiteral("05070001234");
    d.address = {QStringLiteral("서울특별시 강남구 역삼동"), QStringLiteral("737")};
    d.detail = QStringLiteral("102동 301호");
    d.place = {QStringLiteral("37.5012"), QStringLiteral("127.0396"), QStringLiteral("314300.5"),
               QStringLiteral("544500.25")};
    d.road = {QStringLiteral("테헤란로"), QStringLiteral("152")};
    d.memo = QStringLiteral("벨 누르지 마세요");
    d.distance = 1480;
    d.van = {QStringLiteral("한국정보통신"), QStringLiteral("KICC0101")};
    d.amount = 31500;
    d.payment = OrderDraft::Payment::Advance;
    d.arriveTime = QStringLiteral("2024-03-05 16:05:00");
    d.businessNo = QStringLiteral("214-81-10231");
    return d;
}

// The parameters a draft gives "ordermasteradd" and "ordermasteredit", each with what it carries and the
// record member the service gives it back in (none for the fee, which is not kept).
struct DraftParam
{
    int number;
    const char *meaning;
    const char *member;
    QString value;
};

const std::vector<DraftParam> &draftParamsOfEveryFieldDiffers()
{
    static const std::vector<DraftParam> list = {
        {15, "customer telephone", "end_tel", QStringLiteral("010-1234-5678")},
        {16, "safe number", "end_ansim_tel", QStringLiteral("05070001234")},
        {17, "address area", "end_addr1", QStringLiteral("서울특별시 강남구 역삼동")},
        {18, "address number", "end_addr2", QStringLiteral("737")},
        {19, "address detail", "end_addr3", QStringLiteral("102동 301호")},
        {20, "customer X", "end_x", QStringLiteral("314300.5")},
        {21, "customer Y", "end_y", QStringLiteral("544500.25")},
        {22, "customer latitude", "end_lat", QStringLiteral("37.5012")},
        {23, "customer longitude", "end_lng", QStringLiteral("127.0396")},
        {24, "road name", "end_road_name", QStringLiteral("테헤란로")},
        {25, "road number", "end_road_no", QStringLiteral("152")},
        {26, "memo", "memo1", QStringLiteral("벨 누르지 마세요")},
        {27, "distance in metres", "distance", QStringLiteral("1480")},
        {28, "card company", "vancompany", QStringLiteral("한국정보통신")},
        {29, "card code", "vancode", QStringLiteral("KICC0101")},
        {30, "amount", "amount", QStringLiteral("31500")},
        {31, "delivery fee", nullptr, QStringLiteral("4500")},
        {32, "payment code", "payment_type", QStringLiteral("03")},
        {33, "requested time", "arrive_time", QStringLiteral("2024-03-05 16:05:00")},
        {34, "business number", "businessno", QStringLiteral("214-81-10231")},
    };
    return list;
}

} // namespace

// Parameters 15 to 34 of "ordermasteradd" and "ordermasteredit", each with what it carries.
TEST(OrderDraft, BuildsParametersFifteenToThirtyFour)
{
    const std::vector<DraftParam> &expected = draftParamsOfEveryFieldDiffers();
    const OrderService::Params params = draftParams(everyFieldDiffers());
    ASSERT_EQ(params.size(), std::size(expected));
    for (const auto &e : expected) {
        SCOPED_TRACE(e.meaning);
        ASSERT_TRUE(params.contains(e.number)) << e.number;
        EXPECT_EQ(params.at(e.number), e.value) << e.number;
    }
}

// The round trip of the parameter table: each value of a draft goes out in its parameter and the service
// gives it back in the record member named beside it, so a save can be compared with the order it left.
TEST(OrderParams, EveryDraftParameterComesBackInItsRecordMember)
{
    const OrderService::Params params = draftParams(everyFieldDiffers());
    std::map<std::string, QString> record;
    for (const auto &[member, value] : OrderParams::memberValues(params))
        record.emplace(OrderMembers::name(member), value);
    size_t kept = 0;
    for (const DraftParam &e : draftParamsOfEveryFieldDiffers()) {
        SCOPED_TRACE(e.meaning);
        const OrderParams::Row &row = OrderParams::rows().at(size_t(e.number - 1));
        ASSERT_EQ(row.number, e.number);
        if (!e.member) {
            EXPECT_FALSE(row.member) << "the fee goes out without coming back";
            continue;
        }
        ++kept;
        ASSERT_TRUE(row.member) << e.number;
        EXPECT_STREQ(OrderMembers::name(*row.member), e.member) << e.number;
        ASSERT_TRUE(record.contains(e.member));
        EXPECT_EQ(record.at(e.member), e.value);
    }
    // Every member a draft's parameters come back in is one of the list's.
    EXPECT_EQ(record.size(), kept);
}

TEST(OrderDraft, PaymentCodeIsCardElseAdvanceElseCash)
{
    const struct
    {
        bool card;
        bool advance;
        const char *code;
    } cases[] = {
        {false, false, "01"},
        {true, false, "02"},
        {false, true, "03"},
        {true, true, "02"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "card " << c.card << ", advance " << c.advance);
        OrderDraft d = everyFieldDiffers();
        d.payment = paymentOf(c.card, c.advance);
        EXPECT_EQ(paymentCode(d.payment), QLatin1String(c.code));
        EXPECT_EQ(draftParams(d).at(32), QLatin1String(c.code));
    }
}

// The key goes out as param1 = K, param2 = N, param3 = C, and to the other desks as "code|C|K|N".
TEST(OrderKey, OneWayIntoARequestAndOneIntoANotice)
{
    const OrderKey key{QStringLiteral("C1100"), QStringLiteral("S10001"), QStringLiteral("240305140510")};
    EXPECT_EQ(OrderService::keyParams(key), (OrderService::Params{{1, QStringLiteral("S10001")},
                                                                  {2, QStringLiteral("240305140510")},
                                                                  {3, QStringLiteral("C1100")}}));
    EXPECT_EQ(ManagerLink::orderNoticeLine(QStringLiteral("MR0002"), key),
              QStringLiteral("MR0002|C1100|S10001|240305140510\n"));
}
