// Request handling over a socket pair: the answers and exceptions a client sees, and the jobs
// writes become.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "card_shared.h"
#include "request.h"

using namespace sarnel_modbus;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a Modbus TCP frame: transaction number, two zero bytes for the protocol, a length, the
// unit, then the PDU. The length counts the unit byte as well as the PDU, hence the + 1: for the
// PDU {0x84, 2} it is 3 and the frame has 6 + 3 = 9 bytes. Bytes 2 and 3 are not assigned because
// the vector starts out zeroed.
Bytes Frame(int unit, const Bytes& pdu, std::uint16_t transaction = 0x0102) {
    const std::size_t length = pdu.size() + 1;
    Bytes f(6 + length);
    f[0] = static_cast<std::uint8_t>(transaction >> 8);
    f[1] = static_cast<std::uint8_t>(transaction);
    f[4] = static_cast<std::uint8_t>(length >> 8);
    f[5] = static_cast<std::uint8_t>(length);
    f[6] = static_cast<std::uint8_t>(unit);
    for (std::size_t i = 0; i < pdu.size(); ++i) {
        f[7 + i] = pdu[i];
    }
    return f;
}

// The handler under test writes to fds[0] and the test reads as the client from fds[1]. Unit 1 is
// a card with published data, unit 2 one that has published nothing yet, and unit 3 is not set up
// here.
class Handling : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        PollReport report;
        report.open = report.answered = report.sample_read = report.lights_read = true;
        report.counts[0] = -2;
        report.outputs = 0x81;
        report.lights[0] = 7;
        card.publish(report);
        cards[1] = &card;
        cards[2] = &lost;
        // Two events with equal values are enough: the queue test looks only at how many wait and
        // at their numbers, 1 and 2.
        const std::int32_t values[6] = {1, 2, 3, 4, 5, 6};
        card.push_event(values);
        card.push_event(values);
    }
    void TearDown() override {
        close(fds[0]);
        close(fds[1]);
    }

    // Sends `frame` through the handler; returns what the client received.
    Bytes Ask(RequestHandler& handler, const Bytes& frame, Handled expected = Handled::kAnswered) {
        // The handler fills the fixture's job, so after a kDeferred request a test can inspect it
        // and pass it to finish().
        EXPECT_EQ(handler.handle(fds[0], frame.data(), static_cast<int>(frame.size()), job), expected);
        return Received();
    }
    Bytes Received() {
        std::uint8_t buffer[300];
        // The read does not wait, so an answer must already be in the socket when handle() or
        // finish() returns; with no answer the result is empty. Reading after each request also
        // keeps one answer from running into the next on the stream.
        const ssize_t n = recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes();
    }

    // With -1 here, TearDown, which gtest runs even after a fatal failure in SetUp, closes no
    // unrelated descriptor if socketpair fails.
    int fds[2] = {-1, -1};
    CardShared card{1, 4};
    CardShared lost{2, 4};
    CardTable cards{};
    WriteJob job;
};

// An exception answer is the function code with its top bit set, then the code: function 0x04 with
// code 2 gives 84 02. It carries Frame's default transaction number, so it matches only requests
// sent with that default.
Bytes Exception(int unit, int function, int code) {
    return Frame(unit, {static_cast<std::uint8_t>(function | 0x80), static_cast<std::uint8_t>(code)});
}

struct ExceptionCase {
    const char* name;
    int unit;
    Bytes pdu;
    int code; // with and without --allow-writes
};

} // namespace

