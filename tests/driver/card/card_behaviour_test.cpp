// What a card promises: time-outs and retries, confirmed writes, a port that comes back, the
// trace, fork, probe events, any number of cards and threads.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/driver/card/card_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udp_fake_card.h"

using namespace sarnel_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The result keeps its fraction, so a wait of 20.4 ms is compared as 20.4 and not as 20. The
// steady clock does not jump when the system time is set.
double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(CardWaits, TimeoutAndRetriesAsSet) {
    // The delay applies to the init exchange too, which is why opening the card already runs into
    // the time-out. The open with 300 ms leaves room for the 80 ms.
    UdpCardsim slow("127.0.81.1", {"--delay", "80"});
    ASSERT_TRUE(slow.Listening());
    int result = 0;
    EXPECT_EQ(OpenCard(slow.Uri(), result), nullptr);
    EXPECT_EQ(result, SARNEL_E_TIMEOUT) << "80 ms is past the default 50 ms";
    CardHandle card = OpenCard(slow.Uri(), result, 300);
    ASSERT_EQ(result, SARNEL_OK);
    std::int32_t counts[3];
    EXPECT_EQ(sarnel_read_positions(card.get(), counts), SARNEL_OK);
    // Shorter again: the late reply is discarded by the next request, never taken for it.
    ASSERT_EQ(sarnel_set_timeout(card.get(), 20), SARNEL_OK);
    const auto start = Clock::now();
    EXPECT_EQ(sarnel_read_positions(card.get(), counts), SARNEL_E_TIMEOUT);
    const double waited = MillisecondsSince(start);
    // The lower bound shows that the call waited out its whole time-out before giving up. The
    // extra 500 ms allows for a busy machine.
    EXPECT_GE(waited, 20.0);
    EXPECT_LT(waited, 20.0 + 500.0);

    // The fixed seed keeps the simulator's choice of drops repeatable. With ten retries a read has
    // eleven tries; if each is lost with probability 0.3, all eleven fail about twice in a million
    // reads.
    UdpCardsim lossy("127.0.81.2", {"--drop", "0.3", "--seed", "7"});
    ASSERT_TRUE(lossy.Listening());
    card = OpenCard(lossy.Uri(), result, 0, 10);
    ASSERT_EQ(result, SARNEL_OK);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(sarnel_read_positions(card.get(), counts), SARNEL_OK) << i;
    }
    // A sample's four requests: a retry asks again for what is missing, so three retries suffice
    // as they do for one request.
    ASSERT_EQ(sarnel_set_retries(card.get(), 4), SARNEL_OK);
    int samples = 0;
    for (int i = 0; i < 40; ++i) {
        sarnel_sample sample{};
        samples += sarnel_read_sample(card.get(), &sample) == SARNEL_OK ? 1 : 0;
    }
    // Four retries give a request five tries. At 0.3 lost per try, 0.3^5 is about 0.24 %, so
    // roughly 1 % of samples with four requests may still fail. Two failures in 40 are allowed for
    // that.
    EXPECT_GE(samples, 38);
}

TEST(CardWrites, ConfirmedWritesRetryUntilTheCardShowsThem) {
    UdpCardsim lossy("127.0.81.3", {"--drop", "0.4", "--seed", "3"});
    ASSERT_TRUE(lossy.Listening());
    int result = 0;
    const CardHandle card = OpenCard(lossy.Uri(), result, 0, 20);
    ASSERT_EQ(result, SARNEL_OK);
    // Neighbouring patterns differ in many bits: 0x5A to 0xA5 flips all eight, and 0x00 to 0xFF
    // sets all eight. A write that got lost would therefore leave a value that cannot pass for the
    // new one.
    for (std::uint8_t bits : {0x5A, 0xA5, 0x00, 0xFF}) {
        ASSERT_EQ(sarnel_write_outputs_confirmed(card.get(), bits), SARNEL_OK);
        std::uint8_t read = 0;
        ASSERT_EQ(sarnel_read_outputs(card.get(), &read), SARNEL_OK);
        EXPECT_EQ(read, bits);
    }
    // The loop ended with 0xFF, so switching an output off is a real change that the read-back has
    // to show.
    ASSERT_EQ(sarnel_write_output_confirmed(card.get(), 3, 0), SARNEL_OK);
    const std::uint8_t levels[5] = {9, 8, 7, 6, 5};
    ASSERT_EQ(sarnel_set_lights_confirmed(card.get(), levels), SARNEL_OK);
    std::uint8_t read[5] = {};
    ASSERT_EQ(sarnel_read_lights(card.get(), read), SARNEL_OK);
    EXPECT_EQ(std::memcmp(read, levels, 5), 0);
}

