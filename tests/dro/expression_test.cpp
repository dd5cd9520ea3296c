// The typed arithmetic: values, precedence, and each refusal with its reason.
#include <gtest/gtest.h>

#include "expression.h"

using sarnel_dro::evaluate;

struct Good {
    const char* text;
    double value;
};

// The chains check that equal operators group from the left: 1-2-3 is (1-2)-3 = -4 and 8/4/2 is
// (8/4)/2 = 1. In "12,5" the comma is read as a decimal point.
TEST(Expression, Values) {
    const Good cases[] = {
        {"12.5/2 + 3", 9.25}, {"10", 10},     {"-3", -3},       {"--3", 3},      {"2*-3", -6},
        {"1-2-3", -4},        {"8/4/2", 1},   {"2+3*4", 14},    {"(2+3)*4", 20}, {"-(1+2)*2", -6},
        {" .5 ", 0.5},        {"12,5", 12.5}, {"0.1+0.2", 0.3}, {"+4", 4},       {"((((7))))", 7},
        {"25.4*2", 50.8},     {"1/3*3", 1},   {"-0", 0},
    };
    for (const Good& c : cases) {
        const auto e = evaluate(c.text);
        ASSERT_TRUE(e.ok) << c.text << ": " << e.error;
        // Compared with a tolerance because doubles do not hold these decimals exactly: 0.1+0.2
        // comes out slightly above 0.3.
        EXPECT_NEAR(e.value, c.value, 1e-12) << c.text;
    }
}

struct Bad {
    const char* text;
    const char* error;
};

TEST(Expression, RefusalsSayWhat) {
    // Positions in the messages count characters from 1, spaces included: in "1 2" the stray 2 is
    // at 3. A divisor is judged by its computed value, so 1/(2-2) is refused like 1/0.
    const Bad cases[] = {
        {"", "nothing to evaluate"},
        {"   ", "nothing to evaluate"},
        {"1/0", "division by zero"},
        {"1/(2-2)", "division by zero"},
        {"(1+2", "missing ')'"},
        {"1+2)", "unexpected ')' at 4"},
        {"1+", "a number is missing at the end"},
        {"2x", "unexpected 'x' at 2"},
        {"1..2", "unexpected '.' at 3"},
        {"*3", "unexpected '*' at 1"},
        {"1e3", "unexpected 'e' at 2"},
        {"1 2", "unexpected '2' at 3"},
        {"1;rm", "unexpected ';' at 2"},
    };
    for (const Bad& c : cases) {
        const auto e = evaluate(c.text);
        EXPECT_FALSE(e.ok) << c.text;
        EXPECT_EQ(e.error, c.error) << c.text;
    }
}

TEST(Expression, BoundsOnDepthLengthAndSize) {
    EXPECT_EQ(evaluate(std::string(40, '(') + "1" + std::string(40, ')')).error,
              "nested deeper than 32 levels");
    // Signs count as nesting too: this text has 201 characters, within the length limit of 256, so
    // it is the depth limit that refuses it.
    EXPECT_EQ(evaluate(std::string(200, '-') + "1").error, "nested deeper than 32 levels");
    EXPECT_EQ(evaluate(std::string(300, '1')).error, "longer than 256 characters");
    // Thirty levels stay under the limit of 32, so the bound does not turn away an expression that
    // is merely deep.
    EXPECT_TRUE(evaluate(std::string(30, '(') + "1" + std::string(30, ')')).ok);
}