TEST_F(Handling, RefusesWithTheExceptionTheProtocolNames) {
    // Several cases sit just past a limit: 125 registers or 2000 bits in one read, and the last
    // input register 49, discrete input 26, coil 7 and holding register 18. Presets take two
    // registers each from 5 on, so writing 6 alone, or 4 and 5, would split the first one and gets
    // exception 2.
    const ExceptionCase cases[] = {
        {"unit not served", 3, {0x04, 0, 0, 0, 1}, 0x0B},
        {"unknown function", 1, {0x07}, 1},
        {"read/write registers", 1, {0x17, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0}, 1},
        {"short read", 1, {0x04, 0, 0, 0}, 3},
        {"long read", 1, {0x04, 0, 0, 0, 1, 0}, 3},
        {"read nothing", 1, {0x04, 0, 0, 0, 0}, 3},
        {"read 126 registers", 1, {0x04, 0, 0, 0, 126}, 3},
        {"read 2001 bits", 1, {0x02, 0, 0, 0x07, 0xD1}, 3},
        {"input register 50", 1, {0x04, 0, 50, 0, 1}, 2},
        {"input registers 49-50", 1, {0x04, 0, 49, 0, 2}, 2},
        {"discrete input 27", 1, {0x02, 0, 27, 0, 1}, 2},
        {"coil 8", 1, {0x01, 0, 8, 0, 1}, 2},
        {"holding register 19", 1, {0x03, 0, 19, 0, 1}, 2},
        {"coil neither on nor off", 1, {0x05, 0, 0, 0x12, 0x34}, 3},
        {"coils byte count", 1, {0x0F, 0, 0, 0, 8, 2, 0xFF, 0}, 3},
        {"registers byte count", 1, {0x10, 0, 0, 0, 2, 2, 0, 1}, 3},
        {"registers missing", 1, {0x10, 0, 0, 0, 2, 4, 0, 1}, 3},
        {"write coil 8", 1, {0x05, 0, 8, 0xFF, 0}, 2},
        {"write register 19", 1, {0x06, 0, 19, 0, 1}, 2},
        {"second half of a preset", 1, {0x06, 0, 6, 0, 1}, 2},
        {"first half of a preset", 1, {0x10, 0, 4, 0, 2, 4, 0, 0, 0, 0}, 2},
    };
    // Both handlers must give the same code, so a bad address or count is found before the
    // permission to write is looked at: coil 8 gets 2, not 1, even where writes are refused.
    for (const bool allow : {false, true}) {
        RequestHandler handler(cards, allow, WordOrder::kBig);
        for (const ExceptionCase& c : cases) {
            const Bytes frame = Frame(c.unit, c.pdu);
            EXPECT_EQ(Ask(handler, frame), Exception(c.unit, c.pdu[0], c.code))
                << c.name << ", allow " << allow;
        }
    }
}

TEST_F(Handling, ALostCardAnswersItsHealthAndRefusesItsData) {
    PollReport failed;
    failed.lost = true;
    for (int i = 0; i < 3; ++i) {
        lost.publish(failed);
    }
    // Writes are allowed here, so the 0x0B that the writes below receive comes from the lost card
    // and not from a missing permission.
    RequestHandler handler(cards, true, WordOrder::kBig);
    // Card ok 0, data age "never" (it never answered), 3 failed polls; discrete input 26 off.
    EXPECT_EQ(Ask(handler, Frame(2, {0x04, 0, 29, 0, 5})),
              Frame(2, {0x04, 10, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 3}));
    EXPECT_EQ(Ask(handler, Frame(2, {0x04, 0, 32, 0, 2})), Frame(2, {0x04, 4, 0, 0, 0, 3}));
    EXPECT_EQ(Ask(handler, Frame(2, {0x02, 0, 26, 0, 1})), Frame(2, {0x02, 1, 0}));

    // Input registers 29 to 33 are the health block. A read that reaches one register outside it,
    // such as 28-29 or 29-34, is refused whole. The overlong read gets 0x0B rather than 3, so the
    // loss of the card outranks the format check.
    const ExceptionCase data[] = {
        {"counts", 2, {0x04, 0, 0, 0, 1}, 0x0B},
        {"firmware and card ok", 2, {0x04, 0, 28, 0, 2}, 0x0B},
        {"health and the queue", 2, {0x04, 0, 29, 0, 6}, 0x0B},
        {"the whole table", 2, {0x04, 0, 0, 0, 50}, 0x0B},
        {"map version", 2, {0x04, 0, 49, 0, 1}, 0x0B},
        {"found Z and card ok", 2, {0x02, 0, 25, 0, 2}, 0x0B},
        {"coils", 2, {0x01, 0, 0, 0, 8}, 0x0B},
        {"lights", 2, {0x03, 0, 0, 0, 1}, 0x0B},
        {"a health read one byte long", 2, {0x04, 0, 29, 0, 1, 0}, 0x0B},
        {"a write", 2, {0x06, 0, 18, 0, 1}, 0x0B},
        {"a write of outputs", 2, {0x05, 0, 0, 0xFF, 0}, 0x0B},
    };
    for (const ExceptionCase& c : data) {
        EXPECT_EQ(Ask(handler, Frame(c.unit, c.pdu)), Exception(c.unit, c.pdu[0], c.code)) << c.name;
    }
}