TEST(CardWrites, AReadBackThatDiffersIsUnconfirmed) {
    FakeCard fake("127.0.81.4");
    // Opening exchanges 0xF0 first. Without this scripted reply the open would time out and the
    // test would never reach a write.
    Bytes init(32, 0);
    init[0] = 0xF0;
    fake.Answer(0xF0, init);
    Bytes outputs(32, 0);
    outputs[0] = 0x12; // the outputs always read as all off
    fake.Answer(0x12, outputs);
    int result = 0;
    const CardHandle card = OpenCard("udp:127.0.81.4", result, 0, 2);
    ASSERT_EQ(result, SARNEL_OK);
    EXPECT_EQ(sarnel_write_outputs_confirmed(card.get(), 0x01), SARNEL_E_UNCONFIRMED);
    // Three writes and three read-backs: the retries are spent.
    std::size_t writes = 0;
    // The fake's record also holds the init request and the 0x12 read-backs, so the 0x11 writes
    // are picked out by their first byte.
    for (const auto& received : fake.All()) {
        writes += received.bytes[0] == 0x11 ? 1 : 0;
    }
    EXPECT_EQ(writes, 3u);
    // The same fixed reply now equals the wanted value, so the write counts as confirmed: what
    // matters is the value read back, not that anything changed.
    EXPECT_EQ(sarnel_write_outputs_confirmed(card.get(), 0x00), SARNEL_OK);
}

// A fake card's lights: 0x0F answers the levels, 0x0D sets them unless `stuck`.
struct FakeLights {
    // Held by the request handler while it copies levels in or out.
    std::mutex lock;
    // Five different values, so a level that lands in the wrong place is noticed.
    std::uint8_t levels[5] = {1, 2, 3, 4, 5};
    // Atomic because the test sets it without taking the lock, while the handler may be reading
    // it.
    std::atomic<bool> stuck{false};
};

// The handler keeps a reference to the lights, so they must outlive the fake card. The test
// declares them before it, and they are destroyed after it.
void ServeLights(FakeCard& fake, FakeLights& lights) {
    fake.OnRequest([&lights](FakeCard& card, const Received& request) {
        std::lock_guard<std::mutex> hold(lights.lock);
        // Each reply has 32 bytes and repeats the request's code. For the init request that alone
        // is enough, so the open needs no case of its own.
        Bytes reply(32, 0);
        reply[0] = request.bytes[0];
        if (request.bytes[0] == 0x0D && !lights.stuck) {
            std::memcpy(lights.levels, request.bytes.data() + 1, 5);
        } else if (request.bytes[0] == 0x0F) {
            std::memcpy(reply.data() + 1, lights.levels, 5);
        }
        // Setting the lights gets no reply. The caller can find out whether it worked only by
        // reading the levels back with 0x0F.
        if (request.bytes[0] != 0x0D) {
            card.SendTo(request.from, reply);
        }
    });
}

