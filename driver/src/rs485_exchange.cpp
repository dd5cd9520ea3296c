// The RS485 exchange: pause, send, then look at the slot's flags every millisecond.
#include "rs485_exchange.h"

#include "rs485_link.h"
#include "serial_wait.h"

namespace sarnel {

namespace {

constexpr int k_pause_before_request_ms = 3;
constexpr int k_look_interval_ms = 1;
constexpr int k_looks = 100;

} // namespace

int Exchange(const Command_Row& row, const std::uint8_t* params, std::size_t count,
             const Command_Outputs& outputs) {
    Rs485_Slots& slots = Rs485().slots;
    const std::uint32_t bit = 1u << row.slot_bit;

    Pause_Ms(k_pause_before_request_ms);
    // A reply filed before this request went out answers an earlier call: it is not this one's.
    slots.received.fetch_and(~bit, std::memory_order_acq_rel);
    if (Send_Frame(row.code, params, count) == 0)
        return 0;

    for (int tries = 0;;) {
        if ((slots.check_errors.load(std::memory_order_acquire) & bit) != 0 ||
            (slots.error_notice.load(std::memory_order_acquire) & 1u) != 0) {
            slots.check_errors.fetch_and(~bit, std::memory_order_acq_rel);
            slots.error_notice.fetch_and(~1u, std::memory_order_acq_rel);
            return -2;
        }
        if (row.refusal && (slots.refusal.load(std::memory_order_acquire) & 1u) != 0) {
            slots.refusal.fetch_and(~1u, std::memory_order_acq_rel);
            return -3;
        }
        if ((slots.received.load(std::memory_order_acquire) & bit) != 0) {
            if (row.decode != nullptr)
                row.decode(slots.stores[row.slot_bit], outputs);
            // Release: the copy is done before the receiver may refill the store.
            slots.received.fetch_and(~bit, std::memory_order_release);
            return 1;
        }
        Pause_Ms(k_look_interval_ms);
        if (++tries >= k_looks)
            return -1;
    }
}

} // namespace sarnel
