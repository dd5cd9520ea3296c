// The receiver's rules: which frames are filed, flagged or dropped, and what is left queued.
#include <cstring>

#include "buffer_source.h"
#include "line_fixture.h"

namespace rs485_test {
namespace {

using sarnel::RxStep;

// Three little-endian 32-bit counts: E8 03 00 00 is 1000, FF FF FF FF is -1 and the last is 0. The
// line tests below check for these values.
const Bytes kCounts = {0xE8, 0x03, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
constexpr std::uint32_t kEncoderBit = 1u << 0;

// Frame handling without a thread or port: bytes arrive in a buffer, one pass takes a frame.
// NOLINTNEXTLINE(readability-identifier-naming): the fixture name is the suite name ctest lists
class Receiver_Rules : public ::testing::Test {
protected:
    // One call takes at most one frame. The tests that drop the returned step judge the pass by
    // the flags and stores alone.
    RxStep Pass() { return sarnel::Rx_Take_Frame(source, slots, frame); }
    Bytes Store(int bit) const { return Bytes(slots.stores[bit], slots.stores[bit] + 12); }
    // Covers the per-slot bits as well as the two notice flags, so a dropped frame that raised any
    // of the four words would show.
    bool NoFlags() const {
        return slots.received == 0 && slots.checkErrors == 0 && slots.refusal == 0 && slots.errorNotice == 0;
    }

    BufferSource source;
    sarnel::Rs485Slots slots;
    std::uint8_t frame[16] = {};
};

TEST_F(Receiver_Rules, GoodReplyFillsItsStoreThenSetsItsBit) {
    source.Arrive(Reply(0xA0, kCounts));
    EXPECT_EQ(Pass(), RxStep::kFrameRead);
    EXPECT_EQ(slots.received.load(), kEncoderBit);
    EXPECT_EQ(Store(0), kCounts);
    EXPECT_TRUE(source.queue.empty());
}

// The reply carries a full payload, yet store 1 must stay zero: the slot only reports that a reply
// came, and its data is thrown away.
TEST_F(Receiver_Rules, ReplyOfASlotWithoutStoreOnlySetsTheBit) {
    source.Arrive(Reply(0xA1, kCounts));
    Pass();
    EXPECT_EQ(slots.received.load(), 1u << 1);
    EXPECT_EQ(Store(1), Bytes(12, 0));
}

TEST_F(Receiver_Rules, SlotBitsFollowTheTable) {
    // The bits do not simply follow the codes: 0xB6 and 0xB7 sit at 21 and 22, far from 0xB5 at 9,
    // and bits 19 and 20 belong to no code listed here.
    const std::pair<std::uint8_t, int> slotsOf[] = {
        {0xA0, 0},  {0xA1, 1},  {0xA2, 2},  {0xA3, 3},  {0xB0, 4},  {0xB1, 5},  {0xB2, 6},
        {0xB3, 7},  {0xB4, 8},  {0xB5, 9},  {0xC0, 10}, {0xC1, 11}, {0xC2, 12}, {0xC3, 13},
        {0xD0, 14}, {0xD1, 15}, {0xE0, 16}, {0xF0, 17}, {0xF1, 18}, {0xB6, 21}, {0xB7, 22}};
    for (const auto& [code, bit] : slotsOf) {
        // Bits pile up until somebody consumes them, so the word is cleared for each code;
        // otherwise the comparison with a single bit would fail from the second round on.
        slots.received = 0;
        source.Arrive(Reply(code));
        Pass();
        EXPECT_EQ(slots.received.load(), 1u << bit) << "code " << HexFromBytes({code});
    }
}

TEST_F(Receiver_Rules, BadTailChangesNoFlag) {
    Bytes reply = Reply(0xA0, kCounts);
    reply[15] = 0xEF;
    source.Arrive(reply);
    // kFrameRead says that sixteen bytes were taken off the queue, not that a reply was filed; a
    // frame dropped for its tail gives the same step.
    EXPECT_EQ(Pass(), RxStep::kFrameRead);
    EXPECT_TRUE(NoFlags());
    EXPECT_EQ(Store(0), Bytes(12, 0));
}

TEST_F(Receiver_Rules, BadCheckByteSetsOnlyTheSlotsCheckErrorBit) {
    Bytes reply = Reply(0xB0, {1, 2, 3, 4});
    // One flipped bit in byte 14 spoils the check while head, code and tail stay good, so the
    // frame gets as far as its slot. Code 0xB0 has slot 4, and the error is filed under that same
    // bit number in checkErrors.
    reply[14] ^= 0x01;
    source.Arrive(reply);
    Pass();
    EXPECT_EQ(slots.checkErrors.load(), 1u << 4);
    EXPECT_EQ(slots.received.load(), 0u);
    EXPECT_EQ(Store(4), Bytes(12, 0));
}

TEST_F(Receiver_Rules, SecondReplyForAnUnconsumedSlotIsLost) {
    source.Arrive(Reply(0xA0, kCounts));
    Pass();
    // Same code but another payload, so that an overwritten store would show. The first reply's
    // bit is still set, which protects the store while a caller may be reading it.
    source.Arrive(Reply(0xA0, Bytes(12, 0x55)));
    Pass();
    EXPECT_EQ(slots.received.load(), kEncoderBit);
    EXPECT_EQ(Store(0), kCounts);
}

TEST_F(Receiver_Rules, UnknownCodeOrWrongHeadIsDroppedAndTheQueueEmptied) {
    Bytes wrongHead = Reply(0xA0, kCounts);
    wrongHead[0] = 0x55;
    // 0xB8 lies just past the last known 0xB code and 0x00 is no code at all; the wrong head
    // carries a good code, so the head alone must get it dropped.
    for (const Bytes& frameBytes : {Reply(0x90, kCounts), wrongHead, Reply(0xB8), Reply(0x00)}) {
        source.Arrive(frameBytes);
        source.Arrive(Reply(0xA0, kCounts)); // queued behind: purged with it
        EXPECT_EQ(Pass(), RxStep::kFrameRead);
        EXPECT_TRUE(NoFlags()) << HexFromBytes(frameBytes);
        EXPECT_TRUE(source.queue.empty());
    }
}

TEST_F(Receiver_Rules, NoticesRaiseTheirFlagWhateverTheirTailAndCheck) {
    // Every byte after the code is 0x33, so the notice has neither a proper tail nor a computed
    // check byte. The code in byte 1 is enough to raise the flag.
    Bytes notice(16, 0x33);
    notice[0] = 0xAA;
    notice[1] = 0xFF;
    source.Arrive(notice);
    Pass();
    EXPECT_EQ(slots.errorNotice.load(), 1u);
    notice[1] = 0xFE;
    source.Arrive(notice);
    Pass();
    EXPECT_EQ(slots.refusal.load(), 1u);
    EXPECT_EQ(slots.received.load() | slots.checkErrors.load(), 0u);
}

TEST_F(Receiver_Rules, FewerThanSixteenBytesAreLeftQueued) {
    const Bytes reply = Reply(0xA0, kCounts);
    // One byte short of a frame. The pass must leave the fifteen where they are, because the last
    // byte joins them at the end of the queue and the next pass then reads a whole, aligned frame.
    source.Arrive(Bytes(reply.begin(), reply.begin() + 15));
    EXPECT_EQ(Pass(), RxStep::kIncomplete);
    EXPECT_EQ(source.queue.size(), 15u);
    EXPECT_TRUE(NoFlags());
    source.Arrive(Bytes(reply.begin() + 15, reply.end()));
    EXPECT_EQ(Pass(), RxStep::kFrameRead);
    EXPECT_EQ(slots.received.load(), kEncoderBit);
}

// A purge that came after the reply was filed could throw away the answer to the caller's next
// request, sent as soon as it saw this reply.
TEST_F(Receiver_Rules, QueueIsPurgedBeforeTheReplyIsSeen) {
    // Forwards everything to a buffer source, but notes the received bits at the moment of the
    // purge, which makes the order of purging and filing visible without a second thread.
    class WatchingSource final : public sarnel::RxSource {
    public:
        explicit WatchingSource(sarnel::Rs485Slots& watched) : slots(watched) {}
        int Queued() override { return inner.Queued(); }
        long Read(std::uint8_t* buffer, std::size_t count) override { return inner.Read(buffer, count); }
        void Purge() override {
            receivedAtPurge = slots.received.load();
            inner.Purge();
        }
        BufferSource inner;
        // Starts as a value the test cannot accept, so a pass that never purges fails too instead
        // of looking like one that purged in time.
        std::uint32_t receivedAtPurge = 0xFFFFFFFF;

    private:
        sarnel::Rs485Slots& slots;
    } watching(slots);
    watching.inner.Arrive(Reply(0xA0, kCounts));
    EXPECT_EQ(sarnel::Rx_Take_Frame(watching, slots, frame), RxStep::kFrameRead);
    EXPECT_EQ(watching.receivedAtPurge, 0u);
    EXPECT_EQ(slots.received.load(), kEncoderBit);
}

// The second frame would set bit 13 if it were filed. It goes with the purge instead: one exchange
// is one request and one reply, and whatever follows the first frame is treated as leftovers.
TEST_F(Receiver_Rules, TwoFramesBackToBackFileOnlyTheFirst) {
    source.Arrive(Reply(0xA0, kCounts));
    source.Arrive(Reply(0xC3, {1, 2}));
    Pass();
    EXPECT_EQ(slots.received.load(), kEncoderBit);
    EXPECT_TRUE(source.queue.empty());
}

// The same rules through the port and the receiver thread, seen as command results.
// NOLINTNEXTLINE(readability-identifier-naming): the fixture name is the suite name ctest lists
class Receiver_On_Line : public Line {
protected:
    // Start values that differ from the 1000, -1 and 0 of a good reply, so any write to the
    // outputs shows.
    std::int32_t counts[3] = {5, 6, 7};
    bool CountsUntouched() const { return counts[0] == 5 && counts[1] == 6 && counts[2] == 7; }
};

// None of these frames leaves a flag behind, so the command has nothing to find and waits its full
// time, just as it would on a silent line.
TEST_F(Receiver_On_Line, BadTailUnknownCodeAndWrongHeadGiveNoReply) {
    Bytes badTail = Reply(0xA0, kCounts);
    badTail[15] = 0xEF;
    Bytes wrongHead = Reply(0xA0, kCounts);
    wrongHead[0] = 0x55;
    for (const Bytes& answer : {badTail, Reply(0x90, kCounts), wrongHead}) {
        AnswerAlways({{0ms, answer}});
        EXPECT_EQ(RS485_Get_Encoder(counts), -1) << HexFromBytes(answer);
        EXPECT_TRUE(CountsUntouched());
    }
}

TEST_F(Receiver_On_Line, BadCheckByteGivesMinusTwoAndIsConsumed) {
    Bytes badCheck = Reply(0xA0, kCounts);
    badCheck[14] ^= 0x80;
    AnswerAlways({{0ms, badCheck}});
    EXPECT_EQ(RS485_Get_Encoder(counts), SARNEL_RS485_CHECK_ERROR);
    EXPECT_TRUE(CountsUntouched());
    // The command clears the error bit it reports. Left set, it would fail the next call too,
    // although that one gets a good reply.
    EXPECT_EQ(Slots().checkErrors.load(), 0u);
    AnswerWith({{0xA0, kCounts}});
    EXPECT_EQ(RS485_Get_Encoder(counts), SARNEL_RS485_OK);
}

TEST_F(Receiver_On_Line, FrameSplitTenAndSixWithAPauseIsTaken) {
    const Bytes reply = Reply(0xA0, kCounts);
    // The first ten bytes stay queued as an incomplete frame. The 15 ms gap is below the 20 ms
    // floor of the silence rule, so the last six still complete it.
    AnswerAlways(
        {{0ms, Bytes(reply.begin(), reply.begin() + 10)}, {15ms, Bytes(reply.begin() + 10, reply.end())}});
    EXPECT_EQ(RS485_Get_Encoder(counts), SARNEL_RS485_OK);
    EXPECT_EQ(counts[0], 1000);
    EXPECT_EQ(counts[1], -1);
    EXPECT_EQ(counts[2], 0);
}

TEST_F(Receiver_On_Line, StrayBytesAheadLoseTheReplyAndTheNextExchangeStartsClean) {
    // With three bytes in front, the first sixteen are these three and thirteen of the reply.
    // Their head is 0x00, so they are dropped, and the purge removes the three bytes left over;
    // otherwise every later frame would be read out of step.
    Bytes stray = {0x00, 0x13, 0x11};
    const Bytes reply = Reply(0xA0, kCounts);
    stray.insert(stray.end(), reply.begin(), reply.end());
    AnswerAlways({{0ms, stray}});
    EXPECT_EQ(RS485_Get_Encoder(counts), SARNEL_RS485_NO_REPLY);
    EXPECT_TRUE(CountsUntouched());
    EXPECT_EQ(card.QueuedForLibrary(), 0);
    AnswerWith({{0xA0, kCounts}});
    EXPECT_EQ(RS485_Get_Encoder(counts), SARNEL_RS485_OK);
    EXPECT_EQ(counts[0], 1000);
}

TEST_F(Receiver_On_Line, SecondOfTwoFramesBackToBackIsPurged) {
    Bytes both = Reply(0xA0, kCounts);
    const Bytes inputs = Reply(0xC3, {0x01, 0x02});
    both.insert(both.end(), inputs.begin(), inputs.end());
    AnswerAlways({{0ms, both}});
    EXPECT_EQ(RS485_Get_Encoder(counts), SARNEL_RS485_OK);
    EXPECT_EQ(counts[0], 1000);
    EXPECT_EQ(Slots().received.load() & (1u << 13), 0u);
    EXPECT_EQ(card.QueuedForLibrary(), 0);
}

// Bytes short of a frame that get no follower for four character times (12 bits each, at the
// line's rate) are a broken frame; never sooner than 20 ms, which a USB adapter's latency timer
// may hold back the rest of a frame.
TEST(Receiver_Silence, LastsFourCharacterTimesAtTheLineRateAndAtLeastTwentyMilliseconds) {
    using std::chrono::microseconds;
    // Four characters of 12 bits are 48 bit times: 48 / 1200 s is 40 ms and 48 / 300 s is 160 ms.
    // At 2400 baud the result is exactly the 20 ms floor; at 9600 it would be 5 ms and is raised
    // to it.
    const std::pair<std::uint32_t, microseconds> cases[] = {
        {115200, 20000us}, {9600, 20000us}, {2400, 20000us}, {1200, 40000us},
        {300, 160000us},   {50, 960000us},  {0, 20000us}, // rate unknown: the floor
    };
    for (const auto& [baud, silence] : cases) {
        EXPECT_EQ(sarnel::Rx_Silence(baud).count(), silence.count()) << baud << " baud";
    }
}

// The library's receiver thread: the one RS485_ComOpen starts.
int OpenReceiver(FakeCard& card, std::uint32_t baud) {
    // The receiver is found by comparison: the first thread id that was not there before the open.
    // This holds as long as opening starts just that one thread.
    const auto before = ThreadIds();
    // Reading the eight bytes of the opening sequence also takes them off the line, so that the
    // card's later reads begin with a request. Callers must check for -1, returned on any failure.
    if (RS485_ComOpen(card.Path().c_str(), baud, 8, 0) != 1 || card.Read(8).size() != 8) {
        return -1;
    }
    for (const int tid : ThreadIds()) {
        if (before.count(tid) == 0) {
            return tid;
        }
    }
    return -1;
}

TEST(Receiver_Silence, HalfAFrameIsDroppedAndTheReceiverSleepsUntilTheNextReply) {
    FakeCard card;
    const int receiver = OpenReceiver(card, 115200);
    ASSERT_GT(receiver, 0);
    const Bytes reply = Reply(0xA0, kCounts);
    const long before = ContextSwitches(receiver);
    card.Write(Bytes(reply.begin(), reply.begin() + 8));
    std::this_thread::sleep_for(500ms);
    // Waking every millisecond for the rest of the frame would be about 500 wake-ups.
    EXPECT_LT(ContextSwitches(receiver) - before, 100)
        << "the receiver kept waking for the rest of the frame";
    // Had the eight bytes stayed, the next pass would join them to the first half of the new reply
    // and lose it, so the exchange below would fail.
    EXPECT_EQ(card.QueuedForLibrary(), 0) << "the broken frame is still queued";

    card.Serve([&reply](const Bytes&) { return std::vector<Step>{{0ms, reply}}; });
    std::int32_t counts[3] = {};
    EXPECT_EQ(RS485_Get_Encoder(counts), SARNEL_RS485_OK);
    EXPECT_EQ(counts[0], 1000);
    EXPECT_EQ(counts[1], -1);
    EXPECT_EQ(counts[2], 0);
    card.Stop();
    EXPECT_EQ(RS485_ComClose(), 1);
}

// A pause of 60 ms inside a frame breaks it at 115200 baud; at 300 baud four characters take
// 160 ms, so the frame is still whole.
TEST(Receiver_Silence, PauseInsideAFrameCountsAgainstTheLineRate) {
    // The same 60 ms gap on both lines: it is over the 20 ms limit at 115200 baud and under the
    // 160 ms limit at 300, so only the rate decides the result.
    const struct {
        std::uint32_t baud;
        int result;
    } cases[] = {{115200, -1}, {300, 1}};
    const Bytes reply = Reply(0xA0, kCounts);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + " baud");
        FakeCard card;
        ASSERT_GT(OpenReceiver(card, c.baud), 0);
        card.Serve([&reply](const Bytes&) {
            return std::vector<Step>{{0ms, Bytes(reply.begin(), reply.begin() + 10)},
                                     {60ms, Bytes(reply.begin() + 10, reply.end())}};
        });
        std::int32_t counts[3] = {5, 5, 5};
        EXPECT_EQ(RS485_Get_Encoder(counts), c.result);
        EXPECT_EQ(counts[0], c.result == 1 ? 1000 : 5);
        // On the fast line the last six bytes arrive as a broken frame of their own and go only
        // after another silence, so the queue is polled rather than checked once.
        EXPECT_TRUE(WaitUntil([&] { return card.QueuedForLibrary() == 0; }));
        card.Stop();
        EXPECT_EQ(RS485_ComClose(), 1);
    }
}

} // namespace
} // namespace rs485_test
