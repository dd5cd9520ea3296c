// Command-line values: whole numbers (never octal), decimals, axes, two-word choices, IPv4 addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer.h"
#include "values.h"

using namespace sarnel_cli;

namespace {

// The text of the UsageError `f` throws, or "" when it throws none.
template <typename F> std::string Refusal(F f) {
    try {
        f();
    } catch (const UsageError& e) {
        return e.what();
    }
    // Since every expected refusal has text, a value that is wrongly accepted shows up as a
    // mismatch with "".
    return "";
}

} // namespace

TEST(Values, WholeNumbersAreDecimalOrHexadecimal) {
    // Read with C's automatic base, the leading zero would make this octal 8.
    EXPECT_EQ(parse_integer("n", "010", 0, 100), 10);
    EXPECT_EQ(parse_integer("n", "0x10", 0, 100), 16);
    EXPECT_EQ(parse_integer("n", "-0x10", -100, 100), -16);
    EXPECT_EQ(parse_integer("n", "+7", 0, 100), 7);
    EXPECT_EQ(parse_integer("n", "-2147483648", INT32_MIN, INT32_MAX), INT32_MIN);
    // Blanks, a bare "0x", values just outside the range and a number too large for 64 bits all
    // get the same message, so overflow must not wrap or clamp into the range.
    const std::vector<std::string> refused = {
        "", " 1", "1 ", "1.0", "0x", "abc", "101", "-1", "99999999999999999999"};
    for (const std::string& text : refused) {
        EXPECT_EQ(Refusal([&] { parse_integer("n", text, 0, 100); }),
                  "n: '" + text + "' is not a whole number from 0 to 100");
    }
}

TEST(Values, DecimalsAxesChoicesAddresses) {
    EXPECT_DOUBLE_EQ(parse_decimal("s", "0.5", 0.01, 10), 0.5);
    // NaN compares false with both bounds, so a plain "below or above" test would let it through.
    EXPECT_EQ(Refusal([] { parse_decimal("s", "nan", 0.01, 10); }),
              "s: 'nan' is not a number from 0.01 to 10");
    EXPECT_EQ(Refusal([] { parse_decimal("s", "inf", 0.01, 1e6); }),
              "s: 'inf' is not a number from 0.01 to 1e+06");
    // Capital letters work for an axis, while the two-word choices below are case-sensitive.
    EXPECT_EQ(parse_axis("X"), 0);
    EXPECT_EQ(parse_axis("2"), 2);
    EXPECT_EQ(Refusal([] { parse_axis("3"); }), "'3' is not an axis (x, y, z or 0 to 2)");
    // The result is the position of the matching word: 0 for "off", 1 for "on".
    EXPECT_EQ(parse_choice("led", "on", "off", "on"), 1);
    EXPECT_EQ(Refusal([] { parse_choice("led", "ON", "off", "on"); }), "led: 'ON' is neither off nor on");
    const std::array<std::uint8_t, 4> expected = {192, 168, 0, 100};
    EXPECT_EQ(parse_ipv4("192.168.0.100"), expected);
    EXPECT_EQ(Refusal([] { parse_ipv4("192.168.0"); }), "'192.168.0' is not an IPv4 address");
}