// One command carries all five levels, so changing a single light means reading the other four
// first and sending them again unchanged.
TEST(CardWrites, OneLightIsReadChangedWrittenAndReadBack) {
    FakeLights lights;
    FakeCard fake("127.0.97.1");
    ServeLights(fake, lights);
    int result = 0;
    const CardHandle card = OpenCard("udp:127.0.97.1", result, 0, 2);
    ASSERT_EQ(result, SARNEL_OK);
    ASSERT_EQ(sarnel_set_light(card.get(), 3, 200), SARNEL_OK);
    std::vector<Bytes> requests;
    for (const auto& received : fake.All()) {
        requests.push_back(received.bytes);
    }
    ASSERT_EQ(requests.size(), 4u) << "init, read, write, read back";
    EXPECT_EQ(requests[1][0], 0x0F);
    EXPECT_EQ(requests[2][0], 0x0D);
    // Byte 0 is the code, so light n sits in byte n. From 1, 2, 3, 4, 5 the call for light 3
    // replaces the third level with 200 and repeats the rest.
    EXPECT_EQ(Bytes(requests[2].begin() + 1, requests[2].begin() + 6), (Bytes{1, 2, 200, 4, 5}));
    EXPECT_EQ(requests[2].size(), 32u);
    EXPECT_EQ(requests[3][0], 0x0F);

    // Out of range: nothing sent.
    for (const auto& [channel, level] : {std::pair{0, 1}, {6, 1}, {1, -1}, {1, 256}}) {
        // The pairs lie just outside the accepted ranges: channels 0 and 6 around 1 to 5, levels
        // -1 and 256 around 0 to 255.
        EXPECT_EQ(sarnel_set_light(card.get(), channel, level), SARNEL_E_INVALID) << channel << " " << level;
    }
    // Still the four requests from before: the arguments are checked ahead of the first read, not
    // just ahead of the write.
    EXPECT_EQ(fake.All().size(), 4u);

    // A card that does not take it: written once and again for each retry, then unconfirmed.
    lights.stuck = true;
    // Light 5 still has its starting level 5, so each read-back differs from the wanted 9 and the
    // retries run out.
    EXPECT_EQ(sarnel_set_light(card.get(), 5, 9), SARNEL_E_UNCONFIRMED);
    std::size_t writes = 0;
    for (const auto& received : fake.All()) {
        writes += received.bytes[0] == 0x0D ? 1 : 0;
    }
    // The record was not emptied, so the first term is the write of the earlier successful call.
    // The failing call adds three: its first write and one for each of the two retries.
    EXPECT_EQ(writes, 1u + 3u);
    EXPECT_EQ(sarnel_set_light(nullptr, 1, 1), SARNEL_E_INVALID);
}

TEST(CardWrites, OneLightOverRs485LeavesTheOthers) {
    const TempDir dir;
    CardsimProcess sim({"--rs485", dir.File("card")});
    // Waiting for the simulator's first line comes before the open, because the device path has to
    // exist by then.
    ASSERT_FALSE(sim.WaitListening().empty());
    int result = 0;
    const CardHandle card = OpenCard("rs485:" + dir.File("card"), result);
    ASSERT_EQ(result, SARNEL_OK);
    const std::uint8_t levels[5] = {10, 20, 30, 40, 50};
    ASSERT_EQ(sarnel_set_lights_confirmed(card.get(), levels), SARNEL_OK);
    ASSERT_EQ(sarnel_set_light(card.get(), 1, 255), SARNEL_OK);
    ASSERT_EQ(sarnel_set_light(card.get(), 4, 0), SARNEL_OK);
    std::uint8_t read[5] = {};
    ASSERT_EQ(sarnel_read_lights(card.get(), read), SARNEL_OK);
    // The two calls use both ends of the range. The second must also keep what the first one
    // wrote, so 255 has to survive the change of light 4.
    EXPECT_EQ(Bytes(read, read + 5), (Bytes{255, 20, 30, 0, 50}));
}

TEST(CardPort, APortThatGoesAwayAndComesBackIsOpenedAgain) {
    const TempDir dir;
    const std::string link = dir.File("card");
    // Held by pointer so that the test can end this simulator and start another on the same path
    // while the card handle stays open.
    auto sim = std::make_unique<CardsimProcess>(std::vector<std::string>{"--rs485", link});
    ASSERT_FALSE(sim->WaitListening().empty());
    int result = 0;
    const CardHandle card = OpenCard("rs485:" + link, result);
    ASSERT_EQ(result, SARNEL_OK);
    std::int32_t counts[3];
    ASSERT_EQ(sarnel_read_positions(card.get(), counts), SARNEL_OK);
    sim->Stop();
    sim.reset();
    int failed = 0;
    for (int i = 0; i < 3; ++i) {
        failed += sarnel_read_positions(card.get(), counts) == SARNEL_E_SEND ? 1 : 0;
    }
    // One of the three calls may end with a different result, so two send errors are enough.
    EXPECT_GE(failed, 2) << "calls fail while the device is gone";
    sim = std::make_unique<CardsimProcess>(std::vector<std::string>{"--rs485", link});
    ASSERT_FALSE(sim->WaitListening().empty());
    // The test does not open the card again: the old handle has to find the new device behind the
    // same path within this one call.
    EXPECT_EQ(sarnel_read_positions(card.get(), counts), SARNEL_OK);
}

