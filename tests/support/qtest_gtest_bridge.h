/*
 * Replaces four QtTest check macros with versions that also record a GoogleTest failure and then
 * return from the enclosing function. QtTest's header is included first, so its definitions exist
 * to be undefined and a later include cannot bring them back. The QTRY_ macros expand to QVERIFY
 * or QCOMPARE where they are used, so they pick up these versions too.
 */
#pragma once
// Every test is a GoogleTest case, but many use QtTest's waiting macros
// (QTRY_VERIFY, QTRY_COMPARE). Outside a QtTest run a failed QVERIFY or
// QCOMPARE only prints and returns, so the gtest case would still pass.
// These redefinitions keep QtTest's own checks and messages and also fail
// the running gtest case. Force-included into every test source.
#include <QTest>
#include <gtest/gtest.h>

#undef QVERIFY
// The return leaves only the function or lambda the macro stands in, which must return void; a
// caller of a helper carries on after the failure. File and line expand at the point of use, so
// the report names the test's own line.
#define QVERIFY(statement)                                                                                             \
    do {                                                                                                               \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__)) {                       \
            ADD_FAILURE_AT(__FILE__, __LINE__) << "QVERIFY(" #statement ") failed";                                    \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

#undef QVERIFY2
// The description is evaluated for the check even when it passes, and again for the gtest message
// on failure, so it should have no side effects.
#define QVERIFY2(statement, description)                                                                               \
    do {                                                                                                               \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, (description), __FILE__, __LINE__)) {            \
            ADD_FAILURE_AT(__FILE__, __LINE__) << "QVERIFY2(" #statement ") failed: " << (description);                \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

#undef QCOMPARE
// Each operand is evaluated once, inside qCompare; the failure text uses only their spelling, and
// the values appear in QtTest's own message. An operand with a comma outside parentheses, as in a
// template argument list, needs parentheses around it.
#define QCOMPARE(actual, expected)                                                                                     \
    do {                                                                                                               \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__)) {                              \
            ADD_FAILURE_AT(__FILE__, __LINE__) << "QCOMPARE(" #actual ", " #expected ") failed";                       \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

#undef QFAIL
// Reports to gtest alone, without a QtTest call, so the message can be anything that streams.
#define QFAIL(message)                                                                                                 \
    do {                                                                                                               \
        ADD_FAILURE_AT(__FILE__, __LINE__) << (message);                                                               \
        return;                                                                                                        \
    } while (false)
