// Framing of Modbus TCP requests: whole, partial and foreign bytes.
#include <gtest/gtest.h>

#include <vector>

#include "frame.h"

using sarnel_modbus::frame_length;

namespace {

// Checks how frame_length judges the start of a received byte stream: the size of the first
// request once it is whole, 0 while more bytes are needed, -1 when the bytes cannot be a request.
// The size is the 6 bytes up to and including the length field plus that field's value, so 6 + 6 =
// 12 for the sample read.
struct FrameCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int expected;
};

} // namespace

TEST(FrameLength, TellsWholePartialAndForeignFrames) {
    const std::vector<std::uint8_t> read = {0, 1, 0, 0, 0, 6, 1, 4, 0, 0, 0, 1};
    std::vector<std::uint8_t> two = read;
    two.insert(two.end(), read.begin(), read.end());
    const FrameCase cases[] = {
        {"empty", {}, 0},
        {"three bytes", {0, 1, 0}, 0},
        {"header without unit", {0, 1, 0, 0, 0, 6}, 0},
        {"one byte short", std::vector<std::uint8_t>(read.begin(), read.end() - 1), 0},
        {"whole", read, 12},
        {"whole, then the next", two, 12},
        {"protocol id 1, seen early", {0, 1, 0, 1}, -1},
        {"protocol id 0x100", {0, 1, 1, 0, 0, 6, 1, 4, 0, 0, 0, 1}, -1},
        {"length 0", {0, 1, 0, 0, 0, 0, 1}, -1},
        {"length 1: no function", {0, 1, 0, 0, 0, 1, 1}, -1},
        {"length 2: function only", {0, 1, 0, 0, 0, 2, 1, 4}, 8},
        {"length 254: the longest", std::vector<std::uint8_t>{0, 1, 0, 0, 0, 254}, 0},
        {"length 255", {0, 1, 0, 0, 0, 255, 1}, -1},
        {"length 0xFFFF", {0, 1, 0, 0, 0xFF, 0xFF, 1}, -1},
    };
    for (const FrameCase& c : cases) {
        EXPECT_EQ(frame_length(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
    }
    // The table's length 254 case has only the header and gives 0; filled up to 6 + 254 = 260
    // bytes, the same header makes a whole frame.
    std::vector<std::uint8_t> longest = {0, 1, 0, 0, 0, 254};
    longest.resize(260, 0x11);
    EXPECT_EQ(frame_length(longest.data(), longest.size()), 260);
}
