// The sample in two halves: a send that returns at once, a take that never waits, and the probe
// event carried along them.
#include <sys/socket.h>

#include <cstring>
#include <mutex>

#include "card.h"
#include "le_bytes.h"
#include "net_commands.h"

using namespace sarnel;

namespace {

constexpr std::uint8_t kGetLatch = 0x03;     // the latch values request
constexpr std::uint8_t kResetLatch = 0x08;   // the latch reset, send-only
constexpr std::uint8_t kWriteOutputs = 0x11; // all eight outputs, send-only

// The replies a send can ask for; bit k of SplitSample::wanted and got is kCodes[k].
constexpr std::uint8_t kCodes[] = {kNetGetEncoder, kNetReadLatchStatus, kNetReadInPort, kNetReadOutPort,
                                   kGetLatch};
constexpr int kCodeCount = 5;
constexpr unsigned kSampleBits = 0xF; // the four of the sample
constexpr unsigned kLatchBit = 1u << 4;
// One take reads at most this many batches of datagrams, so that a flood cannot hold it.
constexpr int kTakeBatches = 8;
constexpr int kBatch = 8;

// The checks of every call here, and the card's lock tried, never waited for; a sarnel_close from
// inside the call (its trace callback) frees the card when the call ends, as for every call.
class SplitCall {
public:
    explicit SplitCall(sarnel_card* card) : card(card), result(Card_Precheck(card)) {
        if (result != SARNEL_OK) {
            return;
        }
        if (card->link != SARNEL_LINK_UDP) {
            result = SARNEL_E_UNSUPPORTED;
            return;
        }
        hold = std::unique_lock<std::mutex>(card->lock, std::try_to_lock);
        if (!hold.owns_lock() || !Begin_Call(card)) {
            result = SARNEL_E_BUSY;
            return;
        }
        begun = true;
    }
    ~SplitCall() {
        if (begun) {
            hold.unlock();
            End_Call(card);
        }
    }
    SplitCall(const SplitCall&) = delete;
    SplitCall& operator=(const SplitCall&) = delete;
    int Result() const { return result; }

private:
    sarnel_card* card;
    int result;
    bool begun = false;
    std::unique_lock<std::mutex> hold;
};

void Store(SplitSample& split, const std::uint8_t* reply) {
    for (int k = 0; k < kCodeCount; ++k) {
        const unsigned bit = 1u << k;
        if (reply[0] != kCodes[k] || (split.wanted & bit) == 0 || (split.got & bit) != 0) {
            continue;
        }
        split.got |= bit;
        switch (k) {
        case 0:
            for (int axis = 0; axis < 3; ++axis) {
                split.sample.counts[axis] = Get_I32(reply + 1 + 4 * axis);
            }
            break;
        case 1:
            split.sample.status = Get_U32(reply + 1);
            break;
        case 2:
            split.sample.inputs = Get_U16(reply + 1);
            break;
        case 3:
            split.sample.outputs = reply[1];
            break;
        default:
            for (int i = 0; i < 6; ++i) {
                split.latch[i] = Get_I32(reply + 1 + 4 * i);
            }
            break;
        }
    }
}

// Moves the probe event on by a complete sample of a send that asked `split.asked`.
void Step_Probe(sarnel_card& card) {
    SplitSample& split = card.split;
    if (!split.takeProbe) {
        Note_Status(card, split.sample.status);
        return;
    }
    const bool latched = (split.sample.status & SARNEL_STATUS_LATCHED_ALL) == SARNEL_STATUS_LATCHED_ALL;
    const bool clear = (split.sample.status & SARNEL_STATUS_LATCHED_ALL) == 0;
    switch (split.asked) {
    case ProbeStep::kIdle:
        if (split.probe == ProbeStep::kIdle && latched && !split.eventReady) {
            split.probe = card.armed ? ProbeStep::kRead : ProbeStep::kStale;
        }
        break;
    case ProbeStep::kRead:
        if ((split.got & kLatchBit) != 0 && latched) {
            split.probe = ProbeStep::kReset;
        } else if (!latched) {
            split.probe = ProbeStep::kIdle; // reset by another call meanwhile: its event, not ours
        }
        break;
    case ProbeStep::kReset:
    case ProbeStep::kStale:
        if (clear) {
            if (split.asked == ProbeStep::kReset) {
                split.event.sequence = ++split.events;
                std::memcpy(split.event.values, split.latch, sizeof split.latch);
                split.eventReady = true;
            }
            card.armed = true;
            split.probe = ProbeStep::kIdle;
        }
        break;
    }
    Note_Status(card, split.sample.status);
}

} // namespace

