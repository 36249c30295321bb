// Work spread over turns of the event loop: a share ends where its budget says, the rest goes on in a
// later turn, and nothing goes on once the object it was posted to is gone.

#include "common/Async.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

TEST(Turn, AShareEndsAtItsMostOrOnceItsTimeIsSpentPastItsLeast)
{
    struct Case
    {
        const char *name;
        Async::TurnBudget budget;
        int endsAt; // the item whose count ends the share; 0 for none of the first thousand
    };
    const Case cases[] = {
        {"no limits", {}, 0},
        {"the most alone", {.most = 5}, 5},
        {"time left", {.time = 1h}, 0},
        {"no time", {.time = 0ns}, 1},
        {"no time, a least share", {.time = 0ns, .least = 64}, 64},
        {"no time, the clock read now and then", {.time = 0ns, .clockEvery = 16}, 16},
        {"no time, the first reading past the least", {.time = 0ns, .least = 20, .clockEvery = 16}, 32},
        {"the most before the least", {.time = 0ns, .least = 64, .most = 10}, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Async::Turn turn(c.budget);
        // The second share, after a restart, ends where the first did.
        for (int share = 0; share < 2; ++share) {
            int endedAt = 0;
            for (int item = 1; item <= 1000 && !endedAt; ++item) {
                if (turn.spent())
                    endedAt = item;
            }
            EXPECT_EQ(endedAt, c.endsAt) << "share " << share;
            turn.restart();
        }
    }
}

QCoro::Task<> stepOverATurn(int *steps)
{
    QObject context;
    ++*steps;
    Async::TurnAwaiter turn = Async::nextTurn(&context);
    co_await turn;
    ++*steps;
}

TEST(Turn, TheRestGoesOnInALaterTurnAndNotOnceItsObjectIsGone)
{
    QObject kept;
    auto gone = std::make_unique<QObject>();
    int keptRan = 0;
    int goneRan = 0;
    Async::nextTurn(&kept, [&keptRan] { ++keptRan; });
    Async::nextTurn(gone.get(), [&goneRan] { ++goneRan; });
    int steps = 0;
    QCoro::Task<> stepping = stepOverATurn(&steps);
    EXPECT_EQ(keptRan, 0) << "the rest ran in the same turn";
    EXPECT_EQ(steps, 1) << "the coroutine went on in the same turn";
    gone.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(keptRan, 1);
    EXPECT_EQ(goneRan, 0) << "the rest ran after its object went";
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(stepping.isReady());
}

} // namespace
