// The sample in two halves against fake cards and the simulator, on 127.0.90.x and 127.0.89.x: what
// a take hands, what it refuses, stale replies, outputs, probe events and the latch left to another,
// the lock only tried, no allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "card_fixture.h"
#include "sarnel_card.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/rs485_cardsim.h"
#include "tests/support/udp_fake_card.h"
#include "tests/support/wait_until.h"

namespace {

using namespace sarnel_test;

// Tests the sample in two halves: sarnel_sample_send puts the requests out and returns, and
// sarnel_sample_take gathers the replies, giving SARNEL_E_PENDING until the last is in. Reply and
// SampleReplies build what a SilentCard sends when a test must control order, sender or timing;
// UdpCardsim stands in where counts, outputs and probe presses have to behave. TakeWithin polls
// the take, and Keep records traced frames so that a test can tell sent, taken and discarded ones
// apart. A take needs a send before it, and one send yields one sample.
Bytes Reply(std::uint8_t code, std::initializer_list<std::uint8_t> body = {}) {
    Bytes reply(32, 0);
    reply[0] = code;
    std::size_t i = 1;
    for (const std::uint8_t b : body) {
        // The body starts behind the code byte, so it may hold at most 31 bytes; the rest of the
        // reply stays zero.
        reply[i++] = b;
    }
    return reply;
}

// The four replies of a sample: counts X = x, status `status`, inputs 0x1234, outputs 0x56.
std::vector<Bytes> SampleReplies(std::uint8_t x, std::uint8_t status = 0) {
    // The order is that of the requests, and tests pick replies by index: 0 counts, 1 status, 2
    // inputs, 3 outputs. Values go low byte first, so 0x34, 0x12 reads back as 0x1234.
    return {Reply(0x01, {x}), Reply(0x07, {status}), Reply(0x13, {0x34, 0x12}), Reply(0x12, {0x56})};
}

// A fake card that answers the init and leaves every other request to the test.
struct SilentCard {
    explicit SilentCard(const std::string& address) : fake(address), uri("udp:" + address) {
        // Without this answer OpenCard would time out, so it is set before any test can open the
        // card.
        fake.Answer(0xF0, Reply(0xF0));
    }
    FakeCard fake;
    std::string uri;
};

// Takes until the sample is in, at most `tries` times a millisecond apart.
int TakeWithin(sarnel_card* card, sarnel_sample& sample, int tries = 2000) {
    int result = SARNEL_E_PENDING;
    // Any result other than pending ends the loop, errors included. With the default of 2000 tries
    // a sample has at least two seconds to come in.
    for (int i = 0; i < tries && result == SARNEL_E_PENDING; ++i) {
        result = sarnel_sample_take(card, &sample);
        if (result == SARNEL_E_PENDING) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return result;
}

struct Frames {
    std::vector<sarnel_frame> frames; // bytes not kept
    // Entry i is the first byte of frames[i]. It is copied during the callback because the kept
    // frame's bytes must not be read later.
    std::vector<std::uint8_t> codes;
};

// `user` must point to a Frames that outlives the card's use of it. The tests declare it before
// the card handle, so it is destroyed after the handle.
void Keep(void* user, const sarnel_card*, const sarnel_frame* frame) {
    auto* kept = static_cast<Frames*>(user);
    kept->frames.push_back(*frame);
    // An empty frame is noted as 0, which keeps the two vectors the same length.
    kept->codes.push_back(frame->length > 0 ? frame->bytes[0] : 0);
}

TEST(CardSplit, ASampleFollowsTheCardAndIsTakenOnce) {
    UdpCardsim sim("127.0.90.1", {"--motion", "still", "--probe-period", "0"});
    ASSERT_TRUE(sim.Listening());
    int result = 0;
    const CardHandle card = OpenCard(sim.Uri(), result);
    ASSERT_EQ(result, SARNEL_OK);
    ASSERT_EQ(sarnel_preset(card.get(), 0, 1234), SARNEL_OK);
    ASSERT_EQ(sarnel_preset(card.get(), 2, -7), SARNEL_OK);

    sarnel_sample blocking{};
    // The blocking read is the yardstick: with nothing moving, the split sample must show the same
    // status, inputs and outputs.
    ASSERT_EQ(sarnel_read_sample(card.get(), &blocking), SARNEL_OK);
    ASSERT_EQ(sarnel_sample_send(card.get()), SARNEL_OK);
    sarnel_sample sample{};
    ASSERT_EQ(TakeWithin(card.get(), sample), SARNEL_OK);
    EXPECT_EQ(sample.counts[0], 1234);
    EXPECT_EQ(sample.counts[2], -7);
    EXPECT_EQ(sample.status, blocking.status);
    EXPECT_EQ(sample.inputs, blocking.inputs);
    EXPECT_EQ(sample.outputs, blocking.outputs);
    // The split request went out after the blocking read had its reply, so its time must be later.
    // An equal or earlier one would mean old times were handed out.
    EXPECT_GT(sample.request_ns, blocking.reply_ns);
    EXPECT_GE(sample.reply_ns, sample.request_ns);
    // Its sample is taken: nothing is outstanding until the next send.
    EXPECT_EQ(sarnel_sample_take(card.get(), &sample), SARNEL_E_INVALID);
    EXPECT_STREQ(sarnel_strerror(SARNEL_E_PENDING), "reply not yet in");
}

TEST(CardSplit, PartialRepliesArePendingAndKeptUntilTheLastComesIn) {
    SilentCard card("127.0.90.2");
    int result = 0;
    const CardHandle handle = OpenCard(card.uri, result);
    ASSERT_EQ(result, SARNEL_OK);
    sarnel_sample sample;
    // The fill pattern makes a stray write visible: a pending take must leave the caller's sample
    // as it was.
    std::memset(&sample, 0x5A, sizeof sample);
    const sarnel_sample untouched = sample;
    EXPECT_EQ(sarnel_sample_take(handle.get(), &sample), SARNEL_E_INVALID) << "no send yet";

    ASSERT_EQ(sarnel_sample_send(handle.get()), SARNEL_OK);
    // The init and four requests make 5. Index 0 is the init, which is why the loop below starts
    // at 1.
    const auto requests = card.fake.WaitFor(5);
    ASSERT_EQ(requests.size(), 5u);
    std::vector<std::uint8_t> codes;
    for (std::size_t i = 1; i < requests.size(); ++i) {
        codes.push_back(requests[i].bytes[0]);
        EXPECT_EQ(requests[i].bytes.size(), 32u);
    }
    EXPECT_EQ(codes, (std::vector<std::uint8_t>{0x01, 0x07, 0x13, 0x12}));
    EXPECT_EQ(sarnel_sample_take(handle.get(), &sample), SARNEL_E_PENDING);

    const auto replies = SampleReplies(9);
    // A request's sender is the driver's own socket, and that is where the replies have to go.
    const sockaddr_in peer = requests[1].from;
    card.fake.SendTo(peer, replies[0]);
    // Inputs arrive while the status is still missing, so replies must be accepted out of the
    // order of the requests.
    card.fake.SendTo(peer, replies[2]);
    EXPECT_EQ(TakeWithin(handle.get(), sample, 20), SARNEL_E_PENDING);
    EXPECT_EQ(std::memcmp(&sample, &untouched, sizeof sample), 0) << "nothing written while pending";
    card.fake.SendTo(peer, replies[1]);
    card.fake.SendTo(peer, replies[3]);
    ASSERT_EQ(TakeWithin(handle.get(), sample), SARNEL_OK);
    // The counts and inputs came in the first round and the outputs in the second, so a take that
    // ended pending must have kept what it had read.
    EXPECT_EQ(sample.counts[0], 9);
    EXPECT_EQ(sample.inputs, 0x1234);
    EXPECT_EQ(sample.outputs, 0x56);
}

TEST(CardSplit, RepliesThatCameBeforeTheLastSendAreStaleAndTracedSo) {
    SilentCard card("127.0.90.3");
    std::atomic<int> batch{0};
    card.fake.OnRequest([&](FakeCard& self, const Received& r) {
        if (r.bytes[0] == 0xF0) {
            self.SendTo(r.from, Reply(0xF0));
            return;
        }
        // 0x01 is the first request of a send, so it opens a new batch, and the three requests
        // after it are answered under the same number.
        if (r.bytes[0] == 0x01) {
            ++batch;
        }
        // Each batch answers with its own number in the counts.
        for (const Bytes& reply : SampleReplies(static_cast<std::uint8_t>(batch.load()))) {
            if (reply[0] == r.bytes[0]) {
                self.SendTo(r.from, reply);
            }
        }
    });
    Frames trace;
    int result = 0;
    const CardHandle handle = OpenCard(card.uri, result, 0, 0, Keep, &trace);
    ASSERT_EQ(result, SARNEL_OK);
    ASSERT_EQ(sarnel_sample_send(handle.get()), SARNEL_OK);
    // The init reply and four others make 5. Without this wait, replies of the first batch could
    // arrive after the second send and no longer be stale.
    ASSERT_TRUE(card.fake.WaitSent(5)); // the first batch's replies are in the socket
    // Cleared here so that the counts below cover the second send and what follows: four replies
    // discarded from batch 1, four taken from batch 2.
    trace = Frames{};
    ASSERT_EQ(sarnel_sample_send(handle.get()), SARNEL_OK);
    ASSERT_TRUE(card.fake.WaitSent(9));
    sarnel_sample sample{};
    ASSERT_EQ(TakeWithin(handle.get(), sample), SARNEL_OK);
    EXPECT_EQ(sample.counts[0], 2) << "the second send's sample";
    int stale = 0;
    int taken = 0;
    for (const sarnel_frame& f : trace.frames) {
        stale += (f.sent == 0 && f.discarded != 0) ? 1 : 0;
        taken += (f.sent == 0 && f.discarded == 0) ? 1 : 0;
    }
    EXPECT_EQ(stale, 4);
    EXPECT_EQ(taken, 4);
}

TEST(CardSplit, OnlyRepliesThatKeepTheRulesAreTaken) {
    struct Case {
        const char* what;
        Bytes reply;
        bool fromOtherAddress;
    };
    // The code is one that was asked for, so the 33rd byte is the sole thing wrong with this
    // reply.
    Bytes longer(33, 0);
    longer[0] = 0x01;
    const std::vector<Case> cases = {
        {"from another address", Reply(0x01, {1}), true},
        {"a code not asked for", Reply(0x02, {1}), false},
        {"longer than 32 bytes", longer, false},
    };
    SilentCard card("127.0.90.4");
    Frames trace;
    int result = 0;
    const CardHandle handle = OpenCard(card.uri, result, 0, 0, Keep, &trace);
    ASSERT_EQ(result, SARNEL_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(sarnel_sample_send(handle.get()), SARNEL_OK);
        // The position of the case comes from its address in the vector, so `c` must stay a
        // reference. The init and four requests per case give 5, 9 and 13.
        const auto requests = card.fake.WaitFor(1 + 4 * (&c - cases.data() + 1));
        const sockaddr_in peer = requests.back().from;
        // The bad reply is sent before the good ones, so after this reset it should be the first
        // frame traced.
        trace = Frames{};
        if (c.fromOtherAddress) {
            card.fake.SendFrom("127.0.90.5", peer, c.reply);
        } else {
            card.fake.SendTo(peer, c.reply);
        }
        const auto replies = SampleReplies(3);
        // Starts at 1 to hold back the counts reply. If the bad reply were taken in its place, the
        // sample would be complete and the take below would not stay pending.
        for (std::size_t k = 1; k < replies.size(); ++k) {
            card.fake.SendTo(peer, replies[k]);
        }
        sarnel_sample sample{};
        EXPECT_EQ(TakeWithin(handle.get(), sample, 50), SARNEL_E_PENDING);
        ASSERT_FALSE(trace.frames.empty());
        EXPECT_EQ(trace.frames.front().sent, 0);
        EXPECT_EQ(trace.frames.front().discarded, 1);
        // The missing reply completes it.
        card.fake.SendTo(peer, replies[0]);
        // A discarded reply must not spoil the send: the right one still completes it.
        EXPECT_EQ(TakeWithin(handle.get(), sample), SARNEL_OK);
    }
}

TEST(CardSplit, OutputsGoOutWithTheNextSendOnlyAndItsSampleShowsThem) {
    UdpCardsim sim("127.0.90.6", {"--motion", "still", "--probe-period", "0"});
    ASSERT_TRUE(sim.Listening());
    int result = 0;
    const CardHandle card = OpenCard(sim.Uri(), result);
    ASSERT_EQ(result, SARNEL_OK);
    ASSERT_EQ(sarnel_sample_set_outputs(card.get(), 0xA5), SARNEL_OK);
    sarnel_sample sample{};
    ASSERT_EQ(sarnel_sample_send(card.get()), SARNEL_OK);
    ASSERT_EQ(TakeWithin(card.get(), sample), SARNEL_OK);
    // The sample already shows 0xA5, so within one send the outputs must be written before they
    // are read.
    EXPECT_EQ(sample.outputs, 0xA5);
    // The next send writes nothing: outputs changed meanwhile stay as they are.
    ASSERT_EQ(sarnel_write_outputs(card.get(), 0x01), SARNEL_OK);
    ASSERT_EQ(sarnel_sample_send(card.get()), SARNEL_OK);
    ASSERT_EQ(TakeWithin(card.get(), sample), SARNEL_OK);
    EXPECT_EQ(sample.outputs, 0x01);
}

TEST(CardSplit, ProbeEventsAreHandedOnceInSequenceAfterTheirReArm) {
    UdpCardsim sim("127.0.90.7", {"--motion", "still", "--probe-period", "300", "--verbose"});
    ASSERT_TRUE(sim.Listening());
    int result = 0;
    // A latch of the first press, made before the card object opened, is no event of the object.
    const CardHandle observer = OpenCard(sim.Uri(), result);
    ASSERT_EQ(result, SARNEL_OK);
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::uint32_t status = 0;
            return sarnel_read_status(observer.get(), &status) == SARNEL_OK &&
                   (status & SARNEL_STATUS_LATCHED_ALL) == SARNEL_STATUS_LATCHED_ALL;
        },
        std::chrono::seconds(5)));
    const CardHandle card = OpenCard(sim.Uri(), result);
    ASSERT_EQ(result, SARNEL_OK);
    // Nothing moves, so presses from now on latch 4321 on axis 0. A latch made before the preset
    // would show another value.
    ASSERT_EQ(sarnel_preset(card.get(), 0, 4321), SARNEL_OK);

    std::vector<sarnel_probe_event> events;
    bool sawLatched = false;
    // The deadline turns missing presses into a failed count of events instead of an endless loop.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (events.size() < 3 && std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(sarnel_sample_send(card.get()), SARNEL_OK);
        sarnel_sample sample{};
        ASSERT_EQ(TakeWithin(card.get(), sample), SARNEL_OK);
        sawLatched = sawLatched || (sample.status & SARNEL_STATUS_LATCHED_ALL) != 0;
        sarnel_probe_event event{};
        // The call returns SARNEL_OK with or without an event; `taken` is what tells the two
        // apart.
        int taken = 0;
        ASSERT_EQ(sarnel_sample_take_probe(card.get(), &event, &taken), SARNEL_OK);
        if (taken != 0) {
            events.push_back(event);
            EXPECT_EQ(sarnel_sample_take_probe(card.get(), &event, &taken), SARNEL_OK);
            EXPECT_EQ(taken, 0) << "handed once";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(sawLatched);
    ASSERT_EQ(events.size(), 3u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Sequence numbers start at 1 and have no gaps, so index 0 must carry 1. A lost or doubled
        // event would break this.
        EXPECT_EQ(events[i].sequence, i + 1);
        EXPECT_EQ(events[i].values[0], 4321) << "a press after the preset, never the stale latch";
    }
    EXPECT_TRUE(sim.Process().WaitLog("reset latch flag"));
}

