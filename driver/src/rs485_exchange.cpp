// The RS485 exchange: pause, send, then look at the slot's flags until the reply or the time-out.
#include "rs485_exchange.h"

#include <unistd.h>

#include "bounded_wait.h"
#include "sarnel.h"

namespace sarnel {

namespace {

constexpr int kLookIntervalMs = 1;
// With a pause after each look, this bounds the wait by count, at roughly 100 ms, instead of by a
// deadline.
constexpr int kLooks = 100;

// Makes one try. The pause sits here, ahead of Begin_Exchange, so a repeated request is spaced
// from the one before it just as a first request is.
int Exchange_Once(Rs485Link& link, const CommandRow& row, const std::uint8_t* params, std::size_t count,
                  const CommandOutputs& outputs, bool firstTry) {
    Rs485Slots& slots = link.slots;
    Pause_Ms(kRs485PauseMs);
    if (Begin_Exchange(link, row, params, count, firstTry) != kStillWaiting) {
        return SARNEL_RS485_NOT_SENT;
    }

    const bool looks = !link.cardRules || link.timeout.count() == 0;
    // Taken after the send, so neither the pause nor the write uses up the reply time.
    const auto deadline = Monotonic::now() + link.timeout;
    for (int tries = 0;;) {
        const int result = Look_At_Slot(slots, row, outputs);
        if (result != kStillWaiting) {
            if (link.cardRules) {
                // Read before the trace is drained, while the slot's time still belongs to the
                // result just found. Any result but OK passes -1, which marks all drained frames
                // as discarded.
                link.replyNs = slots.times[row.slotBit];
                Drain_Trace(link, result == SARNEL_RS485_OK ? row.code : -1);
            }
            return result;
        }
        if (looks) {
            Pause_Ms(kLookIntervalMs);
            if (++tries >= kLooks) {
                break;
            }
            continue;
        }
        // Tested after the look, so a reply filed while the poll ran up to the deadline is still
        // taken.
        if (Monotonic::now() >= deadline) {
            break;
        }
        pollfd filed{link.filedFd, POLLIN, 0};
        Poll_Until(&filed, 1, deadline);
        // Cleared before the next look, not after it: a signal raised between a look and a later
        // clear would be lost, and the poll would sleep although a frame was filed.
        Clear_Filed_Signal(link);
    }
    if (link.cardRules) {
        Drain_Trace(link, -1);
    }
    return SARNEL_RS485_NO_REPLY;
}

} // namespace

int Begin_Exchange(Rs485Link& link, const CommandRow& row, const std::uint8_t* params, std::size_t count,
                   bool firstTry) {
    if (link.cardRules) {
        // Frames left from earlier go to the trace before the send, so none of them can be
        // reported as the reply to this request.
        Drain_Trace(link, -1);
        Clear_Filed_Signal(link);
    }
    // A reply filed before this request went out answers an earlier call: it is not this one's.
    link.slots.received.fetch_and(~(1u << row.slotBit), std::memory_order_acq_rel);
    const std::uint32_t written = Send_Frame(link, row.code, params, count);
    // Without card rules a partial write, say 5 of the 8 bytes, still counts as sent and the wait
    // begins; with them it ends the command and marks the link failed.
    if (written == 0 || (link.cardRules && written < kRequestSize)) {
        if (link.cardRules) {
            link.failed.store(true, std::memory_order_release);
        }
        return SARNEL_RS485_NOT_SENT;
    }
    // Retries leave this time alone, so it spans the whole command, while sentNs belongs to the
    // latest send.
    if (link.cardRules && firstTry) {
        link.firstSendNs = link.sentNs;
    }
    return kStillWaiting;
}

// Errors are tested first, so a check error wins over a reply filed in the same slot. The error
// and refusal notices have one shared flag each, not one per slot, so whichever command looks
// first consumes them.
int Look_At_Slot(Rs485Slots& slots, const CommandRow& row, const CommandOutputs& outputs) {
    const std::uint32_t bit = 1u << row.slotBit;
    if ((slots.checkErrors.load(std::memory_order_acquire) & bit) != 0 ||
        (slots.errorNotice.load(std::memory_order_acquire) & 1u) != 0) {
        slots.checkErrors.fetch_and(~bit, std::memory_order_acq_rel);
        slots.errorNotice.fetch_and(~1u, std::memory_order_acq_rel);
        return SARNEL_RS485_CHECK_ERROR;
    }
    if (row.refusal && (slots.refusal.load(std::memory_order_acquire) & 1u) != 0) {
        slots.refusal.fetch_and(~1u, std::memory_order_acq_rel);
        return SARNEL_RS485_REFUSED;
    }
    if ((slots.received.load(std::memory_order_acquire) & bit) != 0) {
        if (row.decode != nullptr) {
            row.decode(slots.stores[row.slotBit], outputs);
        }
        // Release: the copy is done before the receiver may refill the store.
        slots.received.fetch_and(~bit, std::memory_order_release);
        return SARNEL_RS485_OK;
    }
    return kStillWaiting;
}

void Drain_Trace(Rs485Link& link, int takenCode) {
    if (link.trace.fn == nullptr) {
        return;
    }
    Rs485TraceRing& ring = link.traced;
    bool taken = false;
    for (;;) {
        Rs485TraceRing::Entry entry{};
        {
            // The lock covers the copy of one entry only; the trace callback runs outside it and
            // cannot hold up a thread that needs the ring.
            const std::lock_guard<std::mutex> hold(ring.lock);
            if (ring.count == 0) {
                return;
            }
            entry = ring.entries[ring.first];
            ring.first = (ring.first + 1) % Rs485TraceRing::kFrames;
            --ring.count;
        }
        // Byte 1 is the code. Only the first filed match is the taken reply; a second frame with
        // the same code is traced as discarded.
        const bool isReply = !taken && entry.filed && takenCode >= 0 && entry.bytes[1] == takenCode;
        taken = taken || isReply;
        Trace_Frame(link.trace, false, !isReply, entry.timeNs, entry.bytes, kReplySize);
    }
}

void Clear_Filed_Signal(const Rs485Link& link) {
    if (link.filedFd >= 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(link.filedFd, &count, sizeof count);
    }
}

// Only NO_REPLY and CHECK_ERROR are tried again: with retries at 2 the request goes out at most
// three times, and the last try's result is returned.
int Exchange(Rs485Link& link, const CommandRow& row, const std::uint8_t* params, std::size_t count,
             const CommandOutputs& outputs) {
    if (!link.cardRules) {
        return Exchange_Once(link, row, params, count, outputs, true);
    }
    int result = SARNEL_RS485_NO_REPLY;
    for (int attempt = 0; attempt <= link.retries; ++attempt) {
        result = Exchange_Once(link, row, params, count, outputs, attempt == 0);
        if (result != SARNEL_RS485_NO_REPLY && result != SARNEL_RS485_CHECK_ERROR) {
            break;
        }
    }
    return result;
}

} // namespace sarnel
