// The exact request bytes and lengths of every Net_ command, and the argument checks that send nothing.
#include <gtest/gtest.h>

#include <functional>

#include "sarnel.h"
#include "tests/support/udp_fake_card.h"

using namespace sarnel_test;

namespace {

// Runs library calls against a fake card on the loopback network and judges them by the datagrams
// that reach it. Each test starts its own card and calls Net_Init first, so the init request is
// datagram one and later checks count from there. The large test walks a table of calls one at a
// time. The refusal test counts datagrams at the end, and the last test shows which address later
// requests go to.
struct RequestCase {
    const char* call;
    std::function<int()> run;
    std::string bytes;  // hex of the leading bytes; the rest are zeros
    std::size_t length; // bytes on the wire
};

// Request-reply commands get an answer with their code so that they succeed.
void AnswerEveryRead(FakeCard& card) {
    // F0 is in the list because Net_Init also needs its answer. A reply of the code alone is
    // enough here: the commands succeed on it, and this file's table test does not look at the
    // decoded values.
    for (const std::uint8_t code : {0x01, 0x03, 0x07, 0x0F, 0x12, 0x13, 0x1F, 0xF0}) {
        card.Answer(code, {code});
    }
}

// Five different values, so a swapped, repeated or dropped level changes the expected bytes.
const std::uint8_t kLevels[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
const std::uint8_t kIp[4] = {0x0A, 0x00, 0x00, 0x07};
const std::uint8_t kMask[4] = {0xFF, 0xFF, 0xFF, 0x00};
// Differs from kIp only in the last byte, so the expected Net_Change_IP request also shows that
// address and gateway are not exchanged.
const std::uint8_t kGateway[4] = {0x0A, 0x00, 0x00, 0x01};

} // namespace

// Calls run strictly one after another, and each must add exactly one datagram before the next
// starts, which is how a datagram is matched to its call.
TEST(NetRequests, EveryCommandSendsItsExactBytes) {
    FakeCard card("127.0.0.10");
    AnswerEveryRead(card);
    ASSERT_EQ(Net_Init("127.0.0.10"), 1);

    // The table's lambdas hold references to these buffers, so they must live until the loop below
    // has finished. They stay uninitialised because only the requests are checked.
    int32_t counts[3];
    int32_t latch[6];
    uint32_t status;
    uint8_t levels[5];
    uint8_t outputs;
    uint16_t inputs;
    uint8_t arm, fpga;
    // Counts travel low byte first: 0x12345678 becomes 78 56 34 12 after the code, the axis and
    // two zero bytes. The trigger time is held between 0 and 1000 before it is sent: 10000 becomes
    // 1000, which is 0x03E8 and goes out as E8 03, while -20 becomes 0. Trigger time and trigger
    // mode are the short datagrams, 3 and 2 bytes; the other rows expect 32.
    const RequestCase cases[] = {
        {"Net_ResetCard", [] { return Net_ResetCard(); }, "FF", 32},
        {"Net_Get_Encoder", [&] { return Net_Get_Encoder(counts); }, "01", 32},
        {"Net_Set_Encoder(2, -1)", [] { return Net_Set_Encoder(2, -1); }, "02 02 00 00 FF FF FF FF", 32},
        {"Net_Set_Encoder(0, 0x12345678)", [] { return Net_Set_Encoder(0, 0x12345678); },
         "02 00 00 00 78 56 34 12", 32},
        {"Net_Get_Latch_Value", [&] { return Net_Get_Latch_Value(latch); }, "03", 32},
        {"Net_Read_Latch_Status", [&] { return Net_Read_Latch_Status(&status); }, "07", 32},
        {"Net_Reset_Latch_Flag", [] { return Net_Reset_Latch_Flag(); }, "08", 32},
        {"Net_Search_All_Ref", [] { return Net_Search_All_Ref(); }, "0B 03", 32},
        {"Net_Search_Axis_Ref(1)", [] { return Net_Search_Axis_Ref(1); }, "0B 01", 32},
        {"Net_Cancle_Search_Ref", [] { return Net_Cancle_Search_Ref(); }, "0B 04", 32},
        {"Net_Cancel_All_Ref", [] { return Net_Cancel_All_Ref(); }, "17 03", 32},
        {"Net_Cancel_Axis_Ref(2)", [] { return Net_Cancel_Axis_Ref(2); }, "17 02", 32},
        {"Net_Set_Triger_Logic(1)", [] { return Net_Set_Triger_Logic(1); }, "05 01", 32},
        {"Net_Set_EZ_Logic(2, 1)", [] { return Net_Set_EZ_Logic(2, 1); }, "06 02 01", 32},
        {"Net_Set_Triger_Time(10000)", [] { return Net_Set_Triger_Time(10000); }, "0C E8 03", 3},
        {"Net_Set_Triger_Time(-20)", [] { return Net_Set_Triger_Time(-20); }, "0C 00 00", 3},
        {"Net_Set_Triger_Time(1000)", [] { return Net_Set_Triger_Time(1000); }, "0C E8 03", 3},
        {"Net_Set_Triger_Time(1001)", [] { return Net_Set_Triger_Time(1001); }, "0C E8 03", 3},
        {"Net_Set_Triger_Time(0)", [] { return Net_Set_Triger_Time(0); }, "0C 00 00", 3},
        {"Net_Set_Triger_Time(999)", [] { return Net_Set_Triger_Time(999); }, "0C E7 03", 3},
        // Only the low 16 bits of a wider value count, read as signed.
        {"Net_Set_Triger_Time(0x7FFF01F4)",
         [] { return Net_Set_Triger_Time(static_cast<int16_t>(INT32_C(0x7FFF01F4))); }, "0C F4 01", 3},
        {"Net_Set_Triger_Time(0x8000)", [] { return Net_Set_Triger_Time(static_cast<int16_t>(0x8000)); },
         "0C 00 00", 3},
        {"Net_Set_Triger_Time(0xFFFF)", [] { return Net_Set_Triger_Time(static_cast<int16_t>(0xFFFF)); },
         "0C 00 00", 3},
        {"Net_Set_Light", [] { return Net_Set_Light(kLevels); }, "0D 11 22 33 44 55", 32},
        {"Net_Set_Led(1)", [] { return Net_Set_Led(1); }, "0E 01", 32},
        {"Net_Read_Light", [&] { return Net_Read_Light(levels); }, "0F", 32},
        {"Net_Write_OutBit(3, 1)", [] { return Net_Write_OutBit(3, 1); }, "10 03 01", 32},
        {"Net_Write_OutBit(9, 0)", [] { return Net_Write_OutBit(9, 0); }, "10 09 00", 32},
        {"Net_Write_OutPort(0xA5)", [] { return Net_Write_OutPort(0xA5); }, "11 A5", 32},
        {"Net_Read_OutPort", [&] { return Net_Read_OutPort(&outputs); }, "12", 32},
        {"Net_Read_InPort", [&] { return Net_Read_InPort(&inputs); }, "13", 32},
        {"Net_Firmware_Ver", [&] { return Net_Firmware_Ver(&arm, &fpga); }, "1F", 32},
        {"Net_Change_IP", [] { return Net_Change_IP(kIp, kMask, kGateway); },
         "20 0A 00 00 07 FF FF FF 00 0A 00 00 01", 32},
        {"Net_Set_Triger_Mode(5)", [] { return Net_Set_Triger_Mode(5); }, "21 05", 2},
    };
    // Starting from the real count keeps the init request from being taken for the first case's
    // datagram.
    std::size_t seen = card.WaitFor(1).size(); // the init request
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(c.run(), 1);
        // WaitFor gives the whole list since the card started, so the newest request is at the
        // back.
        const auto arrived = card.WaitFor(seen + 1);
        // Fatal on purpose: with a datagram missing or extra, back() would belong to another call
        // and the following cases would be compared out of step.
        ASSERT_EQ(arrived.size(), seen + 1);
        // BytesFromHex pads with zeros up to the length, so the tail is checked as well: "05 01"
        // with 32 stands for those two bytes and 30 zeros. Comparing as hex text makes a mismatch
        // readable.
        EXPECT_EQ(HexFromBytes(arrived.back().bytes), HexFromBytes(BytesFromHex(c.bytes, c.length)));
        EXPECT_EQ(arrived.back().bytes.size(), c.length);
        seen = arrived.size();
    }
}

