// The RS485 exchange: pause, send, then look at the slot's flags every millisecond.
#include "rs485_exchange.h"

#include "bounded_wait.h"
#include "rs485_link.h"
#include "sarnel.h"

namespace sarnel {

namespace {

constexpr int kPauseBeforeRequestMs = 3;
constexpr int kLookIntervalMs = 1;
constexpr int kLooks = 100;

} // namespace

int Exchange(const CommandRow& row, const std::uint8_t* params, std::size_t count,
             const CommandOutputs& outputs) {
    Rs485Slots& slots = Rs485().slots;
    const std::uint32_t bit = 1u << row.slotBit;

    Pause_Ms(kPauseBeforeRequestMs);
    // A reply filed before this request went out answers an earlier call: it is not this one's.
    slots.received.fetch_and(~bit, std::memory_order_acq_rel);
    if (Send_Frame(row.code, params, count) == 0) {
        return SARNEL_RS485_NOT_SENT;
    }

    for (int tries = 0;;) {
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
        Pause_Ms(kLookIntervalMs);
        if (++tries >= kLooks) {
            return SARNEL_RS485_NO_REPLY;
        }
    }
}

} // namespace sarnel
