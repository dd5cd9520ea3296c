// The --axes text: what each form gives, and what is refused with which reason.
#include <gtest/gtest.h>

#include "axis_config.h"

using namespace sarnel_dro;

namespace {

// With two cards given, a term has to name its card, so "X=x" is refused in Refusals, while
// OneCardNeedsNoName accepts the same form because its list has a single entry.
std::vector<std::string> two_cards() {
    return {"mill", "quill"};
}

} // namespace

TEST(AxisConfig, Forms) {
    // The text takes in a plain term, a reversed one, a sum of two cards, a rotary axis and a
    // diameter axis. In the sum, reverse belongs to its own term: quill.x counts backwards while
    // mill.z does not.
    const auto p = parse_axes("X=mill.x:0.005,Y=mill.y:0.005:reverse,Z=mill.z:0.005+quill.x:0.001:reverse,"
                              "C=quill.z:3600/rev,D=mill.y:diameter",
                              two_cards());
    ASSERT_EQ(p.error, "");
    // The size is asserted before the indexed checks, which would otherwise read past the end of a
    // shorter list.
    ASSERT_EQ(p.axes.size(), 5u);
    EXPECT_EQ(p.axes[0].terms[0].card, "mill");
    EXPECT_EQ(p.axes[0].terms[0].axis, 0);
    EXPECT_DOUBLE_EQ(p.axes[0].terms[0].scale, 0.005);
    EXPECT_TRUE(p.axes[1].terms[0].reversed);
    ASSERT_EQ(p.axes[2].terms.size(), 2u);
    EXPECT_FALSE(p.axes[2].terms[0].reversed);
    EXPECT_EQ(p.axes[2].terms[1].card, "quill");
    EXPECT_TRUE(p.axes[2].terms[1].reversed);
    EXPECT_DOUBLE_EQ(p.axes[2].terms[1].scale, 0.001);
    EXPECT_TRUE(p.axes[3].rotary);
    // On a rotary axis the scale holds the counts per revolution as typed, 3600, and not a length
    // per count.
    EXPECT_DOUBLE_EQ(p.axes[3].terms[0].scale, 3600);
    EXPECT_TRUE(p.axes[4].diameter);
    EXPECT_DOUBLE_EQ(p.axes[4].terms[0].scale, 0.001); // the default scale

    // What axes_text writes reads back the same.
    const auto again = parse_axes(axes_text(p.axes), two_cards());
    ASSERT_EQ(again.error, "");
    // Text is compared with text, so this covers what axes_text writes out and not each field of
    // the parsed axes.
    EXPECT_EQ(axes_text(again.axes), axes_text(p.axes));
}

TEST(AxisConfig, OneCardNeedsNoName) {
    // The card's axis letter is taken in either case: the capital Y after the '=' gives axis index
    // 1, just as y would.
    const auto p = parse_axes("X=x:0.005,Y=Y", {"card1"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.axes[1].terms[0].card, "card1");
    EXPECT_EQ(p.axes[1].terms[0].axis, 1);
}

TEST(AxisConfig, Refusals) {
    // Each text is paired with the whole message expected for it. The last one names seven axes, A
    // to G, one over the limit of six.
    const std::pair<const char*, const char*> cases[] = {
        {"", "no axes given"},
        {"X", "'X' is not NAME=CARD.AXIS[:SCALE]"},
        {"1X=mill.x", "'1X' is no axis name (a letter, then up to 7 letters, digits or '_')"},
        {"X=mill.x,X=mill.y", "axis X is given twice"},
        {"X=mill.x+mill.y+mill.z", "axis X sums more than two card axes"},
        {"X=x", "axis X: say which card ('CARD.x')"},
        {"X=lathe.x", "axis X: no card named 'lathe'"},
        {"X=mill.w", "axis X: 'w' is not a card axis x, y or z"},
        {"X=mill.x:-0.005",
         "axis X: '-0.005' is neither a scale (mm per count, or COUNTS/rev) nor reverse or diameter"},
        {"X=mill.x:0",
         "axis X: '0' is neither a scale (mm per count, or COUNTS/rev) nor reverse or diameter"},
        {"X=mill.x:abc",
         "axis X: 'abc' is neither a scale (mm per count, or COUNTS/rev) nor reverse or diameter"},
        {"C=mill.x:3600/rev+mill.y", "axis C: a rotary axis reads one card axis"},
        {"C=mill.x:3600/rev:diameter", "axis C: a rotary axis has no diameter"},
        {"A=mill.x,B=mill.x,C=mill.x,D=mill.x,E=mill.x,F=mill.x,G=mill.x", "more than 6 axes"},
    };
    for (const auto& [text, error] : cases) {
        const auto p = parse_axes(text, two_cards());
        EXPECT_EQ(p.error, error) << text;
        // A refusal gives back no axes at all, even when earlier entries were good: in
        // "X=mill.x,X=mill.y" the first X parses, yet the list must be empty.
        EXPECT_TRUE(p.axes.empty()) << text;
    }
}
