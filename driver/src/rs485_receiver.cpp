// The RS485 receiver: waits on the port without spinning, takes whole 16-byte frames, files them,
// and drops the bytes of a broken one.
#include "rs485_receiver.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <unistd.h>

#include "bounded_wait.h"
#include "rs485_command_table.h"
#include "trace_hook.h"

namespace sarnel {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// While a frame is incomplete the receiver looks again after this pause.
constexpr milliseconds kIncompletePause{1};
// Serial framing's silence rule (Modbus RTU ends a frame after 3.5 characters): bytes that get no
// follower for this many character times are a broken frame.
constexpr int kSilenceCharacters = 4;
// Start bit, 8 data bits, parity, 2 stop bits: the longest character a line may use.
constexpr int kBitsPerCharacter = 12;
// Never shorter: a USB adapter whose latency timer stays on (16 ms) may hold back a frame's rest.
constexpr milliseconds kSilenceFloor{20};
// A port that reports failure (gone, hung up) is looked at again only this often.
constexpr milliseconds kFailedPause{100};
// Longest wait on an idle port before the run flag is read again (the wake-up ends it sooner).
constexpr milliseconds kIdleWait{500};

class PortSource final : public RxSource {
public:
    explicit PortSource(const SerialPort& serialPort) : port(serialPort) {}
    int Queued() override { return Serial_Queued(port); }
    long Read(std::uint8_t* buffer, std::size_t count) override { return Serial_Read(port, buffer, count); }
    void Purge() override { Serial_Purge(port); }

private:
    const SerialPort& port;
};

// Waits on the wake-up descriptor alone: a pause that RS485_ComClose cuts short.
void Pause_Unless_Woken(int wakeFd, milliseconds pause) {
    pollfd wake{wakeFd, POLLIN, 0};
    Poll_Until(&wake, 1, Monotonic::now() + pause);
}

// A card's receiver wakes a caller that waits for a reply.
void Rx_Frame_Taken(Rs485Link& link) {
    if (link.filedFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(link.filedFd, &one, sizeof one);
    }
}

} // namespace

bool Check_Reply(Rs485Slots& slots, const std::uint8_t frame[kReplySize], int slotBit) {
    const std::uint32_t bit = 1u << slotBit;
    if (frame[kReplySize - 1] != kReplyTail) {
        return false;
    }
    if (Frame_Check(frame, kReplySize - 2) != frame[kReplySize - 2]) {
        slots.checkErrors.fetch_or(bit, std::memory_order_release);
        return false;
    }
    // Acquire: the exchange's last read of this store happened before it cleared the bit.
    if ((slots.received.load(std::memory_order_acquire) & bit) != 0) {
        return false;
    }
    return true;
}

namespace {

// Hands the frame to a card's trace before any of its flags is set, so a caller that sees the flag
// finds the frame too.
void Keep_For_Trace(Rs485Slots& slots, const std::uint8_t frame[kReplySize], bool filed) {
    Rs485TraceRing* ring = slots.traceRing.load(std::memory_order_acquire);
    if (ring != nullptr) {
        Rx_Trace_Push(*ring, frame, filed);
    }
}

// Whether the frame will go into a slot, and which row it is.
const CommandRow* Filed_Row(const Rs485Slots& slots, const std::uint8_t frame[kReplySize]) {
    if (frame[0] != kFrameHead || frame[kReplySize - 1] != kReplyTail) {
        return nullptr;
    }
    const CommandRow* row = Row_For_Code(frame[1]);
    if (row == nullptr || Frame_Check(frame, kReplySize - 2) != frame[kReplySize - 2] ||
        (slots.received.load(std::memory_order_acquire) & (1u << row->slotBit)) != 0) {
        return nullptr;
    }
    return row;
}

} // namespace

