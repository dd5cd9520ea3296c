// Results 1, 0, -1, -2, -3 of the RS485 commands, outputs left untouched on every result but 1,
// notices that wait for the next command, and a late reply that the next call discards.
#include <cstring>

#include "line_fixture.h"

namespace rs485_test {
namespace {

// Every output of every reading command, filled with a pattern before each call.
struct Outputs {
    std::int32_t counts[3];
    std::uint32_t status;
    std::uint16_t inputs;
    std::uint8_t port;
    std::uint8_t levels[5];
    std::uint8_t buffer[12];
};

// Each call is wrapped in a lambda without captures, so commands with different parameters fit one
// function pointer type and one table. The code is what the card must find in byte 1 of the
// request.
struct Reader {
    const char* name;
    std::uint8_t code;
    int (*call)(Outputs&);
};

const Reader kReaders[] = {
    {"Get_Encoder", 0xA0, [](Outputs& o) { return RS485_Get_Encoder(o.counts); }},
    {"Read_Latch_Status", 0xB0, [](Outputs& o) { return RS485_Read_Latch_Status(&o.status); }},
    {"Get_Latch_Value", 0xB2, [](Outputs& o) { return RS485_Get_Latch_Value(o.counts); }},
    {"Get_Latch_Value_Ext", 0xB7, [](Outputs& o) { return RS485_Get_Latch_Value_Ext(o.counts); }},
    {"Read_OutPort", 0xC2, [](Outputs& o) { return RS485_Read_OutPort(&o.port); }},
    {"Read_InPort", 0xC3, [](Outputs& o) { return RS485_Read_InPort(&o.inputs); }},
    {"Read_Light", 0xD1, [](Outputs& o) { return RS485_Read_Light(o.levels); }},
    {"Read_Multi", 0xE0,
     [](Outputs& o) { return RS485_Read_Multi(&o.status, &o.inputs, &o.port, o.buffer); }},
};

// How the fake card answers, and the result every reading command must give for it.
struct Failure {
    // The answer is built from the code of the request, so one entry serves every reader.
    const char* name;
    int result;
    std::vector<Step> (*answer)(std::uint8_t code);
};

// Flipping all bits of the check byte makes it wrong whatever it was, while the tail stays good.
// The payload 0x77 differs from the pattern 0xC5 in the outputs, so data copied before the check
// would show.
Bytes BadCheck(std::uint8_t code) {
    Bytes reply = Reply(code, Bytes(12, 0x77));
    reply[14] ^= 0xFF;
    return reply;
}

Bytes Notice(std::uint8_t code) {
    Bytes notice(16, 0x5A); // tail and check byte do not matter for a notice
    notice[0] = 0xAA;
    notice[1] = code;
    return notice;
}

const Failure kFailures[] = {
    {"silence", -1, [](std::uint8_t) { return std::vector<Step>{}; }},
    {"bad_check_byte", -2,
     [](std::uint8_t code) {
         return std::vector<Step>{{0ms, BadCheck(code)}};
     }},
    {"error_notice", -2,
     [](std::uint8_t) {
         return std::vector<Step>{{0ms, Notice(0xFF)}};
     }},
    {"refusal_ignored", -1,
     [](std::uint8_t) {
         // The notice raises the refusal flag, but the reading commands do not end on it: they
         // wait on for a reply and give -1, not -3.
         return std::vector<Step>{{0ms, Notice(0xFE)}};
     }},
    {"reply_of_another_command", -1,
     [](std::uint8_t code) {
         // A good frame for the wrong slot: 0xA0 gets an 0xB2 reply and all others an 0xA0 one. It
         // sets a bit the caller does not look at, so the result is that of silence.
         return std::vector<Step>{{0ms, Reply(code == 0xA0 ? 0xB2 : 0xA0, Bytes(12, 0x77))}};
     }},
};

// NOLINTNEXTLINE(readability-identifier-naming): the fixture name is the suite name ctest lists
class Failed_Reads : public Line, public ::testing::WithParamInterface<std::tuple<Reader, Failure>> {};

TEST_P(Failed_Reads, GiveTheirResultAndLeaveEveryOutputUntouched) {
    const auto& [reader, failure] = GetParam();
    card.Serve([answer = failure.answer](const Bytes& request) { return answer(request[1]); });
    Outputs outputs;
    std::memset(&outputs, 0xC5, sizeof outputs);
    Outputs before;
    // The whole struct is compared with this copy, so a command that wrote to another command's
    // output would be caught as well.
    std::memcpy(&before, &outputs, sizeof outputs);
    EXPECT_EQ(reader.call(outputs), failure.result);
    EXPECT_EQ(std::memcmp(&outputs, &before, sizeof outputs), 0);
    // Exactly one request: a failed command is not sent again by the library.
    ASSERT_EQ(card.Requests().size(), 1u);
    EXPECT_EQ(card.Requests()[0][1], reader.code);
}

void PrintTo(const Reader& r, std::ostream* os) {
    *os << r.name;
}
void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.name;
}

INSTANTIATE_TEST_SUITE_P(AllReaders, Failed_Reads,
                         ::testing::Combine(::testing::ValuesIn(kReaders), ::testing::ValuesIn(kFailures)),
                         [](const auto& info) {
                             // Gives names such as Get_Encoder_silence, 40 in all from 8 readers
                             // and 5 failures. Test names must be unique and may hold only
                             // letters, digits and underscores.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST(No_Port, EveryCommandReturnsZeroAtOnceAndWritesNothing) {
    Outputs outputs;
    std::memset(&outputs, 0xC5, sizeof outputs);
    Outputs before;
    std::memcpy(&before, &outputs, sizeof outputs);
    const uint8_t levels[5] = {1, 2, 3, 4, 5};
    // A command that waits for a reply in vain takes at least 100 ms, so 21 of them would need
    // over 2 s and break the limit of one second below.
    const auto start = std::chrono::steady_clock::now();
    for (const Reader& reader : kReaders) {
        EXPECT_EQ(reader.call(outputs), 0) << reader.name;
    }
    EXPECT_EQ(RS485_Init_Card(), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_Set_Baud(1), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_Set_Encoder(0, 1), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_Search_Axis_Ref(0), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_Set_EZ_Logic(0, 1, 1), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_Reset_Latch_Flag(), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_Set_Triger_Logic(1), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_Set_Triger_Time(10), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_Set_Triger_Mode(1), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_Set_Led(1), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_Write_OutBit(1, 1), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_Write_OutPort(1), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_Set_Light(levels), SARNEL_RS485_NOT_SENT);
    // 21 calls of a few milliseconds each: none waited for a reply.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(std::memcmp(&outputs, &before, sizeof outputs), 0);
}

using Results = Line;

TEST_F(Results, NoReplyTakesAHundredLooks) {
    AnswerAlways({});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RS485_Init_Card(), SARNEL_RS485_NO_REPLY);
    const auto took = std::chrono::steady_clock::now() - start;
    // A hundred looks at no less than 1 ms each. The upper limit is wide because a busy machine
    // stretches every short sleep.
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 2s);
}

