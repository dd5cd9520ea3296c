// Every RS485 command's request frame on the line and the decoding of its reply.
#include <cstring>

#include "line_fixture.h"

namespace rs485_test {
namespace {

// Checks both directions of the serial protocol from one table. Each row pairs a call with the
// frame it must put on the line and the payload the fake card returns. The parameterised test
// installs the reply, runs the row's call, which checks its own decoded results, and then compares
// the recorded request. A separate test at the end pins the reply frame built by the helper that
// these rows rely on.
struct CommandCase {
    const char* name;
    const char* request; // the exact 8 bytes the call must put on the line
    Bytes payload;       // what the fake card answers in its reply
    std::function<void()> callAndCheck;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommandCase. Failures then show the row's name instead of a dump of raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

// The table is built on the first call and lives to the end of the program, so the returned
// reference stays valid and does not depend on the order in which globals are set up.
const std::vector<CommandCase>& Cases() {
    // A request is AA, the code, five argument bytes and a check byte, the XOR of the six bytes
    // after AA. For axis 1 to 1000: A1 ^ 01 ^ E8 ^ 03 = 4B. Byte order differs by command: the
    // count 1000 goes low byte first as E8 03, the trigger time 500 high byte first as 01 F4.
    // Values too wide are cut, so 0x10A for the output port is sent as 0A.
    static const std::vector<CommandCase> cases = {
        {"Init_Card", "AA F0 00 00 00 00 00 F0", {}, [] { EXPECT_EQ(RS485_Init_Card(), 1); }},
        {"Set_Baud", "AA F1 03 00 00 00 00 F2", {}, [] { EXPECT_EQ(RS485_Set_Baud(3), 1); }},
        {"Get_Encoder", "AA A0 00 00 00 00 00 A0", BytesFromHex("E8 03 00 00 FF FF FF FF 00 00 00 00"),
         [] {
             // Starts at 7 so that the expected 0 in the last count proves it was written.
             int32_t counts[3] = {7, 7, 7};
             EXPECT_EQ(RS485_Get_Encoder(counts), SARNEL_RS485_OK);
             EXPECT_EQ(counts[0], 1000);
             EXPECT_EQ(counts[1], -1);
             EXPECT_EQ(counts[2], 0);
         }},
        {"Set_Encoder axis 1 to 1000",
         "AA A1 01 E8 03 00 00 4B",
         {},
         [] { EXPECT_EQ(RS485_Set_Encoder(1, 1000), 1); }},
        {"Set_Encoder axis 2 to -1",
         "AA A1 02 FF FF FF FF A3",
         {},
         [] { EXPECT_EQ(RS485_Set_Encoder(2, -1), 1); }},
        {"Set_Encoder passes axis 7 unchanged",
         "AA A1 07 00 00 00 00 A6",
         {},
         [] { EXPECT_EQ(RS485_Set_Encoder(7, 0), 1); }},
        {"Search_Axis_Ref", "AA A2 01 00 00 00 00 A3", {}, [] { EXPECT_EQ(RS485_Search_Axis_Ref(1), 1); }},
        {"Set_EZ_Logic", "AA A3 02 01 00 00 00 A0", {}, [] { EXPECT_EQ(RS485_Set_EZ_Logic(2, 1, 0), 1); }},
        {"Read_Latch_Status", "AA B0 00 00 00 00 00 B0", BytesFromHex("07 00 01 80"),
         [] {
             uint32_t status = 0;
             EXPECT_EQ(RS485_Read_Latch_Status(&status), SARNEL_RS485_OK);
             // The payload 07 00 01 80 is read low byte first, so its last byte becomes the top
             // one.
             EXPECT_EQ(status, 0x80010007u);
         }},
        {"Reset_Latch_Flag", "AA B1 00 00 00 00 00 B1", {}, [] { EXPECT_EQ(RS485_Reset_Latch_Flag(), 1); }},
        {"Get_Latch_Value", "AA B2 00 00 00 00 00 B2", BytesFromHex("01 00 00 00 00 00 00 80 FF FF FF 7F"),
         [] {
             int32_t values[3] = {};
             EXPECT_EQ(RS485_Get_Latch_Value(values), SARNEL_RS485_OK);
             EXPECT_EQ(values[0], 1);
             // The sign sits in the last byte received: 00 00 00 80 is the smallest value and FF
             // FF FF 7F the largest.
             EXPECT_EQ(values[1], INT32_MIN);
             EXPECT_EQ(values[2], INT32_MAX);
         }},
        {"Set_Triger_Logic", "AA B3 01 00 00 00 00 B2", {}, [] { EXPECT_EQ(RS485_Set_Triger_Logic(1), 1); }},
        {"Set_Triger_Time high byte first",
         "AA B4 01 F4 00 00 00 41",
         {},
         [] { EXPECT_EQ(RS485_Set_Triger_Time(500), 1); }},
        {"Set_Triger_Time sends the low 16 bits",
         "AA B4 01 F4 00 00 00 41",
         {},
         [] { EXPECT_EQ(RS485_Set_Triger_Time(65536 + 500), 1); }},
        {"Set_Led", "AA B5 02 00 00 00 00 B7", {}, [] { EXPECT_EQ(RS485_Set_Led(2), 1); }},
        {"Set_Triger_Mode", "AA B6 01 00 00 00 00 B7", {}, [] { EXPECT_EQ(RS485_Set_Triger_Mode(1), 1); }},
        {"Get_Latch_Value_Ext", "AA B7 00 00 00 00 00 B7",
         BytesFromHex("FE FF FF FF 02 00 00 00 00 01 00 00"),
         [] {
             int32_t values[3] = {};
             EXPECT_EQ(RS485_Get_Latch_Value_Ext(values), SARNEL_RS485_OK);
             EXPECT_EQ(values[0], -2);
             EXPECT_EQ(values[1], 2);
             EXPECT_EQ(values[2], 256);
         }},
        {"Write_OutBit", "AA C0 03 01 00 00 00 C2", {}, [] { EXPECT_EQ(RS485_Write_OutBit(3, 1), 1); }},
        {"Write_OutPort", "AA C1 0A 00 00 00 00 CB", {}, [] { EXPECT_EQ(RS485_Write_OutPort(0x10A), 1); }},
        {"Read_OutPort", "AA C2 00 00 00 00 00 C2", BytesFromHex("0A"),
         [] {
             uint8_t bits = 0;
             EXPECT_EQ(RS485_Read_OutPort(&bits), SARNEL_RS485_OK);
             EXPECT_EQ(bits, 0x0A);
         }},
        {"Read_InPort low byte first", "AA C3 00 00 00 00 00 C3", BytesFromHex("01 02"),
         [] {
             uint16_t bits = 0;
             EXPECT_EQ(RS485_Read_InPort(&bits), SARNEL_RS485_OK);
             // 01 02 gives 0x0201, which is 513; the opposite order would give 258.
             EXPECT_EQ(bits, 513);
         }},
        {"Set_Light",
         "AA D0 0A 14 1E 28 32 CA",
         {},
         [] {
             const uint8_t levels[5] = {10, 20, 30, 40, 50};
             EXPECT_EQ(RS485_Set_Light(levels), SARNEL_RS485_OK);
         }},
        {"Set_Light with CR, XON, XOFF, LF bytes",
         "AA D0 0D 11 13 0A 03 D6",
         {},
         [] {
             const uint8_t levels[5] = {0x0D, 0x11, 0x13, 0x0A, 0x03};
             EXPECT_EQ(RS485_Set_Light(levels), SARNEL_RS485_OK);
         }},
        {"Read_Light", "AA D1 00 00 00 00 00 D1", BytesFromHex("0D 11 13 0A 00"),
         [] {
             // Nonzero at the start, because the last level in the payload is 0 and must be seen
             // to arrive.
             uint8_t levels[5] = {9, 9, 9, 9, 9};
             EXPECT_EQ(RS485_Read_Light(levels), SARNEL_RS485_OK);
             EXPECT_EQ(HexFromBytes(Bytes(levels, levels + 5)), "0D 11 13 0A 00");
         }},
        {"Read_Multi", "AA E0 00 00 00 00 00 E0", BytesFromHex("07 00 01 80 34 12 0A 0D 11 13 0A FF"),
         [] {
             uint32_t status = 0;
             uint16_t inputs = 0;
             uint8_t outputs = 0;
             uint8_t buffer[12];
             std::memset(buffer, 0xCC, sizeof buffer);
             // The 12 payload bytes split into four of status, two of inputs (34 12 is 0x1234),
             // one of outputs and five of levels.
             EXPECT_EQ(RS485_Read_Multi(&status, &inputs, &outputs, buffer), SARNEL_RS485_OK);
             EXPECT_EQ(status, 0x80010007u);
             EXPECT_EQ(inputs, 0x1234);
             EXPECT_EQ(outputs, 0x0A);
             // The levels land at offsets 7 to 11, as in the payload; bytes 0 to 6 stay.
             EXPECT_EQ(HexFromBytes(Bytes(buffer, buffer + 12)), "CC CC CC CC CC CC CC 0D 11 13 0A FF");
         }},
    };
    return cases;
}

// NOLINTNEXTLINE(readability-identifier-naming): the fixture name is the suite name ctest lists
class Command_Frames : public Line, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Command_Frames, SendsItsExactFrameAndDecodesTheReply) {
    const CommandCase& c = GetParam();
    const Bytes payload = c.payload;
    // Must be in place before the call, which waits for its answer. The handler keeps its own copy
    // of the payload and echoes the command code from request[1] in the reply.
    card.Serve([payload](const Bytes& request) {
        return std::vector<Step>{{0ms, Reply(request[1], payload)}};
    });
    c.callAndCheck();
    const auto requests = card.Requests();
    // Exactly one frame: this rules out a repeated request and guards the index below.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(HexFromBytes(requests[0]), c.request);
}

// GoogleTest accepts only letters, digits and underscores here, and names must be unique.
// "Set_Encoder axis 2 to -1" becomes Set_Encoder_axis_2_to__1, so two rows must not differ in
// punctuation alone.
std::string CaseName(const ::testing::TestParamInfo<CommandCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        // The cast matters because isalnum is undefined for negative char values.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(AllCommands, Command_Frames, ::testing::ValuesIn(Cases()), CaseName);

TEST(Reply_Frame, WorkedExampleOfTheEncoderReply) {
    // The check byte covers the code and payload but not AA: A0 ^ E8 ^ 03 = 4B, as the four FF
    // bytes cancel out. EE closes the frame.
    EXPECT_EQ(HexFromBytes(Reply(0xA0, BytesFromHex("E8 03 00 00 FF FF FF FF 00 00 00 00"))),
              "AA A0 E8 03 00 00 FF FF FF FF 00 00 00 00 4B EE");
}

} // namespace
} // namespace rs485_test