extern "C" {

int sarnel_sample_send(sarnel_card* card) {
    const SplitCall call(card);
    if (call.Result() != SARNEL_OK) {
        return call.Result();
    }
    SplitSample& split = card->split;
    std::uint8_t requests[8][kDatagramSize] = {};
    int count = 0;
    if (split.outputsPending) {
        requests[count][0] = kWriteOutputs;
        requests[count++][1] = split.outputs;
    }
    // The latch values are read before the reset, and the reset goes ahead of the status that confirms it.
    split.wanted = kSampleBits;
    if (split.probe == ProbeStep::kRead) {
        requests[count++][0] = kGetLatch;
        split.wanted |= kLatchBit;
    } else if (split.probe == ProbeStep::kReset || split.probe == ProbeStep::kStale) {
        requests[count++][0] = kResetLatch;
    }
    for (int k = 0; k < 4; ++k) {
        requests[count++][0] = kCodes[k];
    }
    split.outstanding = false;
    split.got = 0;
    split.asked = split.probe;
    if (Link_Send_Many(card->net, requests, count, kDatagramSize, MSG_DONTWAIT) != count) {
        return SARNEL_E_SEND;
    }
    split.outputsPending = false;
    split.sentNs = card->net.sentNs;
    split.sample = sarnel_sample{};
    split.sample.request_ns = split.sentNs;
    split.outstanding = true;
    return SARNEL_OK;
}

int sarnel_sample_take(sarnel_card* card, sarnel_sample* sample) {
    const SplitCall call(card);
    if (call.Result() != SARNEL_OK) {
        return call.Result();
    }
    if (sample == nullptr) {
        return SARNEL_E_INVALID;
    }
    SplitSample& split = card->split;
    if (!split.outstanding) {
        return SARNEL_E_INVALID;
    }
    std::uint8_t codes[kCodeCount];
    int codeCount = 0;
    for (int k = 0; k < kCodeCount; ++k) {
        if ((split.wanted & (1u << k)) != 0) {
            codes[codeCount++] = kCodes[k];
        }
    }
    for (int batch = 0; batch < kTakeBatches; ++batch) {
        std::uint8_t replies[kBatch][kDatagramSize];
        bool accepted[kBatch] = {};
        const int taken =
            Link_Take_Replies(card->net, codes, codeCount, replies, accepted, kBatch, split.sentNs);
        for (int i = 0; i < taken; ++i) {
            if (accepted[i]) {
                Store(split, replies[i]);
                split.sample.reply_ns = card->net.replyNs;
            }
        }
        if (taken < kBatch || split.got == split.wanted) {
            break;
        }
    }
    if ((split.got & kSampleBits) != kSampleBits) {
        return SARNEL_E_PENDING;
    }
    split.outstanding = false;
    Step_Probe(*card);
    *sample = split.sample;
    return SARNEL_OK;
}

int sarnel_sample_set_outputs(sarnel_card* card, uint8_t bits) {
    const SplitCall call(card);
    if (call.Result() != SARNEL_OK) {
        return call.Result();
    }
    card->split.outputs = bits;
    card->split.outputsPending = true;
    return SARNEL_OK;
}

int sarnel_sample_set_probe(sarnel_card* card, int take) {
    const SplitCall call(card);
    if (call.Result() != SARNEL_OK) {
        return call.Result();
    }
    SplitSample& split = card->split;
    const bool on = take != 0;
    if (on == split.takeProbe) {
        return SARNEL_OK;
    }
    split.takeProbe = on;
    split.probe = ProbeStep::kIdle;
    if (on) {
        // The latch was another's meanwhile: what it holds now is no event of this object.
        card->armed = false;
    }
    return SARNEL_OK;
}

int sarnel_sample_take_probe(sarnel_card* card, sarnel_probe_event* event, int* taken) {
    const SplitCall call(card);
    if (call.Result() != SARNEL_OK) {
        return call.Result();
    }
    if (event == nullptr || taken == nullptr) {
        return SARNEL_E_INVALID;
    }
    *taken = card->split.eventReady ? 1 : 0;
    if (card->split.eventReady) {
        *event = card->split.event;
        card->split.eventReady = false;
    }
    return SARNEL_OK;
}

} // extern "C"