TEST(NetRequests, InitSendsTheInitRequest) {
    FakeCard card("127.0.0.11");
    card.Answer(0xF0, {0xF0});
    EXPECT_EQ(Net_Init("127.0.0.11"), 1);
    const auto arrived = card.WaitFor(1);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(HexFromBytes(arrived[0].bytes), HexFromBytes(BytesFromHex("F0", 32)));
}

// A result of 0 alone proves little, since a command that gets no valid reply also returns 0. The
// datagram count at the end is what shows that nothing was sent.
TEST(NetRequests, RefusedArgumentsSendNothing) {
    FakeCard card("127.0.0.12");
    card.Answer(0xF0, {0xF0});
    ASSERT_EQ(Net_Init("127.0.0.12"), 1);
    // Makes sure the init request has arrived, so that it takes index 0 in the final list.
    ASSERT_EQ(card.WaitFor(1).size(), 1u);

    const struct {
        const char* call;
        std::function<int()> run;
    } refused[] = {
        {"Net_Set_Encoder(3, 7)", [] { return Net_Set_Encoder(3, 7); }},
        {"Net_Set_Encoder(-1, 7)", [] { return Net_Set_Encoder(-1, 7); }},
        {"Net_Set_Encoder(-128, 7)", [] { return Net_Set_Encoder(-128, 7); }},
        {"Net_Set_Encoder(127, 7)", [] { return Net_Set_Encoder(127, 7); }},
        {"Net_Search_Axis_Ref(3)", [] { return Net_Search_Axis_Ref(3); }},
        {"Net_Search_Axis_Ref(-1)", [] { return Net_Search_Axis_Ref(-1); }},
        {"Net_Cancel_Axis_Ref(3)", [] { return Net_Cancel_Axis_Ref(3); }},
        {"Net_Cancel_Axis_Ref(-1)", [] { return Net_Cancel_Axis_Ref(-1); }},
        {"Net_Set_EZ_Logic(3, 1)", [] { return Net_Set_EZ_Logic(3, 1); }},
        {"Net_Set_EZ_Logic(-1, 1)", [] { return Net_Set_EZ_Logic(-1, 1); }},
        // Null buffers are refused before anything is sent.
        {"Net_Get_Encoder(NULL)", [] { return Net_Get_Encoder(nullptr); }},
        {"Net_Get_Latch_Value(NULL)", [] { return Net_Get_Latch_Value(nullptr); }},
        {"Net_Read_Latch_Status(NULL)", [] { return Net_Read_Latch_Status(nullptr); }},
        {"Net_Set_Light(NULL)", [] { return Net_Set_Light(nullptr); }},
        {"Net_Read_Light(NULL)", [] { return Net_Read_Light(nullptr); }},
        {"Net_Read_OutPort(NULL)", [] { return Net_Read_OutPort(nullptr); }},
        {"Net_Read_InPort(NULL)", [] { return Net_Read_InPort(nullptr); }},
        {"Net_Firmware_Ver(NULL, fpga)",
         [] {
             // Needs no value, because the call is to be refused for its null first argument.
             uint8_t fpga;
             return Net_Firmware_Ver(nullptr, &fpga);
         }},
        {"Net_Change_IP(ip, NULL, gateway)", [] { return Net_Change_IP(kIp, nullptr, kGateway); }},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.call);
        EXPECT_EQ(r.run(), 0);
    }
    // A last request marks the end: it must be the only datagram after the init request.
    ASSERT_EQ(Net_ResetCard(), 1);
    const auto arrived = card.WaitFor(2);
    ASSERT_EQ(arrived.size(), 2u);
    // Works together with the count: had a refused Net_Set_Encoder sent its request, that datagram
    // would stand at index 1 and begin with 02 instead of FF.
    EXPECT_EQ(arrived[1].bytes.at(0), 0xFF);
}

// The card is told to take a new address, yet the library must go on sending to the one given to
// Net_Init; otherwise the read below would get no answer from this fake card.
TEST(NetRequests, ChangeIpKeepsTheCardAddress) {
    FakeCard card("127.0.0.13");
    card.Answer(0xF0, {0xF0});
    // Only the low input byte is sent. The absent high byte reads as 0, so the inputs decode to 1.
    card.Answer(0x13, {0x13, 0x01});
    ASSERT_EQ(Net_Init("127.0.0.13"), 1);
    const uint8_t ip[4] = {127, 0, 0, 14};
    ASSERT_EQ(Net_Change_IP(ip, kMask, kGateway), 1);
    uint16_t inputs = 0;
    EXPECT_EQ(Net_Read_InPort(&inputs), 1);
    EXPECT_EQ(inputs, 1);
    EXPECT_EQ(Net_ResetCard(), 1);
    // Four datagrams in order: init, address change, input read, reset. The reset at index 3 shows
    // that a command without a reply also still goes to the old address.
    const auto arrived = card.WaitFor(4);
    ASSERT_EQ(arrived.size(), 4u);
    EXPECT_EQ(arrived[3].bytes.at(0), 0xFF);
}
