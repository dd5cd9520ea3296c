// The RS485 receiver: waits on the port without spinning, takes whole 16-byte frames, files them,
// and drops the bytes of a broken one.
#include "rs485_receiver.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "rs485_command_table.h"
#include "serial_wait.h"

namespace sarnel {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// While a frame is incomplete the receiver looks again after this pause.
constexpr milliseconds k_incomplete_pause{1};
// Serial framing's silence rule (Modbus RTU ends a frame after 3.5 characters): bytes that get no
// follower for this many character times are a broken frame.
constexpr int k_silence_characters = 4;
// Start bit, 8 data bits, parity, 2 stop bits: the longest character a line may use.
constexpr int k_bits_per_character = 12;
// Never shorter: a USB adapter whose latency timer stays on (16 ms) may hold back a frame's rest.
constexpr milliseconds k_silence_floor{20};
// A port that reports failure (gone, hung up) is looked at again only this often.
constexpr milliseconds k_failed_pause{100};
// Longest wait on an idle port before the run flag is read again (the wake-up ends it sooner).
constexpr milliseconds k_idle_wait{500};

class Port_Source final : public Rx_Source {
public:
    explicit Port_Source(const Serial_Port& port) : m_port(port) {}
    int Queued() override { return Serial_Queued(m_port); }
    long Read(std::uint8_t* buffer, std::size_t count) override { return Serial_Read(m_port, buffer, count); }
    void Purge() override { Serial_Purge(m_port); }

private:
    const Serial_Port& m_port;
};

// Waits on the wake-up descriptor alone: a pause that RS485_ComClose cuts short.
void Pause_Unless_Woken(int wake_fd, milliseconds pause) {
    pollfd wake{wake_fd, POLLIN, 0};
    Poll_Until(&wake, 1, Monotonic::now() + pause);
}

} // namespace

bool Check_Reply(Rs485_Slots& slots, const std::uint8_t frame[k_reply_size], int slot_bit) {
    const std::uint32_t bit = 1u << slot_bit;
    if (frame[k_reply_size - 1] != k_reply_tail)
        return false;
    if (Frame_Check(frame, k_reply_size - 2) != frame[k_reply_size - 2]) {
        slots.check_errors.fetch_or(bit, std::memory_order_release);
        return false;
    }
    // Acquire: the exchange's last read of this store happened before it cleared the bit.
    if ((slots.received.load(std::memory_order_acquire) & bit) != 0)
        return false;
    return true;
}

void Rx_File_Frame(Rs485_Slots& slots, const std::uint8_t frame[k_reply_size]) {
    if (frame[0] != k_frame_head)
        return;
    const std::uint8_t code = frame[1];
    if (code == k_code_refusal) {
        slots.refusal.fetch_or(1u, std::memory_order_release);
        return;
    }
    if (code == k_code_error_notice) {
        slots.error_notice.fetch_or(1u, std::memory_order_release);
        return;
    }
    const Command_Row* row = Row_For_Code(code);
    if (row == nullptr || !Check_Reply(slots, frame, row->slot_bit))
        return;
    if (row->decode != nullptr)
        std::memcpy(slots.stores[row->slot_bit], frame + k_payload_offset, k_payload_size);
    slots.received.fetch_or(1u << row->slot_bit, std::memory_order_release);
}

Rx_Step Rx_Take_Frame(Rx_Source& source, Rs485_Slots& slots, std::uint8_t frame[k_reply_size]) {
    const int queued = source.Queued();
    if (queued < 0)
        return Rx_Step::Source_Failed;
    if (queued == 0)
        return Rx_Step::Empty;
    if (queued < static_cast<int>(k_reply_size))
        return Rx_Step::Incomplete;
    if (source.Read(frame, k_reply_size) != static_cast<long>(k_reply_size))
        return Rx_Step::Read_Failed;
    // Whatever the frame held, everything queued behind it goes, in both directions. The purge
    // comes before the frame is filed: once a caller sees its reply it may send the next request
    // and get the next reply, which a purge still to come would throw away.
    source.Purge();
    Rx_File_Frame(slots, frame);
    return Rx_Step::Frame_Read;
}

microseconds Rx_Silence(std::uint32_t baud) {
    if (baud == 0)
        return k_silence_floor;
    const std::int64_t bits = std::int64_t{k_silence_characters} * k_bits_per_character;
    const microseconds line{(bits * 1000000 + baud - 1) / baud};
    return std::max<microseconds>(line, k_silence_floor);
}

int Rx_Thread() {
    Rs485_Link& link = Rs485();
    Port_Source source(link.port);
    std::uint8_t frame[k_reply_size];
    bool woken_by_port = false;
    int partial = 0;                       // bytes of an unfinished frame at the last look
    Monotonic::time_point partial_since{}; // when that count last changed
    while (link.run.load(std::memory_order_acquire) != 0) {
        const Rx_Step step = Rx_Take_Frame(source, link.slots, frame);
        if (step == Rx_Step::Incomplete) {
            const int queued = source.Queued();
            const auto now = Monotonic::now();
            if (queued != partial) {
                partial = queued;
                partial_since = now;
            } else if (now - partial_since >= link.silence) {
                // A broken frame: its bytes would spoil the next reply and keep this loop
                // waking. Input only: a request on its way out stays.
                Serial_Purge_Input(link.port);
                partial = 0;
                woken_by_port = false;
                continue;
            }
        } else {
            partial = 0;
        }
        if (step == Rx_Step::Frame_Read) {
            woken_by_port = false;
            continue;
        }
        if (step == Rx_Step::Source_Failed) {
            Pause_Unless_Woken(link.wake_fd, k_failed_pause);
            continue;
        }
        // A partial frame, a failed read, or a port that said "readable" and then had nothing
        // queued: look again after a short pause rather than at once.
        if (step != Rx_Step::Empty || woken_by_port) {
            woken_by_port = false;
            Pause_Unless_Woken(link.wake_fd, k_incomplete_pause);
            continue;
        }
        pollfd fds[2] = {{link.port.fd, POLLIN, 0}, {link.wake_fd, POLLIN, 0}};
        const int ready = Poll_Until(fds, 2, Monotonic::now() + k_idle_wait);
        if (ready == 0 || fds[1].revents != 0)
            continue;
        if (ready < 0 || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // Hung up (a USB adapter pulled) or failing: it would report so again at once.
            Pause_Unless_Woken(link.wake_fd, k_failed_pause);
            continue;
        }
        woken_by_port = true;
    }
    return 0;
}

} // namespace sarnel
