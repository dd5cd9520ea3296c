// Feeds arbitrary byte streams through the RS485 receiver's frame handling and checks what it
// files: only whole good replies, each in its own slot, never over an unconsumed one.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rs485_command_table.h"
#include "rs485_receiver.h"

namespace {

using namespace sarnel;

// The port's input queue as a buffer.
class Queue final : public RxSource {
public:
    int Queued() override { return static_cast<int>(pendingSize); }
    long Read(std::uint8_t* buffer, std::size_t count) override {
        const std::size_t n = count < pendingSize ? count : pendingSize;
        std::memcpy(buffer, pending, n);
        std::memmove(pending, pending + n, pendingSize - n);
        pendingSize -= n;
        return static_cast<long>(n);
    }
    void Purge() override { pendingSize = 0; }
    void Arrive(const std::uint8_t* bytes, std::size_t count) {
        if (count > sizeof pending - pendingSize) {
            count = sizeof pending - pendingSize;
        }
        std::memcpy(pending + pendingSize, bytes, count);
        pendingSize += count;
    }

private:
    std::uint8_t pending[4096];
    std::size_t pendingSize = 0;
};

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

constexpr std::uint32_t kSlotMask = 0x0067FFFFu; // bits 0-18, 21, 22

// One receiver pass, then the checks on what it did with the frame it read.
void Pass(Queue& queue, Rs485Slots& slots) {
    const std::uint32_t received = slots.received.load();
    const std::uint32_t errors = slots.checkErrors.load();
    std::uint8_t stores[kSlotCount][kPayloadSize];
    std::memcpy(stores, slots.stores, sizeof stores);
    std::uint8_t frame[kReplySize];
    const int queued = queue.Queued();
    const RxStep step = Rx_Take_Frame(queue, slots, frame);
    Require((queued >= 16) == (step == RxStep::kFrameRead));
    if (step != RxStep::kFrameRead) {
        Require(slots.received.load() == received && slots.checkErrors.load() == errors);
        return;
    }
    Require(queue.Queued() == 0);
    Require((slots.received.load() & ~kSlotMask) == 0 && (slots.checkErrors.load() & ~kSlotMask) == 0);
    Require(slots.refusal.load() <= 1 && slots.errorNotice.load() <= 1);
    const std::uint32_t filed = slots.received.load() & ~received;
    const CommandRow* row = frame[0] == 0xAA ? Row_For_Code(frame[1]) : nullptr;
    std::uint8_t check = 0;
    for (std::size_t i = 1; i < 14; ++i) {
        check ^= frame[i];
    }
    const bool good = row != nullptr && frame[15] == 0xEE && frame[14] == check;
    const std::uint32_t bit = row != nullptr ? 1u << row->slotBit : 0;
    // A bit is set only by a good reply for its own slot whose bit was clear.
    Require(filed == (good && (received & bit) == 0 ? bit : 0));
    Require((slots.received.load() & received) == received);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const bool refilled = filed == (1u << slot) && row->decode != nullptr;
        if (refilled) {
            Require(std::memcmp(slots.stores[slot], frame + 2, kPayloadSize) == 0);
        } else {
            Require(std::memcmp(slots.stores[slot], stores[slot], kPayloadSize) == 0);
        }
    }
    // Only a reply for a slot with a wrong check byte raises that slot's check-error bit.
    const bool badCheck = row != nullptr && frame[15] == 0xEE && frame[14] != check;
    Require((slots.checkErrors.load() & ~errors) == (badCheck && (errors & bit) == 0 ? bit : 0));
}

} // namespace

// Input: a run of chunks, each one control byte and then bytes that arrive on the line. The
// control byte's low 5 bits say how many bytes arrive, bit 5 runs a receiver pass, bit 6
// consumes the slots whose bits the next byte selects, as exchanges would; bit 7 first makes
// the next 13 bytes a well-formed reply (command selector, payload).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Queue queue;
    static Rs485Slots slots;
    queue.Purge();
    slots.received = 0;
    slots.checkErrors = 0;
    slots.refusal = 0;
    slots.errorNotice = 0;
    std::memset(slots.stores, 0, sizeof slots.stores);

    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t control = data[at++];
        if ((control & 0x80) != 0 && size - at >= 13) {
            // A well-formed reply for one of the commands, the payload taken from the input.
            std::uint8_t reply[kReplySize] = {0xAA};
            const auto command = static_cast<Command>(data[at] % static_cast<int>(Command::kCount));
            reply[1] = Row_For(command).code;
            std::memcpy(reply + 2, data + at + 1, kPayloadSize);
            for (std::size_t i = 1; i < 14; ++i) {
                reply[14] ^= reply[i];
            }
            reply[15] = 0xEE;
            queue.Arrive(reply, sizeof reply);
            at += 13;
        }
        std::size_t count = control & 0x1F;
        if (count > size - at) {
            count = size - at;
        }
        queue.Arrive(data + at, count);
        at += count;
        if ((control & 0x20) != 0) {
            Pass(queue, slots);
        }
        if ((control & 0x40) != 0 && at < size) {
            const std::uint32_t consume = static_cast<std::uint32_t>(data[at++]) * 0x00010101u;
            slots.received.fetch_and(~consume);
            slots.checkErrors.fetch_and(~consume);
            slots.refusal = 0;
            slots.errorNotice = 0;
        }
    }
    while (queue.Queued() >= 16) {
        Pass(queue, slots);
    }
    return 0;
}
