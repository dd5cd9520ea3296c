// The legacy Tolvik_ calls: their datagrams, getters, status word and where they pause.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "sarnel.h"
#include "tests/support/udp_fake_card.h"

using namespace sarnel_test;
using namespace std::chrono_literals;

namespace {

// Each test starts here with its own fake card address. The reply to 0xF0 is scripted before
// Net_Init, which needs the card to answer. Waiting for exactly one datagram settles the log, so
// index 0 is always the opening request and a test's own traffic starts at index 1.
void Open(FakeCard& card, const char* address) {
    card.Answer(0xF0, {0xF0});
    ASSERT_EQ(Net_Init(address), 1);
    ASSERT_EQ(card.WaitFor(1).size(), 1u);
}

} // namespace

TEST(Tolvik, CallsSendTheirDatagrams) {
    // The calls run in this order on one open card. In the first row -5 travels as a 32-bit value,
    // lowest byte first, so bytes 4 to 7 are FB FF FF FF. Axis 3 is out of range and must send
    // nothing.
    const struct {
        const char* call;
        std::function<int()> run; // result, or 0 for calls that return nothing
        int result;
        // An empty list is a check too: a datagram sent by such a call would shift the later ones
        // and break the comparison.
        std::vector<std::string> sent; // leading bytes of each 32-byte datagram, in order
    } cases[] = {
        {"Tolvik_Set_Encoder(1, -5)",
         [] { return Tolvik_Set_Encoder(1, -5), 0; },
         0,
         {"02 01 00 00 FB FF FF FF"}},
        {"Tolvik_Set_Encoder(3, 9)", [] { return Tolvik_Set_Encoder(3, 9), 0; }, 0, {}},
        {"Tolvik_Set_Triger_Logic(1)", [] { return Tolvik_Set_Triger_Logic(1), 0; }, 0, {"05 01"}},
        {"Tolvik_Set_EZ_Logic(2, 7, 1)",
         [] { return Tolvik_Set_EZ_Logic(2, 7, 1), 0; },
         0,
         {"06 02 01", "15 02 07"}},
        // The first datagram is refused for axis 5; the second goes out unchecked.
        {"Tolvik_Set_EZ_Logic(5, 7, 1)", [] { return Tolvik_Set_EZ_Logic(5, 7, 1), 0; }, 0, {"15 05 07"}},
        {"Tolvik_Reset_Latch_Flag(123)", [] { return Tolvik_Reset_Latch_Flag(123), 0; }, 0, {"08"}},
        {"Tolvik_Led_Logic(9, 256)", [] { return Tolvik_Led_Logic(9, 256); }, 1, {"0E 01"}},
        {"Tolvik_Led_Logic(9, 0)", [] { return Tolvik_Led_Logic(9, 0); }, 1, {"0E 00"}},
        {"Tolvik_Write_OutBit(4, 256)", [] { return Tolvik_Write_OutBit(4, 256); }, 1, {"10 04 01"}},
        // Only the low 16 bits of the level count: 65536 is off.
        {"Tolvik_Write_OutBit(4, 65536)",
         [] { return Tolvik_Write_OutBit(4, static_cast<uint16_t>(65536)); },
         1,
         {"10 04 00"}},
        {"Tolvik_Write_OutPort(0, 0x3C)", [] { return Tolvik_Write_OutPort(0, 0x3C), 0; }, 0, {"11 3C"}},
        {"Tolvik_Triger_Chunnel(1, 2)", [] { return Tolvik_Triger_Chunnel(1, 2), 0; }, 0, {}},
        {"Tolvik_Reset_Cls_Flag(5)", [] { return Tolvik_Reset_Cls_Flag(5), 0; }, 0, {"16"}},
        {"Tolvik_Count_Config(1, 2)", [] { return Tolvik_Count_Config(1, 2), 0; }, 0, {"14 01 02"}},
        {"Tolvik_Get_Encoder(4)", [] { return Tolvik_Get_Encoder(4); }, 0, {}},
        {"Tolvik_Get_Encoder(65535)", [] { return Tolvik_Get_Encoder(65535); }, 0, {}},
        {"Tolvik_Get_LatchValue(4)", [] { return Tolvik_Get_LatchValue(4); }, 0, {}},
    };
    FakeCard card("127.0.0.40");
    Open(card, "127.0.0.40");
    // The call name is kept beside each datagram because the comparison runs after all calls are
    // done, outside their SCOPED_TRACE.
    std::vector<std::pair<std::string, std::string>> expected; // call, datagram
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(c.run(), c.result);
        for (const auto& s : c.sent) {
            expected.emplace_back(c.call, HexFromBytes(BytesFromHex(s, 32)));
        }
    }
    // Its FF datagram goes out last, so once it has arrived in its expected place, nothing extra
    // was sent before it.
    ASSERT_EQ(Net_ResetCard(), 1); // marks the end
    expected.emplace_back("end marker", HexFromBytes(BytesFromHex("FF", 32)));
    // One more than expected, for the opening request that Open left in the log.
    const auto arrived = card.WaitFor(expected.size() + 1);
    ASSERT_EQ(arrived.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(HexFromBytes(arrived[i + 1].bytes), expected[i].second)
            << "datagram of " << expected[i].first;
    }
}