bool Rx_File_Frame(Rs485Slots& slots, const std::uint8_t frame[kReplySize]) {
    if (slots.traceRing.load(std::memory_order_acquire) != nullptr) {
        Keep_For_Trace(slots, frame, Filed_Row(slots, frame) != nullptr);
    }
    if (frame[0] != kFrameHead) {
        return false;
    }
    const std::uint8_t code = frame[1];
    if (code == kCodeRefusal) {
        slots.refusal.fetch_or(1u, std::memory_order_release);
        return false;
    }
    if (code == kCodeErrorNotice) {
        slots.errorNotice.fetch_or(1u, std::memory_order_release);
        return false;
    }
    const CommandRow* row = Row_For_Code(code);
    if (row == nullptr || !Check_Reply(slots, frame, row->slotBit)) {
        return false;
    }
    if (row->decode != nullptr) {
        std::memcpy(slots.stores[row->slotBit], frame + kPayloadOffset, kPayloadSize);
    }
    slots.times[row->slotBit] = Realtime_Ns();
    slots.received.fetch_or(1u << row->slotBit, std::memory_order_release);
    return true;
}

RxStep Rx_Take_Frame(RxSource& source, Rs485Slots& slots, std::uint8_t frame[kReplySize], int* queuedSeen,
                     bool* filed) {
    const int queued = source.Queued();
    if (queuedSeen != nullptr) {
        *queuedSeen = queued;
    }
    if (queued < 0) {
        return RxStep::kSourceFailed;
    }
    if (queued == 0) {
        return RxStep::kEmpty;
    }
    if (queued < static_cast<int>(kReplySize)) {
        return RxStep::kIncomplete;
    }
    if (source.Read(frame, kReplySize) != static_cast<long>(kReplySize)) {
        return RxStep::kReadFailed;
    }
    // Whatever the frame held, everything queued behind it goes, in both directions. The purge
    // comes before the frame is filed: once a caller sees its reply it may send the next request
    // and get the next reply, which a purge still to come would throw away.
    source.Purge();
    const bool inSlot = Rx_File_Frame(slots, frame);
    if (filed != nullptr) {
        *filed = inSlot;
    }
    return RxStep::kFrameRead;
}

microseconds Rx_Silence(std::uint32_t baud) {
    if (baud == 0) {
        return kSilenceFloor;
    }
    const std::int64_t bits = std::int64_t{kSilenceCharacters} * kBitsPerCharacter;
    const microseconds line{(bits * 1000000 + baud - 1) / baud};
    return std::max<microseconds>(line, kSilenceFloor);
}

int Rx_Thread(Rs485Link& link) {
    PortSource source(link.port);
    std::uint8_t frame[kReplySize];
    bool wokenByPort = false;
    int partial = 0;                      // bytes of an unfinished frame at the last look
    Monotonic::time_point partialSince{}; // when that count last changed
    while (link.run.load(std::memory_order_acquire) != 0) {
        int queued = 0;
        const RxStep step = Rx_Take_Frame(source, link.slots, frame, &queued);
        if (step == RxStep::kIncomplete) {
            const auto now = Monotonic::now();
            if (queued != partial) {
                partial = queued;
                partialSince = now;
            } else if (now - partialSince >= link.silence) {
                // A broken frame: its bytes would spoil the next reply and keep this loop
                // waking. Input only: a request on its way out stays.
                Serial_Purge_Input(link.port);
                partial = 0;
                wokenByPort = false;
                continue;
            }
        } else {
            partial = 0;
        }
        if (step == RxStep::kFrameRead) {
            if (link.cardRules) {
                Rx_Frame_Taken(link);
            }
            wokenByPort = false;
            continue;
        }
        if (step == RxStep::kSourceFailed) {
            link.failed.store(true, std::memory_order_release);
            Pause_Unless_Woken(link.wakeFd, kFailedPause);
            continue;
        }
        // A partial frame, a failed read, or a port that said "readable" and then had nothing
        // queued: look again after a short pause rather than at once.
        if (step != RxStep::kEmpty || wokenByPort) {
            wokenByPort = false;
            Pause_Unless_Woken(link.wakeFd, kIncompletePause);
            continue;
        }
        pollfd fds[2] = {{link.port.fd, POLLIN, 0}, {link.wakeFd, POLLIN, 0}};
        const int ready = Poll_Until(fds, 2, Monotonic::now() + kIdleWait);
        if (ready == 0 || fds[1].revents != 0) {
            continue;
        }
        if (ready < 0 || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // Hung up (a USB adapter pulled) or failing: it would report so again at once.
            link.failed.store(true, std::memory_order_release);
            Pause_Unless_Woken(link.wakeFd, kFailedPause);
            continue;
        }
        wokenByPort = true;
    }
    return 0;
}

} // namespace sarnel
