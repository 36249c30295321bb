#pragma once

#include <QTest>
#include <gtest/gtest.h>

// The tests' one way to wait for a condition: the event loop runs until it holds (QTest::qWaitFor), never
// a fixed sleep. These report to GoogleTest, as QTRY_VERIFY would to QtTest: QtTest's own macros fail
// into QtTest's log, which a GoogleTest program never reads. Tasks are awaited with TaskWait.h, built on
// the same.
#define EXPECT_EVENTUALLY(condition, timeoutMs)                                                              \
    EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, timeoutMs))                    \
        << "still false after " << (timeoutMs) << " ms: " #condition
#define ASSERT_EVENTUALLY(condition, timeoutMs)                                                              \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, timeoutMs))                    \
        << "still false after " << (timeoutMs) << " ms: " #condition