TEST(Tolvik, GettersReturnTheirChannel) {
    FakeCard card("127.0.0.41");
    // After the code byte come 32-bit values, lowest byte first, so channel n starts at byte 1 +
    // 4n: 0A, 14 and 1E give 10, 20 and 30.
    card.Answer(0x01, BytesFromHex("01 0A 00 00 00 14 00 00 00 1E 00 00 00"));
    card.Answer(0x03,
                BytesFromHex("03 01 00 00 00 02 00 00 00 03 00 00 00 FC FF FF FF 05 00 00 00 06 00 00 00"));
    card.Answer(0x12, BytesFromHex("12 81"));
    // The low byte comes first: 05 80 reads as 0x8005.
    card.Answer(0x13, BytesFromHex("13 05 80"));
    Open(card, "127.0.0.41");

    EXPECT_EQ(Tolvik_Get_Encoder(0), 10);
    EXPECT_EQ(Tolvik_Get_Encoder(1), 20);
    EXPECT_EQ(Tolvik_Get_Encoder(2), 30);
    EXPECT_EQ(Tolvik_Get_Encoder(static_cast<uint16_t>(0x10001)), 20); // the low 16 bits are 1
    // Counted just before the call, so that exactly one further datagram can be put down to it.
    const auto before = card.All().size();
    // Channel 3 differs from channel 4 in the test above, which gives 0 without sending a request.
    EXPECT_EQ(Tolvik_Get_Encoder(3), 0); // no fourth axis, but the request is sent
    const auto arrived = card.WaitFor(before + 1);
    ASSERT_EQ(arrived.size(), before + 1);
    EXPECT_EQ(arrived.back().bytes.at(0), 0x01);

    EXPECT_EQ(Tolvik_Get_LatchValue(0), 1);
    EXPECT_EQ(Tolvik_Get_LatchValue(2), 3);
    // Channel 3 starts at byte 13 of the reply, where FC FF FF FF is -4.
    EXPECT_EQ(Tolvik_Get_LatchValue(3), -4); // the first further value
    EXPECT_EQ(Tolvik_Read_OutPort(0), 0x81);
    EXPECT_EQ(Tolvik_Read_InPort(0), 0x8005);

    // Nobody answers any more: every getter gives 0.
    card.OnRequest([](FakeCard&, const Received&) {});
    // This channel gave 20 earlier, so 0 also shows that a failed read does not fall back on the
    // last good value.
    EXPECT_EQ(Tolvik_Get_Encoder(1), 0);
    EXPECT_EQ(Tolvik_Get_LatchValue(1), 0);
    EXPECT_EQ(Tolvik_Read_OutPort(0), 0);
    EXPECT_EQ(Tolvik_Read_InPort(0), 0);
    EXPECT_EQ(Tolvik_Read_Latch_Status(0), 0);
}

