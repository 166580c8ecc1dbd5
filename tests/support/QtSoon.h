#pragma once
// Waiting on the event loop for a condition inside a gtest test. Qt's own
// QTRY_ macros report a time-out to Qt's test logger, which gtest never
// reads: the test function just returns and passes. These fail the test.
#include <gtest/gtest.h>

#include <QTest>

// The condition, re-evaluated while events are processed, becomes true
// within `ms` milliseconds; otherwise the test fails and the function returns.
#define ASSERT_SOON_WITHIN(cond, ms) \
    ASSERT_TRUE(QTest::qWaitFor([&]() { return bool(cond); }, (ms))) << "still false after " << (ms) << " ms: " #cond

#define ASSERT_SOON(cond) ASSERT_SOON_WITHIN(cond, 5000)

// `actual` comes to equal `expected` within `ms` milliseconds.
#define ASSERT_SOON_EQ_WITHIN(actual, expected, ms)                                  \
    do {                                                                             \
        (void)QTest::qWaitFor([&]() { return bool((actual) == (expected)); }, (ms)); \
        ASSERT_EQ(actual, expected) << "after waiting " << (ms) << " ms: " #actual; \
    } while (0)

#define ASSERT_SOON_EQ(actual, expected) ASSERT_SOON_EQ_WITHIN(actual, expected, 5000)