TEST_F(Results, RefusalEndsOnlySetEncoderAndSearchAxisRef) {
    AnswerAlways({{0ms, Notice(0xFE)}});
    EXPECT_EQ(RS485_Set_Encoder(7, 0), SARNEL_RS485_REFUSED);
    EXPECT_EQ(RS485_Search_Axis_Ref(5), SARNEL_RS485_REFUSED);
    // Both commands consume the refusal they report. The two calls after this get a fresh notice
    // each, yet wait to the end because they do not look at that flag.
    EXPECT_EQ(Slots().refusal.load(), 0u);
    EXPECT_EQ(RS485_Set_EZ_Logic(5, 0, 0), SARNEL_RS485_NO_REPLY);
    EXPECT_EQ(RS485_Set_Led(9), SARNEL_RS485_NO_REPLY);
}

TEST_F(Results, NullBuffersAreRefusedBeforeAnythingIsSent) {
    // Unlike AnswerAlways({}), which leaves the card silent, this still answers requests: the
    // Read_Multi call below with all its buffers succeeds.
    AnswerWith({});
    uint32_t status = 0;
    uint16_t inputs = 0;
    uint8_t port = 0;
    uint8_t buffer[12] = {};
    EXPECT_EQ(RS485_Get_Encoder(nullptr), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_Read_Light(nullptr), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_Set_Light(nullptr), SARNEL_RS485_NOT_SENT);
    // One missing buffer out of four is enough to refuse the call.
    EXPECT_EQ(RS485_Read_Multi(&status, &inputs, nullptr, buffer), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_Read_Multi(&status, &inputs, &port, buffer), SARNEL_RS485_OK);
    // The single request is that of the valid call, which proves that the four refused ones put
    // nothing on the line.
    EXPECT_EQ(card.Requests().size(), 1u);
}