struct TraceLog {
    struct Frame {
        bool sent;
        bool discarded;
        std::uint8_t code;
        std::int64_t timeNs;
    };
    std::vector<Frame> frames;
    // Null during normal recording. When set, the callback makes a call on this card and keeps its
    // result in the field below.
    sarnel_card* reenter = nullptr;
    int reentered = 1;
};

// Appends without a lock, so the log relies on the callback running in the thread that makes the
// card call.
void Record(void* user, const sarnel_card*, const sarnel_frame* frame) {
    auto* log = static_cast<TraceLog*>(user);
    // RS485 frames start with 0xAA and have their code in the second byte; UDP frames have it in
    // the first. The length test avoids reading a second byte that a one-byte frame does not have.
    const std::uint8_t code =
        frame->length > 1 && frame->bytes[0] == 0xAA ? frame->bytes[1] : frame->bytes[0];
    log->frames.push_back({frame->sent != 0, frame->discarded != 0, code, frame->time_ns});
    if (log->reenter != nullptr) {
        std::uint32_t status = 0;
        log->reentered = sarnel_read_status(log->reenter, &status);
    }
}

TEST(CardTrace, EveryFrameWithItsTimeAndLateRepliesAsDiscarded) {
    UdpCardsim sim("127.0.81.5", {"--verbose", "--delay", "30"});
    ASSERT_TRUE(sim.Listening());
    TraceLog log;
    int result = 0;
    // No retries, so each call sends one request and the list of frames stays predictable. The
    // callback is handed over at the open, which is how the init exchange gets recorded.
    const CardHandle card = OpenCard(sim.Uri(), result, 100, 0, Record, &log);
    ASSERT_EQ(result, SARNEL_OK);
    ASSERT_EQ(log.frames.size(), 2u) << "the open's init exchange";
    std::int32_t counts[3];
    // 5 ms is well below the 30 ms delay, so the positions reply is still on its way when the call
    // gives up. The 200 ms set afterwards leaves enough time for the status reply.
    ASSERT_EQ(sarnel_set_timeout(card.get(), 5), SARNEL_OK);
    EXPECT_EQ(sarnel_read_positions(card.get(), counts), SARNEL_E_TIMEOUT);
    ASSERT_EQ(sarnel_set_timeout(card.get(), 200), SARNEL_OK);
    std::uint32_t status = 0;
    EXPECT_EQ(sarnel_read_status(card.get(), &status), SARNEL_OK);
    // The late positions reply comes in before or after the status request is sent, as the
    // machine's load has it: either way it is discarded, and the status reply is taken.
    const bool lateBeforeStatus = log.frames.size() > 4 && !log.frames[3].sent;
    const std::vector<std::pair<bool, std::uint8_t>> expected =
        lateBeforeStatus
            ? std::vector<std::pair<bool, std::uint8_t>>{{true, 0xF0},  {false, 0xF0}, {true, 0x01},
                                                         {false, 0x01}, {true, 0x07},  {false, 0x07}}
            : std::vector<std::pair<bool, std::uint8_t>>{{true, 0xF0}, {false, 0xF0}, {true, 0x01},
                                                         {true, 0x07}, {false, 0x01}, {false, 0x07}};
    const std::size_t late = lateBeforeStatus ? 3 : 4;
    ASSERT_EQ(log.frames.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(log.frames[i].sent, expected[i].first) << i;
        EXPECT_EQ(log.frames[i].code, expected[i].second) << i;
        EXPECT_EQ(log.frames[i].discarded, i == late) << i;
        if (i > 0) {
            EXPECT_GE(log.frames[i].timeNs, log.frames[i - 1].timeNs) << i;
        }
    }
    // As many requests as the simulator logged.
    EXPECT_TRUE(sim.Process().WaitLog("0x07"));
    const std::string simLog = sim.Process().Log();
    EXPECT_NE(simLog.find("0xF0"), std::string::npos);
    EXPECT_NE(simLog.find("0x01"), std::string::npos);

    // Set only after the frames have been compared. The outer call still succeeds; the nested one
    // is refused with the busy result.
    log.reenter = card.get();
    EXPECT_EQ(sarnel_read_status(card.get(), &status), SARNEL_OK);
    EXPECT_EQ(log.reentered, SARNEL_E_BUSY) << "a call from inside the callback";
}

