// The numeric edit's key filter, rule by rule.
#include "params/edit_key_filter.h"

#include <gtest/gtest.h>

namespace {

// The values are, in order, the limit L, whether a minus is allowed, the number of decimals and
// whether a point is allowed.
const EditExSettings kHeight{5, false, 0, false};   // height / weight edit
const EditExSettings kTempOffset{5, true, 1, true}; // -100.0 .. 100.0
const EditExSettings kPulseGain{3, false, 0, false};
// A limit of -1 turns the length rule off: nine digits still take a tenth.
const EditExSettings kNoLimit{-1, true, 2, true};
const QChar BS = kEditBackspace;

// One key press: the text before it, the selection, the key and the expected verdict.
struct KeyCase {
    const char *name;
    EditExSettings s;
    const char *text;
    // The end is exclusive, and equal values mean a bare caret: in "12.5" the pair 3, 4 selects
    // the "5", while 4, 4 is the caret at the end.
    int selStart, selEnd;
    QChar key;
    bool accepted;
};

TEST(EditExKeyFilter, Rules)
{
    // The filter judges the text as it stands before the key. With L = 5, "12345" takes a sixth
    // digit but no point, and "-12345" takes another digit because the minus is not counted. With
    // one decimal, "12.5" refuses a digit at caret 4 but takes it at 1 or 2, or over the selected
    // "5". A second point is refused even when the selection covers the first one.
    const KeyCase cases[] = {
        // 1. length limit: L + 1 characters reachable, not more
        {"5 digits, sixth accepted", kHeight, "12345", 5, 5, '6', true},
        {"6 digits, seventh refused", kHeight, "123456", 6, 6, '7', false},
        {"6 digits, backspace accepted", kHeight, "123456", 6, 6, BS, true},
        {"6 digits, one selected replaced", kHeight, "123456", 0, 1, '7', true},
        {"pulse gain 1000 typed", kPulseGain, "100", 3, 3, '0', true},
        {"pulse gain fifth digit", kPulseGain, "1000", 4, 4, '0', false},
        {"at limit a point is refused", kTempOffset, "12345", 5, 5, '.', false},
        {"minus sign not counted", kTempOffset, "-1234", 5, 5, '5', true},
        {"minus not counted, L+1 digits", kTempOffset, "-12345", 6, 6, '6', true},
        {"minus not counted, L+2 digits refused", kTempOffset, "-123456", 7, 7, '7', false},
        {"no limit", kNoLimit, "123456789", 9, 9, '1', true},
        // 2. sign and point only when allowed
        {"point not allowed", kHeight, "17", 2, 2, '.', false},
        {"minus not allowed", kHeight, "", 0, 0, '-', false},
        // 3. other characters
        {"letter", kNoLimit, "1", 1, 1, 'a', false},
        {"blank", kNoLimit, "", 0, 0, ' ', false},
        {"plus", kNoLimit, "", 0, 0, '+', false},
        {"full-width digit", kNoLimit, "", 0, 0, QChar(0xFF11), false},
        // 4. empty text
        {"empty, point", kNoLimit, "", 0, 0, '.', false},
        {"empty, zero", kHeight, "", 0, 0, '0', true},
        {"empty, minus", kTempOffset, "", 0, 0, '-', true},
        {"empty, backspace", kHeight, "", 0, 0, BS, true},
        // 5. minus only in front
        {"minus at 0", kTempOffset, "12", 0, 0, '-', true},
        {"minus replacing all", kTempOffset, "12", 0, 2, '-', true},
        {"minus with partial selection", kTempOffset, "12", 0, 1, '-', false},
        {"minus in the middle", kTempOffset, "12", 1, 1, '-', false},
        {"minus at the end", kTempOffset, "12", 2, 2, '-', false},
        // 6. decimals
        {"second point", kTempOffset, "1.5", 1, 1, '.', false},
        {"second point over selection", kTempOffset, "1.5", 0, 3, '.', false},
        {"first decimal at end", kTempOffset, "12.", 3, 3, '5', true},
        {"second decimal refused", kTempOffset, "12.5", 4, 4, '6', false},
        {"backspace after decimals", kTempOffset, "12.5", 4, 4, BS, true},
        {"caret before point", kTempOffset, "12.5", 1, 1, '3', true},
        {"caret at point", kTempOffset, "12.5", 2, 2, '3', true},
        {"selection in decimals", kTempOffset, "12.5", 3, 4, '6', true},
        {"two decimals allowed, mid text refused", kNoLimit, "1.25", 3, 3, '7', false},
        {"two decimals allowed, mid text backspace", kNoLimit, "1.25", 3, 3, BS, true},
        {"two decimals allowed, second at end", kNoLimit, "1.2", 3, 3, '7', true},
        // 7. no leading zeros
        {"zero after zero", kHeight, "0", 1, 1, '0', false},
        {"zero before zero", kHeight, "0", 0, 0, '0', false},
        {"digit after zero", kHeight, "0", 1, 1, '5', true},
        {"zero after one", kHeight, "1", 1, 1, '0', true},
        {"zero after minus", kTempOffset, "-", 1, 1, '0', true},
        {"point after zero", kTempOffset, "0", 1, 1, '.', true},
    };
    // EXPECT_EQ does not stop the loop, so one run reports each failing rule, and the case name
    // added to the message tells which one it was.
    for (const KeyCase &c : cases)
        EXPECT_EQ(EditExAcceptsKey(c.s, QString::fromUtf8(c.text), c.selStart, c.selEnd, c.key), c.accepted) << c.name;
}

} // namespace
