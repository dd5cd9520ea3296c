// The state of a card's sample in two halves: what the last send asked, what its take has, and
// the probe event under way.
#pragma once

#include <cstdint>

#include "sarnel_card.h"

namespace sarnel {

// Where a probe event stands: what the next send asks for it.
enum class ProbeStep : std::uint8_t {
    kIdle,  // nothing latched, or an event not yet handed: nothing asked
    kRead,  // a new latch: the latch values are asked
    kReset, // the values are in: the latch is reset, ahead of the status
    kStale, // a latch older than the object: reset without an event
};

struct SplitSample {
    bool outstanding = false; // a send whose sample is not taken yet
    std::int64_t sentNs = 0;  // when it went out: replies stamped earlier are stale
    unsigned wanted = 0;      // the replies it asked for, bit k for kSplitCodes[k]
    unsigned got = 0;         // those that came in
    ProbeStep asked = ProbeStep::kIdle;
    sarnel_sample sample{};
    std::int32_t latch[6] = {};
    bool outputsPending = false; // the next send writes `outputs`
    std::uint8_t outputs = 0;
    bool takeProbe = true; // probe events are taken: latch values asked, the latch reset
    ProbeStep probe = ProbeStep::kIdle;
    bool eventReady = false; // `event` is confirmed and not handed yet
    sarnel_probe_event event{};
    std::uint32_t events = 0; // events handed so far
};

} // namespace sarnel