TEST(CardTrace, Rs485FramesReachTheCallingThread) {
    const TempDir dir;
    CardsimProcess sim({"--rs485", dir.File("card")});
    ASSERT_FALSE(sim.WaitListening().empty());
    TraceLog log;
    int result = 0;
    const CardHandle card = OpenCard("rs485:" + dir.File("card"), result, 0, 0, Record, &log);
    ASSERT_EQ(result, SARNEL_OK);
    sarnel_sample sample{};
    ASSERT_EQ(sarnel_read_sample(card.get(), &sample), SARNEL_OK);
    // The opening sequence, then F0, A0 and E0 out and back.
    ASSERT_EQ(log.frames.size(), 7u);
    const std::uint8_t codes[] = {0x01, 0xF0, 0xF0, 0xA0, 0xA0, 0xE0, 0xE0};
    for (std::size_t i = 0; i < log.frames.size(); ++i) {
        EXPECT_EQ(log.frames[i].code, codes[i]) << i;
        EXPECT_FALSE(log.frames[i].discarded) << i;
    }
    EXPECT_LE(sample.request_ns, sample.reply_ns);
    // Frame 0 is the lone 0x01, frames 1 and 2 are F0 out and back, so frame 3 is the A0 request.
    // The sample carries exactly that frame's trace time.
    EXPECT_EQ(sample.request_ns, log.frames[3].timeNs);
}

