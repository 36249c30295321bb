#pragma once

#include <QTest>
#include <gtest/gtest.h>

// Waits for a condition while the event loop runs, as QTRY_VERIFY does, but reports to GoogleTest:
// QtTest's own macros fail into QtTest's log, which a GoogleTest program never reads.
#define EXPECT_EVENTUALLY(condition, timeoutMs)                                                               \
    EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, timeoutMs))                     \
        << "still false after " << (timeoutMs) << " ms: " #condition
#define ASSERT_EVENTUALLY(condition, timeoutMs)                                                               \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, timeoutMs))                     \
        << "still false after " << (timeoutMs) << " ms: " #condition
