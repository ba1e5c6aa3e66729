#pragma once
// Waiting for an outcome with the event loop running. The QTRY_ macros
// report to QTest's own result log, which a gtest run never reads, so these
// fail the gtest case instead.
#include <QDeadlineTimer>
#include <QTest>
#include <gtest/gtest.h>

constexpr int kWaitTimeoutMs = 20000;

template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs = kWaitTimeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QTest::qWait(10);
    }
    return true;
}

#define WAIT_EQ(actual, expected)                                                                                      \
    do {                                                                                                               \
        WaitFor([&] { return (actual) == (expected); });                                                               \
        ASSERT_EQ(actual, expected);                                                                                   \
    } while (0)

#define WAIT_TRUE(condition)                                                                                           \
    do {                                                                                                               \
        WaitFor([&] { return static_cast<bool>(condition); });                                                         \
        ASSERT_TRUE(condition);                                                                                        \
    } while (0)
