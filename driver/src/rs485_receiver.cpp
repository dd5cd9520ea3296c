// The RS485 receiver: waits on the port without spinning, takes whole 16-byte frames, files them.
#include "rs485_receiver.h"

#include <chrono>
#include <cstring>

#include "rs485_command_table.h"
#include "serial_wait.h"

namespace sarnel {

namespace {

using std::chrono::milliseconds;

// While a frame is incomplete the receiver looks again after this pause.
constexpr milliseconds k_incomplete_pause{1};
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

int Rx_Thread() {
    Rs485_Link& link = Rs485();
    Port_Source source(link.port);
    std::uint8_t frame[k_reply_size];
    bool woken_by_port = false;
    while (link.run.load(std::memory_order_acquire) != 0) {
        const Rx_Step step = Rx_Take_Frame(source, link.slots, frame);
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