TEST(Tolvik, StatusWordInTheOlderLayout) {
    // Reply bytes 1 to 4 form a word, lowest byte first. Bits 0 to 3 move up to 8 to 11, bit 4
    // sets bits 0 to 2, bits 16 to 18 move to 4 to 6, and bits 12 to 15 stay. In the first row
    // 0x2117 gives 0x0700 + 0x0007 + 0x2000 = 0x2707.
    const struct {
        std::string reply;
        int legacy;
    } cases[] = {
        {"07 17 21 00 00", 0x2707}, // latch flags, probe active, search on X, mark found on Y
        {"07 10 00 07 00", 0x77},   // probe and bits 16 to 18
        {"07 FF FF FF FF", 0xFF77},
        {"07 08 80 00 00", 0x8800}, // bit 3 and bit 15 pass through
        {"07 00 07 00 00", 0},      // searches under way are not shown
        {"07", 0},
    };
    FakeCard card("127.0.0.42");
    Open(card, "127.0.0.42");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        card.Answer(0x07, BytesFromHex(c.reply));
        EXPECT_EQ(Tolvik_Read_Latch_Status(0), c.legacy);
    }
    card.Answer(0x07, BytesFromHex("01 FF FF FF FF")); // wrong code: a failed read
    // Had the reply been accepted, its set bits would have given 0xFF77 as in the table.
    EXPECT_EQ(Tolvik_Read_Latch_Status(0), 0);
}

TEST(Tolvik, PausesBeforeOrAfterAsEachCallDoes) {
    // kBefore is measured from the start of the call to its first datagram's arrival, kAfter from
    // the last arrival to the call's return.
    enum Where { kBefore, kAfter };
    const struct {
        const char* call;
        std::function<void()> run;
        Where pause;
    } cases[] = {
        {"Tolvik_Set_Encoder", [] { Tolvik_Set_Encoder(0, 1); }, kAfter},
        {"Tolvik_Set_Triger_Logic", [] { Tolvik_Set_Triger_Logic(1); }, kAfter},
        {"Tolvik_Set_EZ_Logic", [] { Tolvik_Set_EZ_Logic(1, 2, 3); }, kAfter},
        {"Tolvik_Reset_Latch_Flag", [] { Tolvik_Reset_Latch_Flag(0); }, kAfter},
        {"Tolvik_Led_Logic", [] { Tolvik_Led_Logic(0, 1); }, kAfter},
        {"Tolvik_Write_OutPort", [] { Tolvik_Write_OutPort(0, 1); }, kAfter},
        {"Tolvik_Reset_Cls_Flag", [] { Tolvik_Reset_Cls_Flag(0); }, kAfter},
        {"Tolvik_Count_Config", [] { Tolvik_Count_Config(1, 2); }, kAfter},
        {"Tolvik_Write_OutBit", [] { Tolvik_Write_OutBit(1, 1); }, kBefore},
    };
    FakeCard card("127.0.0.43");
    Open(card, "127.0.0.43");
    const auto pause = 950us; // 1 ms, less a margin for the two clocks' reading
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The log keeps growing across the cases, so this is also the index of the call's first
        // datagram.
        const auto count = card.All().size();
        // The system clock, because these readings are subtracted from the card's arrival times.
        const auto start = std::chrono::system_clock::now();
        c.run();
        const auto end = std::chrono::system_clock::now();
        const auto arrived = card.WaitFor(count + 1);
        ASSERT_GT(arrived.size(), count);
        const auto sent = arrived.back().arrival; // the call's last datagram
        if (c.pause == kAfter) {
            EXPECT_GE(end - sent, pause);
        } else {
            // A late arrival only lengthens this span, so a busy machine cannot fail the check.
            EXPECT_GE(arrived[count].arrival - start, pause);
        }
    }
    // A refused preset sends nothing but still pauses.
    const auto start = std::chrono::steady_clock::now();
    // With no arrival to measure from, the whole call is timed on one steady clock, so the full 1
    // ms is required without a margin.
    Tolvik_Set_Encoder(7, 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1ms);
}

TEST(Tolvik, OtherExports) {
    EXPECT_EQ(fnBrevant(), 42);
    EXPECT_EQ(nBrevant, 0);
    CEthernet a;
    CEthernet b;
    // Assignment must return the left-hand object itself, not a copy, hence the comparison of
    // addresses.
    EXPECT_EQ(&(a = b), &a);
}
