// The desk's order record and the devserver's must name the same members and agree on which replies
// carry each, or a window would ask the service for a member it never sends.
#include "OrderRecord.h"
#include "service/OrderMembers.h"

#include <gtest/gtest.h>

#include <string>

using namespace devserver;

TEST(RecordAgreement, TheDeskAndTheDevserverNameTheSameMembers)
{
    const auto served = OrderRecord::members();
    ASSERT_EQ(served.size(), OrderMembers::kMembers.size());
    for (const OrderMembers::MemberInfo &desk : OrderMembers::kMembers) {
        SCOPED_TRACE(desk.name);
        const OrderRecord::Member *match = nullptr;
        for (const OrderRecord::Member &member : served) {
            if (std::string(member.name) == desk.name)
                match = &member;
        }
        ASSERT_NE(match, nullptr) << "the devserver has no such member";
        // The same bits on both sides: info 1, list 2, completed 4. The devserver may send a member in
        // more replies than the real service promises; the desk reads it only where it is promised.
        EXPECT_EQ(desk.carriedBy & ~match->uses, 0u) << "the desk expects it in a reply that lacks it";
    }
}
