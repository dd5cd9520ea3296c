// The trace of a card: hands each frame to the card's callback, marking the call as inside it.
#include "trace_hook.h"

#include <ctime>

namespace sarnel {

namespace {
thread_local const sarnel_card* tracingCard = nullptr;
} // namespace

std::int64_t Realtime_Ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void Trace_Frame(const TraceHook& hook, bool sent, bool discarded, std::int64_t timeNs,
                 const std::uint8_t* bytes, std::uint32_t length) {
    if (hook.fn == nullptr) {
        return;
    }
    const sarnel_frame frame{sent ? 1 : 0, discarded ? 1 : 0, timeNs, bytes, length};
    const sarnel_card* outer = tracingCard;
    tracingCard = hook.card;
    hook.fn(hook.user, hook.card, &frame);
    tracingCard = outer;
}

bool In_Trace_Callback(const sarnel_card* card) {
    return card != nullptr && tracingCard == card;
}

} // namespace sarnel
