/*
 * Pins down how an order turns into the numbered parameters of a request and how its key is
 * written. A filled draft goes through draftParams and is compared with a table of parameters 15
 * to 34, then the payment choice is checked both alone and as parameter 32. The last test puts one
 * key through the request form and the notice form, which order its three parts differently. All
 * of it works on plain values, with no window, server or connection.
 */
#include "link/ManagerLink.h"
#include "orders/OrderDraft.h"
#include "service/OrderService.h"

#include <gtest/gtest.h>

namespace {

// A draft whose every field differs, so a parameter that takes the wrong field shows.
OrderDraft everyFieldDiffers()
{
    OrderDraft d;
    d.telephone = QStringLiteral("010-1234-5678");
    d.safeNumber = QStringLiteral("05070001234");
    d.address = {QStringLiteral("서울특별시 강남구 역삼동"), QStringLiteral("737")};
    d.detail = QStringLiteral("102동 301호");
    // The place is held as latitude, longitude, X, Y, but it goes out as X, Y, latitude, longitude
    // in parameters 20 to 23. Four different values make a swap visible.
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

} // namespace

// Parameters 15 to 34 of "ordermasteradd" and "ordermasteredit", each with what it carries.
TEST(OrderDraft, BuildsParametersFifteenToThirtyFour)
{
    // The delivery fee of 4500 in row 31 has no matching line in the draft above: draftParams
    // yields it without the test setting it.
    const struct
    {
        int number;
        const char *meaning;
        QString value;
    } expected[] = {
        {15, "customer telephone", QStringLiteral("010-1234-5678")},
        {16, "safe number", QStringLiteral("05070001234")},
        {17, "address area", QStringLiteral("서울특별시 강남구 역삼동")},
        {18, "address number", QStringLiteral("737")},
        {19, "address detail", QStringLiteral("102동 301호")},
        {20, "customer X", QStringLiteral("314300.5")},
        {21, "customer Y", QStringLiteral("544500.25")},
        {22, "customer latitude", QStringLiteral("37.5012")},
        {23, "customer longitude", QStringLiteral("127.0396")},
        {24, "road name", QStringLiteral("테헤란로")},
        {25, "road number", QStringLiteral("152")},
        {26, "memo", QStringLiteral("벨 누르지 마세요")},
        {27, "distance in metres", QStringLiteral("1480")},
        {28, "card company", QStringLiteral("한국정보통신")},
        {29, "card code", QStringLiteral("KICC0101")},
        {30, "amount", QStringLiteral("31500")},
        {31, "delivery fee", QStringLiteral("4500")},
        {32, "payment code", QStringLiteral("03")},
        {33, "requested time", QStringLiteral("2024-03-05 16:05:00")},
        {34, "business number", QStringLiteral("214-81-10231")},
    };
    const OrderService::Params params = draftParams(everyFieldDiffers());
    // Equal sizes together with the lookup of each number prove that exactly 15 to 34 are present.
    // An extra parameter would fail here, a missing one in the loop.
    ASSERT_EQ(params.size(), std::size(expected));
    for (const auto &e : expected) {
        SCOPED_TRACE(e.meaning);
        // This has to stop the test, since reading an absent number with at() on the next line
        // would throw.
        ASSERT_TRUE(params.contains(e.number)) << e.number;
        EXPECT_EQ(params.at(e.number), e.value) << e.number;
    }
}

TEST(OrderDraft, PaymentCodeIsCardElseAdvanceElseCash)
{
    // The last row settles the precedence: with card and advance both set, card wins and the code
    // is "02".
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
        // The code is checked on its own and again inside the parameters, so a mapping that
        // draftParams bypasses would show.
        EXPECT_EQ(paymentCode(d.payment), QLatin1String(c.code));
        EXPECT_EQ(draftParams(d).at(32), QLatin1String(c.code));
    }
}

// The key goes out as param1 = K, param2 = N, param3 = C, and to the other desks as "code|C|K|N".
TEST(OrderKey, OneWayIntoARequestAndOneIntoANotice)
{
    // The key is built as C, K, N. A request reorders it to K, N, C, while a notice keeps the
    // order and puts the code in front.
    const OrderKey key{QStringLiteral("C1100"), QStringLiteral("S10001"), QStringLiteral("240305140510")};
    EXPECT_EQ(OrderService::keyParams(key), (OrderService::Params{{1, QStringLiteral("S10001")},
                                                                  {2, QStringLiteral("240305140510")},
                                                                  {3, QStringLiteral("C1100")}}));
    // The closing newline is part of the line, as it marks where one notice ends on the
    // connection.
    EXPECT_EQ(ManagerLink::orderNoticeLine(QStringLiteral("MR0002"), key),
              QStringLiteral("MR0002|C1100|S10001|240305140510\n"));
}
