// The RS485 link: opening and closing a link record, RS485_ComOpen and RS485_ComClose, Com_Write
// and Send_Frame.
#include "rs485_link.h"

#include <cstring>

#include <sys/eventfd.h>
#include <unistd.h>

#include "rs485_receiver.h"
#include "sarnel.h"

namespace sarnel {

namespace {

// Storage that is never destructed: a receiver left running at exit must not meet a dead record.
union LinkStorage {
    Rs485Link link;
    LinkStorage() : link() {}
    ~LinkStorage() {}
};

constexpr std::uint8_t kOpeningSequence[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

void Stop_Receiver(Rs485Link& link) {
    link.run.store(0, std::memory_order_release);
    if (link.wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(link.wakeFd, &one, sizeof one);
    }
    if (link.receiver.joinable()) {
        link.receiver.join();
    }
    if (link.wakeFd >= 0) {
        close(link.wakeFd);
    }
    link.wakeFd = -1;
}

} // namespace

Rs485Link& Rs485() {
    static LinkStorage storage;
    return storage.link;
}

void Rx_Trace_Push(Rs485TraceRing& ring, const std::uint8_t frame[kReplySize], bool filed) {
    const std::int64_t now = Realtime_Ns();
    const std::lock_guard<std::mutex> hold(ring.lock);
    if (ring.count == Rs485TraceRing::kFrames) {
        ring.first = (ring.first + 1) % Rs485TraceRing::kFrames;
        --ring.count;
    }
    Rs485TraceRing::Entry& entry = ring.entries[(ring.first + ring.count) % Rs485TraceRing::kFrames];
    entry.timeNs = now;
    std::memcpy(entry.bytes, frame, kReplySize);
    entry.filed = filed;
    ++ring.count;
}

SerialOpen Rs485_Open(Rs485Link& link, const char* device, std::uint32_t baud, int dataBits, int stopBits) {
    // Without its wake-up the receiver could not be stopped at once: no open without it.
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        return SerialOpen::kNoWakeUp;
    }
    const SerialOpen opened = Serial_Open(link.port, device);
    if (opened != SerialOpen::kOk) {
        close(wakeFd);
        return opened;
    }
    link.wakeFd = wakeFd;
    // Settings the device refuses are not reported: the port runs with what it kept.
    Serial_Set_Line(link.port, baud, static_cast<std::uint8_t>(dataBits),
                    static_cast<std::uint8_t>(stopBits));
    Serial_Set_Low_Latency(link.port);
    Serial_Purge(link.port);
    Com_Write(link, kOpeningSequence, sizeof kOpeningSequence);
    if (link.trace.fn != nullptr) {
        Trace_Frame(link.trace, true, false, Realtime_Ns(), kOpeningSequence, sizeof kOpeningSequence);
    }
    link.failed.store(false, std::memory_order_release);

    link.silence = Rx_Silence(Serial_Line_Rate(link.port.fd));
    link.run.store(1, std::memory_order_release);
    try {
        link.receiver = std::thread(Rx_Thread, std::ref(link));
    } catch (...) {
        // Without a receiver no reply is filed; commands that get their request out return
        // SARNEL_RS485_NO_REPLY.
    }
    return SerialOpen::kOk;
}

bool Rs485_Close(Rs485Link& link) {
    Stop_Receiver(link);
    return Serial_Close(link.port);
}

void Rs485_Abandon(Rs485Link& link) {
    // The parent's thread does not exist here; its handle must not be joined or destroyed.
    new (&link.receiver) std::thread();
    if (link.wakeFd >= 0) {
        close(link.wakeFd);
        link.wakeFd = -1;
    }
    if (link.port.fd >= 0) {
        close(link.port.fd); // the parent keeps its lock, settings and exclusive flag
        link.port.fd = -1;
    }
}

std::uint32_t Com_Write(Rs485Link& link, const std::uint8_t* bytes, std::uint32_t count) {
    return static_cast<std::uint32_t>(Serial_Write(link.port, bytes, count));
}

std::uint32_t Send_Frame(Rs485Link& link, std::uint8_t code, const std::uint8_t* params, std::size_t count) {
    std::uint8_t frame[kRequestSize] = {kFrameHead, code};
    if (count > kMaxParams) {
        count = kMaxParams;
    }
    if (count > 0) {
        std::memcpy(frame + 2, params, count);
    }
    frame[kRequestSize - 1] = Frame_Check(frame, kRequestSize - 1);
    const std::int64_t beforeNs = link.cardRules ? Realtime_Ns() : 0;
    const std::uint32_t written = Com_Write(link, frame, kRequestSize);
    if (link.cardRules) {
        link.sentNs = beforeNs; // when it started to go out: never after its reply
    }
    if (link.trace.fn != nullptr && written > 0) {
        Trace_Frame(link.trace, true, false, link.sentNs, frame, written);
    }
    return written;
}

} // namespace sarnel

using namespace sarnel;

extern "C" int RS485_ComOpen(const char* port, uint32_t baud, int dataBits, int stopBits) {
    Rs485Link& link = Rs485();
    // One port per process: a further open replaces the one that is open.
    if (link.port.fd >= 0 || link.receiver.joinable()) {
        Rs485_Close(link);
    }
    return Rs485_Open(link, port, baud, dataBits, stopBits) == SerialOpen::kOk ? 1 : 0;
}

extern "C" int RS485_ComClose(void) {
    return Rs485_Close(Rs485()) ? 1 : 0;
}