TEST_F(Handling, WritesToTheCardNeedAllowWritesAndGoCheckedToAJob) {
    // Permission is checked before the value: light level 256 gets 1 here and 3 from the open
    // handler below. Register 18 alone needs no permission, but written together with command
    // register 17 it does.
    const ExceptionCase refused[] = {
        {"coil", 1, {0x05, 0, 0, 0xFF, 0}, 1},
        {"coils", 1, {0x0F, 0, 0, 0, 8, 1, 0xFF}, 1},
        {"light", 1, {0x06, 0, 0, 0, 9}, 1},
        {"light too bright", 1, {0x06, 0, 0, 1, 0}, 1},
        {"command and the queue", 1, {0x10, 0, 17, 0, 2, 4, 0, 0, 0, 1}, 1},
    };
    RequestHandler closed(cards, false, WordOrder::kBig);
    for (const ExceptionCase& c : refused) {
        EXPECT_EQ(Ask(closed, Frame(1, c.pdu)), Exception(1, c.pdu[0], c.code)) << c.name;
    }

    RequestHandler open(cards, true, WordOrder::kBig);
    EXPECT_EQ(Ask(open, Frame(1, {0x06, 0, 0, 1, 0})), Exception(1, 0x06, 3)) << "light 256";
    EXPECT_EQ(Ask(open, Frame(1, {0x06, 0, 12, 0, 2})), Exception(1, 0x06, 3)) << "command word 2";
    EXPECT_EQ(Ask(open, Frame(1, {0x06, 0, 15, 0, 1})), Exception(1, 0x06, 1))
        << "cancel without the command";

    // Seven registers from 2: lights 2 to 4 (mask 0x1C), then preset 0 in registers 5-6 as FFFF
    // FFFE = -2, and preset 1 in 7-8.
    EXPECT_TRUE(Ask(open, Frame(1, {0x10, 0,  2,    0,    7,    14,   0,    30,   0,    40,
                                    0,    50, 0xFF, 0xFF, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78}),
                    Handled::kDeferred)
                    .empty());
    EXPECT_EQ(job.unit, 1);
    EXPECT_EQ(job.light_mask, 0x1C);
    EXPECT_EQ(job.lights[2], 30);
    EXPECT_EQ(job.lights[4], 50);
    EXPECT_EQ(job.preset_mask, 0x3);
    EXPECT_EQ(job.presets[0], -2);
    EXPECT_EQ(job.presets[1], 0x12345678);
    EXPECT_TRUE(job.touches_card());

    // Three coils from 3 with the bits 101: the mask is 0x07 << 3 = 0x38 and the values are 0x05
    // << 3 = 0x28. Only bits under the mask are compared.
    EXPECT_TRUE(Ask(open, Frame(1, {0x0F, 0, 3, 0, 3, 1, 0x05}), Handled::kDeferred).empty());
    EXPECT_EQ(job.output_mask, 0x38);
    EXPECT_EQ(job.outputs & 0x38, 0x28);
    // Register 11 resets the latch and 12 to 14 start the searches of axes 0 to 2; a 0 leaves a
    // command out, so only axis 1 is searched (mask 0x2).
    EXPECT_TRUE(
        Ask(open, Frame(1, {0x10, 0, 11, 0, 4, 8, 0, 1, 0, 0, 0, 1, 0, 0}), Handled::kDeferred).empty());
    EXPECT_TRUE(job.reset_latch);
    EXPECT_EQ(job.search_mask, 0x2);
    // The same job object held light mask 0x1C two requests ago; nothing of that may carry over
    // into a new request.
    EXPECT_EQ(job.light_mask, 0);

    // The answer goes out when the card is done: the request echoed, or exception 4 (1 for a command
    // the link lacks).
    const Bytes write = Frame(1, {0x06, 0, 11, 0, 1}, 0x7777);
    Ask(open, write, Handled::kDeferred);
    job.result = JobResult::kDone;
    ASSERT_TRUE(open.finish(fds[0], job));
    EXPECT_EQ(Received(), write);
    job.result = JobResult::kFailed;
    ASSERT_TRUE(open.finish(fds[0], job));
    EXPECT_EQ(Received(), Frame(1, {0x86, 4}, 0x7777));
    job.result = JobResult::kUnsupported;
    ASSERT_TRUE(open.finish(fds[0], job));
    EXPECT_EQ(Received(), Frame(1, {0x86, 1}, 0x7777));
}

