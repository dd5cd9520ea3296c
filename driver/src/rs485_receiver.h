// The RS485 receiver: reads 16-byte reply frames, checks them and files them in their slots.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "rs485_link.h"

namespace sarnel {

// Where the receiver's bytes come from: the port, or a buffer in tests and fuzzers.
class RxSource {
public:
    virtual int Queued() = 0;                                       // bytes waiting; -1 on failure
    virtual long Read(std::uint8_t* buffer, std::size_t count) = 0; // bytes read; -1 on failure
    virtual void Purge() = 0;                                       // drop everything queued
protected:
    ~RxSource() = default;
};

enum class RxStep {
    kFrameRead,   // 16 bytes were read, the queues purged, the frame handled
    kIncomplete,  // 1 to 15 bytes wait
    kEmpty,       // nothing waits
    kReadFailed,  // 16 bytes waited but the read did not return them (no purge)
    kSourceFailed // the input count could not be had (the port is gone)
};

// One look at the source: when 16 bytes wait, reads exactly 16 into `frame`, purges, files it.
// `queued`, when given, receives the input count the look found.
// `filed`, when given, says whether the frame was filed as a reply (a notice or a bad frame is not).
RxStep Rx_Take_Frame(RxSource& source, Rs485Slots& slots, std::uint8_t frame[kReplySize],
                     int* queued = nullptr, bool* filed = nullptr);

// Files one 16-byte frame: a good reply in its slot, a refusal or error notice in its flag. True
// when it was filed in a slot.
bool Rx_File_Frame(Rs485Slots& slots, const std::uint8_t frame[kReplySize]);

// Whether a reply for `slotBit` may be filed: tail 0xEE, check byte right (else the check-error
// bit is set), and no unconsumed reply in the slot.
bool Check_Reply(Rs485Slots& slots, const std::uint8_t frame[kReplySize], int slotBit);

// How long bytes short of a frame may wait for their follower before they are a broken frame and
// dropped: four character times at `baud` (0: unknown), at least 20 ms.
std::chrono::microseconds Rx_Silence(std::uint32_t baud);

// The receiver thread's entry: runs until the link's run flag is cleared, then returns 0. Bytes short
// of a frame that stay without a follower for the link's silence are purged. With card rules it
// also marks a port that failed, keeps the frames for the trace and signals each one filed.
int Rx_Thread(Rs485Link& link);

} // namespace sarnel