TEST(CardFork, TheChildGetsForkedAndLeavesTheParentsLinkAlone) {
    UdpCardsim sim("127.0.81.6");
    ASSERT_TRUE(sim.Listening());
    int result = 0;
    const CardHandle card = OpenCard(sim.Uri(), result);
    ASSERT_EQ(result, SARNEL_OK);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code, since a failed test assertion there would not reach
    // the parent. _exit skips destructors and exit handlers, so the handle is closed by hand and
    // not a second time.
    if (child == 0) {
        std::int32_t counts[3];
        const int read = sarnel_read_positions(card.get(), counts);
        sarnel_close(card.get());
        _exit(read == SARNEL_E_FORKED ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit, so that is tested first; a child
    // killed by a signal fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::int32_t counts[3];
    // Read after the child has closed its copy, which shows that this close did not disturb the
    // parent's link.
    EXPECT_EQ(sarnel_read_positions(card.get(), counts), SARNEL_OK);
}

TEST(CardProbe, AnOldLatchIsStaleAndEachNewOneIsTakenOnce) {
    // Moving, so that each press latches other counts: a press taken twice shows as the same values.
    UdpCardsim sim("127.0.81.7", {"--probe-period", "200", "--motion", "moving"});
    ASSERT_TRUE(sim.Listening());
    int result = 0;
    const CardHandle watcher = OpenCard(sim.Uri(), result);
    ASSERT_EQ(result, SARNEL_OK);
    std::uint32_t status = 0;
    // The comparison asks for all the latch bits together, not just one of them. The loop gives up
    // after 200 polls, at least one second, and the assertion below it tells which way it ended.
    for (int i = 0; i < 200 && (status & SARNEL_STATUS_LATCHED_ALL) != SARNEL_STATUS_LATCHED_ALL; ++i) {
        ASSERT_EQ(sarnel_read_status(watcher.get(), &status), SARNEL_OK);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(status & SARNEL_STATUS_LATCHED_ALL, SARNEL_STATUS_LATCHED_ALL);
    // A card opened now finds the latch already set: it may be minutes old, so it is no event.
    const CardHandle card = OpenCard(sim.Uri(), result);
    ASSERT_EQ(result, SARNEL_OK);
    ASSERT_EQ(sarnel_read_status(card.get(), &status), SARNEL_OK);
    std::int32_t values[6];
    // Starts at a value that is neither yes nor no, so a call that leaves it untouched fails the
    // check for 0.
    int taken = -1;
    ASSERT_EQ(sarnel_take_probe_event(card.get(), status, values, &taken), SARNEL_OK);
    EXPECT_EQ(taken, 0);
    int events = 0;
    std::vector<std::int32_t> last;
    const auto start = Clock::now();
    // The time limit turns missing presses into a failed count of events instead of an endless
    // loop.
    while (events < 3 && Clock::now() - start < 10s) {
        ASSERT_EQ(sarnel_read_status(card.get(), &status), SARNEL_OK);
        ASSERT_EQ(sarnel_take_probe_event(card.get(), status, values, &taken), SARNEL_OK);
        if (taken == 1) {
            // A latch taken twice would come back at the next poll with the same counts.
            const std::vector<std::int32_t> now(values, values + 6);
            // Before the first event the last values are an empty vector, which differs from any
            // six counts, so the comparison has effect from the second event on.
            EXPECT_NE(now, last) << "event " << events << " is the press before it again";
            last = now;
            ++events;
        }
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(events, 3);
}

TEST(CardThreads, ThreadsOnOneCardNeverTakeEachOthersReplies) {
    UdpCardsim sim("127.0.81.8", {"--firmware", "0x34,0x56", "--motion", "still"});
    ASSERT_TRUE(sim.Listening());
    int result = 0;
    const CardHandle card = OpenCard(sim.Uri(), result);
    ASSERT_EQ(result, SARNEL_OK);
    const std::uint8_t levels[5] = {11, 22, 33, 44, 55};
    ASSERT_EQ(sarnel_set_lights_confirmed(card.get(), levels), SARNEL_OK);
    ASSERT_EQ(sarnel_write_outputs_confirmed(card.get(), 0x3C), SARNEL_OK);
    // The threads only count mismatches here, and the one check is made after all three have been
    // joined.
    std::atomic<int> wrong{0};
    auto firmware = [&] {
        for (int i = 0; i < 200; ++i) {
            std::uint8_t arm = 0;
            std::uint8_t fpga = 0;
            // The condition adds 0 or 1, so a round counts once at most. The values are looked at
            // only when the call succeeded.
            wrong +=
                sarnel_read_firmware(card.get(), &arm, &fpga) != SARNEL_OK || arm != 0x34 || fpga != 0x56;
        }
    };
    auto lights = [&] {
        for (int i = 0; i < 200; ++i) {
            std::uint8_t read[5] = {};
            wrong += sarnel_read_lights(card.get(), read) != SARNEL_OK || std::memcmp(read, levels, 5) != 0;
        }
    };
    auto outputs = [&] {
        for (int i = 0; i < 200; ++i) {
            std::uint8_t bits = 0;
            wrong += sarnel_read_outputs(card.get(), &bits) != SARNEL_OK || bits != 0x3C;
        }
    };
    // The threads share one handle but expect different known answers: 0x34 and 0x56, five light
    // levels, and 0x3C. A reply that went to the wrong thread would show as a wrong value or a
    // failed call.
    std::thread a(firmware);
    std::thread b(lights);
    std::thread c(outputs);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(CardThreads, TwoCardsRunInParallel) {
    // While a call on the slow card waits for its reply, calls on the other card go on: they are
    // done long before that reply (1.5 s) comes.
    UdpCardsim quick("127.0.81.9");
    // The verbose log is what later tells the test that the slow request has arrived.
    UdpCardsim slow("127.0.81.10", {"--verbose", "--delay", "1500"});
    ASSERT_TRUE(quick.Listening() && slow.Listening());
    int result = 0;
    const CardHandle a = OpenCard(quick.Uri(), result, 500);
    ASSERT_EQ(result, SARNEL_OK);
    // The time-out must exceed the 1500 ms delay, for the init exchange of this open as well as
    // for the read in the thread.
    const CardHandle b = OpenCard(slow.Uri(), result, 10000);
    ASSERT_EQ(result, SARNEL_OK);
    std::atomic<bool> slowDone{false};
    int slowResult = 0;
    std::thread waiting([&] {
        std::int32_t counts[3];
        slowResult = sarnel_read_positions(b.get(), counts);
        slowDone = true;
    });
    // Ensures that the slow call is really waiting for its reply before the quick calls begin;
    // otherwise they might simply run first and prove nothing.
    ASSERT_TRUE(slow.Process().WaitLog("0x01")) << "the slow card's request did not arrive";
    int failures = 0;
    for (int i = 0; i < 5; ++i) {
        std::int32_t counts[3];
        failures += sarnel_read_positions(a.get(), counts) != SARNEL_OK;
    }
    // Checked before the join, as the flag is certain to be set after it.
    EXPECT_FALSE(slowDone.load()) << "the quick card's calls waited for the slow card's reply";
    waiting.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(slowResult, SARNEL_OK);
}

TEST(CardMany, SixteenCardsAndAnRs485CardInOneRead) {
    std::vector<std::unique_ptr<UdpCardsim>> sims;
    std::vector<CardHandle> cards;
    for (int i = 0; i < 16; ++i) {
        sims.push_back(std::make_unique<UdpCardsim>("127.0.82." + std::to_string(i + 1),
                                                    std::vector<std::string>{"--motion", "still"}));
        ASSERT_TRUE(sims.back()->Listening());
        int result = 0;
        // Card and simulator share an index, which the end of the test relies on when it removes
        // number 3. The RS485 card is added after these, at index 16.
        cards.push_back(OpenCard(sims.back()->Uri(), result));
        ASSERT_EQ(result, SARNEL_OK) << i;
    }
    const TempDir dir;
    CardsimProcess rs485({"--rs485", dir.File("card"), "--motion", "still"});
    ASSERT_FALSE(rs485.WaitListening().empty());
    int result = 0;
    cards.push_back(OpenCard("rs485:" + dir.File("card"), result));
    ASSERT_EQ(result, SARNEL_OK);
    // A sample holds what the separate reads give (the counters stand still).
    for (const auto& card : {cards[0].get(), cards.back().get()}) {
        ASSERT_EQ(sarnel_write_outputs_confirmed(card, 0x81), SARNEL_OK);
        sarnel_sample sample{};
        ASSERT_EQ(sarnel_read_sample(card, &sample), SARNEL_OK);
        std::uint8_t outputs = 0;
        ASSERT_EQ(sarnel_read_outputs(card, &outputs), SARNEL_OK);
        EXPECT_EQ(sample.outputs, outputs);
        EXPECT_EQ(sample.outputs, 0x81);
        std::int32_t counts[3];
        ASSERT_EQ(sarnel_read_positions(card, counts), SARNEL_OK);
        EXPECT_EQ(std::vector<std::int32_t>(counts, counts + 3),
                  std::vector<std::int32_t>(sample.counts, sample.counts + 3));
    }
    std::vector<sarnel_many> entries;
    for (const auto& card : cards) {
        // The entries hold plain pointers, so the handles in the cards vector must stay open as
        // long as the entries are used.
        entries.push_back(sarnel_many{card.get(), 1, {}});
    }
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(sarnel_read_many(entries.data(), entries.size()), SARNEL_OK) << round;
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.result, SARNEL_OK);
            EXPECT_GT(entry.sample.request_ns, 0);
            EXPECT_LE(entry.sample.request_ns, entry.sample.reply_ns);
        }
    }
    // A card named twice, and a card that does not answer, each fail on their own.
    sims[3].reset();
    // With 17 cards the repeated entry gets index 17. The first naming, at index 0, still has to
    // succeed.
    entries.push_back(entries[0]);
    ASSERT_EQ(sarnel_set_timeout(cards[3].get(), 20), SARNEL_OK);
    // The call as a whole reports the time-out of entry 3, although the last entry fails with a
    // different result.
    EXPECT_EQ(sarnel_read_many(entries.data(), entries.size()), SARNEL_E_TIMEOUT);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int expected =
            i == 3 ? SARNEL_E_TIMEOUT : (i == entries.size() - 1 ? SARNEL_E_INVALID : SARNEL_OK);
        EXPECT_EQ(entries[i].result, expected) << i;
    }
}

} // namespace