// Waits until the receiver has raised `flag` from a notice written while no call is looking.
void SendNotice(FakeCard& card, std::uint8_t code, const std::atomic<std::uint32_t>& flag) {
    card.Write(Notice(code));
    // Returning before the flag is up would let the next command race the receiver. A failed
    // assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(WaitUntil([&] { return flag.load() != 0; }));
}

TEST_F(Results, ErrorNoticeWaitsForTheNextCommandOfAnyKind) {
    AnswerAlways({});
    SendNotice(card, 0xFF, Slots().errorNotice);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RS485_Reset_Latch_Flag(), SARNEL_RS485_CHECK_ERROR);
    // Far below the 100 ms of an unanswered command: the waiting notice ended the call at its
    // first looks.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
    // The request goes out even though the call fails on the old notice. The card picks it up in
    // its own time, so the test waits for it.
    ASSERT_TRUE(WaitUntil([&] { return card.Requests().size() == 1; }));
    EXPECT_EQ(HexFromBytes(card.Requests()[0]), "AA B1 00 00 00 00 00 B1");
    EXPECT_EQ(Slots().errorNotice.load(), 0u);
    // The first call used up the notice, so the same command now meets plain silence.
    EXPECT_EQ(RS485_Reset_Latch_Flag(), SARNEL_RS485_NO_REPLY);
}

TEST_F(Results, RefusalWaitsForSetEncoderPastOtherCommands) {
    AnswerWith({{0xA0, {1, 0, 0, 0}}});
    SendNotice(card, 0xFE, Slots().refusal);
    std::int32_t counts[3] = {};
    // Reading the encoder neither fails on the waiting refusal nor clears it; it is still there
    // for RS485_Set_Encoder below.
    EXPECT_EQ(RS485_Get_Encoder(counts), SARNEL_RS485_OK);
    EXPECT_EQ(counts[0], 1);
    card.Stop();
    AnswerAlways({});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RS485_Set_Encoder(0, 0), SARNEL_RS485_REFUSED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
}

TEST_F(Results, LateReplyIsDiscardedAndTheNextCallGetsItsOwn) {
    // The first request is answered too late; later ones at once, each with its own number.
    std::atomic<int> answered{0};
    card.Serve([&](const Bytes& request) {
        // Request 0 is answered with 0x10 after 150 ms, longer than its call waits; requests 1 to
        // 3 get 0x11, 0x12 and 0x13 at once.
        const int n = answered++;
        const std::uint8_t number = static_cast<std::uint8_t>(0x10 + n);
        return std::vector<Step>{{n == 0 ? 150ms : 0ms, Reply(request[1], {number})}};
    });
    std::int32_t counts[3] = {-5, -5, -5};
    EXPECT_EQ(RS485_Get_Encoder(counts), SARNEL_RS485_NO_REPLY);
    EXPECT_EQ(counts[0], -5);
    // The late reply is filed while no call looks at the slot.
    ASSERT_TRUE(WaitUntil([&] { return (Slots().received.load() & 1u) != 0; }));
    // The first round meets the stale 0x10 with its bit set. Unless the bit is dropped before
    // sending, the call would take 0x10 for its own reply, and the fresh 0x11 would be lost on the
    // occupied slot.
    for (int call = 1; call <= 3; ++call) {
        EXPECT_EQ(RS485_Get_Encoder(counts), SARNEL_RS485_OK);
        EXPECT_EQ(counts[0], 0x10 + call) << "call " << call << " returned another call's reply";
    }
}

// Only the received bit is dropped before a request goes out: a late reply with a bad check byte
// still fails the next call of its command, and is then consumed.
TEST_F(Results, LateReplyWithABadCheckByteFailsTheNextCallOfItsCommand) {
    AnswerAlways({});
    card.Write(BadCheck(0xC3));
    ASSERT_TRUE(WaitUntil([&] { return Slots().checkErrors.load() != 0; }));
    std::uint16_t inputs = 0x5555;
    // Another command in between does not see the error, since each looks only at the bit of its
    // own slot; it runs into the silence and leaves the bit for RS485_Read_InPort.
    EXPECT_EQ(RS485_Init_Card(), SARNEL_RS485_NO_REPLY);
    EXPECT_EQ(RS485_Read_InPort(&inputs), SARNEL_RS485_CHECK_ERROR);
    EXPECT_EQ(inputs, 0x5555);
    EXPECT_EQ(Slots().checkErrors.load(), 0u);
    // With the error consumed and the card silent, the next call waits in vain instead of failing
    // on the old frame again.
    EXPECT_EQ(RS485_Read_InPort(&inputs), SARNEL_RS485_NO_REPLY);
}

} // namespace
} // namespace rs485_test
