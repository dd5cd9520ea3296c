// The RS485 link: RS485_ComOpen and RS485_ComClose, Com_Write and Send_Frame.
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

std::uint32_t Com_Write(const std::uint8_t* bytes, std::uint32_t count) {
    return static_cast<std::uint32_t>(Serial_Write(Rs485().port, bytes, count));
}

std::uint32_t Send_Frame(std::uint8_t code, const std::uint8_t* params, std::size_t count) {
    std::uint8_t frame[kRequestSize] = {kFrameHead, code};
    if (count > kMaxParams) {
        count = kMaxParams;
    }
    if (count > 0) {
        std::memcpy(frame + 2, params, count);
    }
    frame[kRequestSize - 1] = Frame_Check(frame, kRequestSize - 1);
    return Com_Write(frame, kRequestSize);
}

} // namespace sarnel

using namespace sarnel;

extern "C" int RS485_ComOpen(const char* port, uint32_t baud, int dataBits, int stopBits) {
    Rs485Link& link = Rs485();
    // One port per process: a further open replaces the one that is open.
    if (link.port.fd >= 0 || link.receiver.joinable()) {
        Stop_Receiver(link);
        Serial_Close(link.port);
    }
    // Without its wake-up the receiver could not be stopped at once: no open without it.
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        return 0;
    }
    if (!Serial_Open(link.port, port)) {
        close(wakeFd);
        return 0;
    }
    link.wakeFd = wakeFd;
    // Settings the device refuses are not reported: the port runs with what it kept.
    Serial_Set_Line(link.port, baud, static_cast<std::uint8_t>(dataBits),
                    static_cast<std::uint8_t>(stopBits));
    Serial_Set_Low_Latency(link.port);
    Serial_Purge(link.port);
    Com_Write(kOpeningSequence, sizeof kOpeningSequence);

    link.silence = Rx_Silence(Serial_Line_Rate(link.port.fd));
    link.run.store(1, std::memory_order_release);
    try {
        link.receiver = std::thread(Rx_Thread);
    } catch (...) {
        // Without a receiver no reply is filed; commands that get their request out return
        // SARNEL_RS485_NO_REPLY.
    }
    return 1;
}

extern "C" int RS485_ComClose(void) {
    Rs485Link& link = Rs485();
    Stop_Receiver(link);
    return Serial_Close(link.port) ? 1 : 0;
}