TEST_F(Handling, PresetsInLittleWordOrderAndTheirEcho) {
    RequestHandler handler(cards, true, WordOrder::kLittle);
    // The low word comes first, so 5678 1234 is 0x12345678. Registers 9-10 are preset 2, hence
    // mask 0x4.
    Ask(handler, Frame(1, {0x10, 0, 9, 0, 2, 4, 0x56, 0x78, 0x12, 0x34}), Handled::kDeferred);
    EXPECT_EQ(job.preset_mask, 0x4);
    EXPECT_EQ(job.presets[2], 0x12345678);
    job.result = JobResult::kDone;
    ASSERT_TRUE(handler.finish(fds[0], job));
    EXPECT_EQ(Received(), Frame(1, {0x10, 0, 9, 0, 2}));
    // No poll report is published in between, so the value read back stems from the write itself,
    // and in the same word order.
    EXPECT_EQ(Ask(handler, Frame(1, {0x03, 0, 9, 0, 2})), Frame(1, {0x03, 4, 0x56, 0x78, 0x12, 0x34}));
}

TEST_F(Handling, ReadsComeFromTheCache) {
    RequestHandler handler(cards, false, WordOrder::kBig);
    // Count -2 spans two registers, high word first, so the sign shows in both: FFFF FFFE.
    EXPECT_EQ(Ask(handler, Frame(1, {0x04, 0, 0, 0, 2})), Frame(1, {0x04, 4, 0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(Ask(handler, Frame(1, {0x04, 0, 49, 0, 1})), Frame(1, {0x04, 2, 0, 1}));
    EXPECT_EQ(Ask(handler, Frame(1, {0x01, 0, 0, 0, 8})), Frame(1, {0x01, 1, 0x81}));
    EXPECT_EQ(Ask(handler, Frame(1, {0x03, 0, 0, 0, 1})), Frame(1, {0x03, 2, 0, 7}));
    EXPECT_EQ(Ask(handler, Frame(1, {0x02, 0, 26, 0, 1})), Frame(1, {0x02, 1, 1}));
    // A request that is an exception answer gets none.
    EXPECT_TRUE(Ask(handler, Frame(1, {0x84, 2}), Handled::kIgnored).empty());
}

TEST_F(Handling, TheQueueIsTakenWithoutAllowWritesByTheOldestsNumber) {
    RequestHandler handler(cards, false, WordOrder::kBig);
    // Register 34 is the number of waiting events and 35-36 the number of the oldest: two wait,
    // and the oldest is 1.
    EXPECT_EQ(Ask(handler, Frame(1, {0x04, 0, 34, 0, 3})), Frame(1, {0x04, 6, 0, 2, 0, 0, 0, 1}));
    const Bytes wrong = Frame(1, {0x06, 0, 18, 0, 2});
    EXPECT_EQ(Ask(handler, wrong), wrong); // answered, takes nothing
    const Bytes take = Frame(1, {0x06, 0, 18, 0, 1});
    EXPECT_EQ(Ask(handler, take), take);
    // Event 1 is gone and 2 is now the oldest, so a client that repeats its request after losing
    // the answer does not take an event it has not seen.
    EXPECT_EQ(Ask(handler, take), take); // again: nothing more taken
    EXPECT_EQ(Ask(handler, Frame(1, {0x04, 0, 34, 0, 3})), Frame(1, {0x04, 6, 0, 1, 0, 0, 0, 2}));
    const Bytes multiple = Frame(1, {0x10, 0, 18, 0, 1, 2, 0, 2});
    EXPECT_EQ(Ask(handler, multiple), Frame(1, {0x10, 0, 18, 0, 1}));
    // With the queue empty, both the count and the oldest's number read 0.
    EXPECT_EQ(Ask(handler, Frame(1, {0x04, 0, 34, 0, 3})), Frame(1, {0x04, 6, 0, 0, 0, 0, 0, 0}));
}
