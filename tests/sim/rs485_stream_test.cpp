// The request stream's framing and resynchronisation, and the reply frame layout.
#include <gtest/gtest.h>

#include "rs485_frames.h"
#include "tests/support/hex.h"

using namespace cardsim;
using namespace sarnel_test;

namespace {

// Runs the stream over the chunks (fed at the given times) and lists what came out.
struct Feed {
    Millis at;
    std::string bytes;
};

// Plays one case through a fresh stream, so no bytes carry over from case to case, and turns each
// item into a line of text that a table can compare.
std::vector<std::string> Run_Feeds(const std::vector<Feed>& feeds, Millis end) {
    RequestStream stream;
    std::vector<std::string> out;
    // One feed can complete several items, as two frames back to back do, so this asks until Next
    // has nothing more to give at that time.
    auto drain = [&](Millis now) {
        StreamItem item;
        while (stream.Next(item, now)) {
            if (item.kind == StreamItem::kFrame) {
                out.push_back("frame " + HexFromBytes(Bytes(item.frame.begin(), item.frame.end())));
            } else if (item.kind == StreamItem::kBadCheck) {
                out.push_back("bad " + HexFromBytes(Bytes(item.frame.begin(), item.frame.end())));
            } else {
                out.push_back("skip " + HexFromBytes(item.skip));
            }
        }
    };
    for (const Feed& f : feeds) {
        const Bytes b = BytesFromHex(f.bytes);
        stream.Feed(b.data(), b.size(), f.at);
        // Draining at the feed's own time, before later bytes go in, lets the stream judge a pause
        // by the clock as it stood then.
        drain(f.at);
    }
    // Bytes still held after the last feed get this later moment to come out.
    drain(end);
    return out;
}

using Lines = std::vector<std::string>;

} // namespace

// The expected check is the XOR of the bytes between the head AA and the check itself: A0 ^ E8 ^
// 03 = 4B, as the four FF cancel out. The request below reaches the same value by A1 ^ 01 ^ E8 ^
// 03.
TEST(Rs485Frames, ReplyFrameCarriesCheckAndTail) {
    Payload p{};
    const Bytes payload = BytesFromHex("E8 03 00 00 FF FF FF FF 00 00 00 00");
    std::copy(payload.begin(), payload.end(), p.begin());
    const ReplyFrame f = Make_Reply(0xA0, p);
    EXPECT_EQ(HexFromBytes(Bytes(f.begin(), f.end())), "AA A0 E8 03 00 00 FF FF FF FF 00 00 00 00 4B EE");
    EXPECT_TRUE(Request_Check_Ok(BytesFromHex("AA A1 01 E8 03 00 00 4B").data()));
    EXPECT_FALSE(Request_Check_Ok(BytesFromHex("AA A1 01 E8 03 00 00 4C").data()));
}

TEST(Rs485Stream, SplitsAndResynchronises) {
    struct Case {
        const char* name;
        std::vector<Feed> feeds;
        Lines expected;
    };
    // In "wrong check byte" A1 ^ 02 gives A3, not 00. In the stray head case the first eight bytes
    // do not check (AA ^ A0 = 0A, not 00), but the eight from the second AA do, so just one byte
    // is skipped.
    const Case cases[] = {
        {"one frame", {{0, "AA A0 00 00 00 00 00 A0"}}, {"frame AA A0 00 00 00 00 00 A0"}},
        {"back to back",
         {{0, "AA A0 00 00 00 00 00 A0 AA F0 00 00 00 00 00 F0"}},
         {"frame AA A0 00 00 00 00 00 A0", "frame AA F0 00 00 00 00 00 F0"}},
        {"opening sequence ahead",
         {{0, "01 02 03 04 05 06 07 08 AA A0 00 00 00 00 00 A0"}},
         {"skip 01 02 03 04 05 06 07 08", "frame AA A0 00 00 00 00 00 A0"}},
        {"split with a pause", {{0, "AA A1 01"}, {10, "E8 03 00 00 4B"}}, {"frame AA A1 01 E8 03 00 00 4B"}},
        {"a 0A byte crosses unchanged", {{0, "AA C1 0A 00 00 00 00 CB"}}, {"frame AA C1 0A 00 00 00 00 CB"}},
        {"wrong check byte", {{0, "AA A1 02 FF FF FF FF 00"}}, {"bad AA A1 02 FF FF FF FF 00"}},
        {"stray head byte in the same write",
         {{0, "AA AA A0 00 00 00 00 00 A0"}},
         {"skip AA", "frame AA A0 00 00 00 00 00 A0"}},
        {"stray head byte given up after the gap",
         {{0, "AA"}, {kFrameGap, ""}, {100, "AA A0 00 00 00 00 00 A0"}},
         {"skip AA", "frame AA A0 00 00 00 00 00 A0"}},
        {"stray head byte just before a frame",
         {{0, "AA"}, {5, "AA A0 00 00 00 00 00 A0"}},
         {"skip AA", "frame AA A0 00 00 00 00 00 A0"}},
        {"head byte inside a bad frame waits, then the bad frame is answered",
         {{0, "AA A1 00 AA 00 00 00 00"}},
         {"bad AA A1 00 AA 00 00 00 00"}},
        {"garbage between frames",
         {{0, "AA F0 00 00 00 00 00 F0 13 37 AA F1 05 00 00 00 00 F4"}},
         {"frame AA F0 00 00 00 00 00 F0", "skip 13 37", "frame AA F1 05 00 00 00 00 F4"}},
    };
    for (const Case& c : cases) {
        // Whole lists are compared, so a missing, extra or reordered item fails the row.
        EXPECT_EQ(Run_Feeds(c.feeds, 1000), c.expected) << c.name;
    }
}

TEST(Rs485Stream, IncompleteFrameWaitsUntilTheGap) {
    RequestStream stream;
    const Bytes b = BytesFromHex("AA A0 00");
    stream.Feed(b.data(), b.size(), 100);
    StreamItem item;
    // One millisecond short of the gap the three bytes must stay held; at the gap exactly they
    // must be given up.
    EXPECT_FALSE(stream.Next(item, 100 + kFrameGap - 1));
    EXPECT_EQ(stream.Deadline(), 100 + kFrameGap);
    // ASSERT stops here on failure, since the kind of an item that was not filled in means
    // nothing.
    ASSERT_TRUE(stream.Next(item, 100 + kFrameGap));
    EXPECT_EQ(item.kind, StreamItem::kSkipped);
}