// The codes the trace saw sent.
std::vector<std::uint8_t> SentCodes(const Frames& trace) {
    std::vector<std::uint8_t> sent;
    // Walks by index because the code of a frame is in the parallel vector.
    for (std::size_t i = 0; i < trace.frames.size(); ++i) {
        if (trace.frames[i].sent != 0) {
            sent.push_back(trace.codes[i]);
        }
    }
    return sent;
}

bool Has(const std::vector<std::uint8_t>& codes, std::uint8_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TEST(CardSplit, ACardLeftToAnotherTakesNoProbeEventAndLeavesItsLatchSet) {
    UdpCardsim sim("127.0.89.1", {"--motion", "still", "--probe-period", "200"});
    ASSERT_TRUE(sim.Listening());
    Frames trace;
    int result = 0;
    const CardHandle card = OpenCard(sim.Uri(), result, 0, 0, Keep, &trace);
    ASSERT_EQ(result, SARNEL_OK);
    // Turned off before the first send, so no sample of this card ever handles the latch.
    ASSERT_EQ(sarnel_sample_set_probe(card.get(), 0), SARNEL_OK);
    trace = Frames{};
    // Send and take until the card latched a press, and as long again after it.
    sarnel_probe_event event{};
    int taken = 0;
    int latchedSamples = 0;
    // Both loops of this test share this deadline; the second gets what the first leaves of the
    // ten seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Fifty samples, at least 2 ms apart, see the latch set. Had this card reset it, the count
    // would have trouble getting there.
    while (latchedSamples < 50 && std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(sarnel_sample_send(card.get()), SARNEL_OK);
        sarnel_sample sample{};
        ASSERT_EQ(TakeWithin(card.get(), sample), SARNEL_OK);
        latchedSamples += (sample.status & SARNEL_STATUS_LATCHED_ALL) == SARNEL_STATUS_LATCHED_ALL ? 1 : 0;
        ASSERT_EQ(sarnel_sample_take_probe(card.get(), &event, &taken), SARNEL_OK);
        EXPECT_EQ(taken, 0) << "no event while the latch is left to another";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(latchedSamples, 50) << "the latch stays set";
    std::vector<std::uint8_t> sent = SentCodes(trace);
    EXPECT_FALSE(Has(sent, 0x03)) << "no latch values asked";
    EXPECT_FALSE(Has(sent, 0x08)) << "no latch reset";

    // Taking again: the latch set meanwhile is reset without an event, the next press is event 1.
    ASSERT_EQ(sarnel_preset(card.get(), 0, 99), SARNEL_OK);
    ASSERT_EQ(sarnel_sample_set_probe(card.get(), 1), SARNEL_OK);
    // Cleared so that the first 0x03 found below belongs to the time after taking was turned on
    // again.
    trace = Frames{};
    taken = 0;
    while (taken == 0 && std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(sarnel_sample_send(card.get()), SARNEL_OK);
        sarnel_sample sample{};
        ASSERT_EQ(TakeWithin(card.get(), sample), SARNEL_OK);
        ASSERT_EQ(sarnel_sample_take_probe(card.get(), &event, &taken), SARNEL_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(taken, 1);
    EXPECT_EQ(event.sequence, 1u);
    EXPECT_EQ(event.values[0], 99) << "a press after taking began again, never the latch left set";
    sent = SentCodes(trace);
    const auto read = std::find(sent.begin(), sent.end(), 0x03);
    ASSERT_NE(read, sent.end());
    // Looks just at the codes sent before the first latch read: a reset has to be among them, or
    // that read could return the old press.
    EXPECT_TRUE(Has({sent.begin(), read}, 0x08)) << "the old latch reset before any was read";
}

TEST(CardSplit, TheLockIsOnlyTriedAndRs485AndNullAreRefused) {
    SilentCard card("127.0.90.8");
    int result = 0;
    // The long timeout keeps the reader waiting until the test answers it, so the calls below meet
    // a held lock.
    const CardHandle handle = OpenCard(card.uri, result, 5000);
    ASSERT_EQ(result, SARNEL_OK);
    // Another thread waits inside a blocking read of the card.
    std::thread reader([&] {
        std::uint32_t status = 0;
        sarnel_read_status(handle.get(), &status);
    });
    // The second request is the reader's status request. Once it is seen, the reader is inside its
    // call and holds the lock.
    const auto requests = card.fake.WaitFor(2);
    ASSERT_EQ(requests.size(), 2u);
    sarnel_sample sample{};
    sarnel_probe_event event{};
    int taken = 0;
    EXPECT_EQ(sarnel_sample_send(handle.get()), SARNEL_E_BUSY);
    EXPECT_EQ(sarnel_sample_take(handle.get(), &sample), SARNEL_E_BUSY);
    EXPECT_EQ(sarnel_sample_set_outputs(handle.get(), 1), SARNEL_E_BUSY);
    EXPECT_EQ(sarnel_sample_take_probe(handle.get(), &event, &taken), SARNEL_E_BUSY);
    EXPECT_EQ(sarnel_sample_set_probe(handle.get(), 0), SARNEL_E_BUSY);
    // The status reply lets the reader finish. It has to be joined before the argument checks
    // below, which would otherwise still meet a busy card.
    card.fake.SendTo(requests[1].from, Reply(0x07));
    reader.join();
    EXPECT_EQ(card.fake.All().size(), 2u) << "nothing sent while busy";

    EXPECT_EQ(sarnel_sample_send(nullptr), SARNEL_E_INVALID);
    EXPECT_EQ(sarnel_sample_take(nullptr, &sample), SARNEL_E_INVALID);
    EXPECT_EQ(sarnel_sample_take(handle.get(), nullptr), SARNEL_E_INVALID);
    EXPECT_EQ(sarnel_sample_take_probe(handle.get(), nullptr, &taken), SARNEL_E_INVALID);

    Rs485Cardsim rs;
    ASSERT_FALSE(rs.Link().empty());
    // The serial card opens well, so the results below come from the kind of link and not from a
    // fault.
    const CardHandle serial = OpenCard("rs485:" + rs.Link(), result);
    ASSERT_EQ(result, SARNEL_OK);
    EXPECT_EQ(sarnel_sample_send(serial.get()), SARNEL_E_UNSUPPORTED);
    EXPECT_EQ(sarnel_sample_take(serial.get(), &sample), SARNEL_E_UNSUPPORTED);
    EXPECT_EQ(sarnel_sample_set_outputs(serial.get(), 1), SARNEL_E_UNSUPPORTED);
    EXPECT_EQ(sarnel_sample_set_probe(serial.get(), 0), SARNEL_E_UNSUPPORTED);
    EXPECT_EQ(sarnel_sample_set_probe(nullptr, 0), SARNEL_E_INVALID);
}

void CloseFromTrace(void* user, const sarnel_card*, const sarnel_frame*) {
    auto** card = static_cast<sarnel_card**>(user);
    // The pointer doubles as the mark that the card is closed: later frames of the same send find
    // it null and do not close again.
    if (*card != nullptr) {
        sarnel_close(*card);
        *card = nullptr;
    }
}

TEST(CardSplit, AClosedFromItsTraceIsFreedWhenTheSendEnds) {
    SilentCard card("127.0.90.10");
    int result = 0;
    CardHandle handle = OpenCard(card.uri, result);
    ASSERT_EQ(result, SARNEL_OK);
    // Ownership leaves the handle, or its destructor would close the card a second time. `raw` is
    // for the calls, while `toClose` is the copy the callback closes and clears.
    sarnel_card* raw = handle.release();
    sarnel_card* toClose = raw;
    ASSERT_EQ(sarnel_set_trace(raw, CloseFromTrace, &toClose), SARNEL_OK);
    // The first frame's callback closes the card; the send goes on with it and frees it at its end
    // (the sanitizer builds see any use after that).
    EXPECT_EQ(sarnel_sample_send(raw), SARNEL_OK);
    EXPECT_EQ(toClose, nullptr);
    // The init and four requests: the whole send went out although the card was closed during its
    // first frame.
    EXPECT_EQ(card.fake.WaitFor(5).size(), 5u);
}

TEST(CardSplit, SendsAndTakesAllocateNothing) {
    // Frequent probe presses bring reading and resetting the latch into the measured loop.
    UdpCardsim sim("127.0.90.9", {"--probe-period", "50"});
    ASSERT_TRUE(sim.Listening());
    int result = 0;
    const CardHandle card = OpenCard(sim.Uri(), result);
    ASSERT_EQ(result, SARNEL_OK);
    // Taken after the open, so what opening allocates does not count. Anything added to the loop
    // that allocates on this thread fails the test as well.
    const std::uint64_t before = ThreadAllocations();
    int complete = 0;
    for (int i = 0; i < 200; ++i) {
        sarnel_sample_set_outputs(card.get(), static_cast<std::uint8_t>(i));
        ASSERT_EQ(sarnel_sample_send(card.get()), SARNEL_OK);
        sarnel_sample sample{};
        complete += TakeWithin(card.get(), sample) == SARNEL_OK ? 1 : 0;
        sarnel_probe_event event{};
        int taken = 0;
        sarnel_sample_take_probe(card.get(), &event, &taken);
    }
    EXPECT_EQ(ThreadAllocations(), before);
    // Guards the check above: without enough complete samples, an unchanged count would say little
    // about taking one.
    EXPECT_GT(complete, 150);
}

} // namespace
