// A caller's past orders read from the finished-order search's answer: the counts below the card are
// those of the rows kept, however many readers the answer went through.

#include "call/CallerHistory.h"
#include "call/CallerCard.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct Past
{
    const char *state2;
    const char *regdate;
    const char *endTel;
    QByteArray companyName; // as it stands in the JSON text
};

QByteArray completeListReply(const std::vector<Past> &orders)
{
    QByteArray rows;
    int n = 0;
    for (const Past &p : orders) {
        if (!rows.isEmpty())
            rows += ',';
        ++n;
        rows += R"({"state2":")" + QByteArray(p.state2) + R"(","company_name":")" + p.companyName +
                R"(","company_code":"A01","start_tel":"02-555-0101","regdate":")" + p.regdate +
                R"(","arrive_time":"2027-01-02 12:00:00","end_tel":")" + p.endTel +
                R"(","end_ansim_tel":"050-1234-5678","end_addr1":"서울 강남구 역삼동","end_addr2":"825",)" +
                R"("end_addr3":"3층","company_part":"pelora","center_id":"C1100","company_id":"S10001",)" +
                R"("som_no":"2701020)" + QByteArray::number(10000 + n) +
                R"(","pickup_time":"","amount":"18000","payment_type":"01",)" +
                R"("complete_time":"2027-01-02 12:40:00"})";
    }
    return R"({"results":"1","records":")" + QByteArray::number(n) + R"(","returnmsg":"","rows":[)" + rows +
           "]}";
}

TEST(CallerHistoryTest, CountsTheOrdersKeptOnceWhicheverReaderReadTheAnswer)
{
    const struct
    {
        const char *name;
        QByteArray lastShop; // the shop name of the newest order
    } cases[] = {
        {"read in one pass", "역삼점"},
        // The one-pass reader gives up on a lone low surrogate after it made the rows before it; the
        // general reader then reads the whole answer again.
        {"read again by the general reader", R"(역삼\udc00점)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray reply = completeListReply({
            {"1", "2027-01-01 10:00:00", "010-2222-3333", "역삼점"},
            {"1", "2027-01-01 11:00:00", "010-2222-3333", "역삼점"},
            {"3", "2027-01-01 12:00:00", "010-2222-3333", "역삼점"},
            // Another caller whose number holds these digits: not theirs.
            {"1", "2027-01-01 12:30:00", "010-2222-33334", "역삼점"},
            {"1", "2027-01-01 13:00:00", "010-2222-3333", "역삼점"},
            {"1", "2027-01-01 14:00:00", "010-2222-3333", c.lastShop},
        });
        const CallerHistory history = CallerHistory::fromReply(reply, QStringLiteral("01022223333"));
        EXPECT_FALSE(history.past.error);
        EXPECT_EQ(history.delivered, 4);
        EXPECT_EQ(history.cancelled, 1);
        ASSERT_EQ(history.past.rows.size(), 5u);
        EXPECT_EQ(history.past.rows.front().utf8(CallerCard::PastRegdateFull), "2027-01-01 14:00:00");
    }
}

} // namespace
