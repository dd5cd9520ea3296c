// The trace of a card: hands each frame to the card's callback, marking the call as inside it.
#pragma once

#include <cstdint>

#include "sarnel_card.h"

namespace sarnel {

struct TraceHook {
    sarnel_trace_fn fn = nullptr;
    void* user = nullptr;
    const sarnel_card* card = nullptr;
};

// CLOCK_REALTIME now, in nanoseconds.
std::int64_t Realtime_Ns();

// Calls the hook's callback, if any, with one frame; while it runs, In_Trace_Callback(card) is true
// on this thread.
void Trace_Frame(const TraceHook& hook, bool sent, bool discarded, std::int64_t timeNs,
                 const std::uint8_t* bytes, std::uint32_t length);

// True while this thread is inside the trace callback of `card`.
bool In_Trace_Callback(const sarnel_card* card);

} // namespace sarnel
