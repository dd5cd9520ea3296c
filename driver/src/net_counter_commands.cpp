// Ethernet counter, latch and reference commands: presets, reads of counts, latch and status.
#include "le_bytes.h"
#include "net_exchange.h"
#include "sarnel.h"

using namespace sarnel;

namespace {

constexpr std::uint8_t kGetEncoder = 0x01;
constexpr std::uint8_t kSetEncoder = 0x02;
constexpr std::uint8_t kGetLatchValue = 0x03;
constexpr std::uint8_t kReadLatchStatus = 0x07;
constexpr std::uint8_t kResetLatchFlag = 0x08;
constexpr std::uint8_t kSearchRef = 0x0B;
constexpr std::uint8_t kCancelRef = 0x17;

constexpr std::uint8_t kAllAxes = 3;
constexpr std::uint8_t kCancelSearch = 4;

bool Is_Axis(std::int8_t axis) {
    return axis >= 0 && axis <= 2;
}

int Send_Axis_Request(std::uint8_t code, std::int8_t axis) {
    return Is_Axis(axis) ? Send_Request({code, static_cast<std::uint8_t>(axis)}) : 0;
}

// Reads `count` little-endian 32-bit values from offset 1 of the reply of `code`.
int Read_Counts(std::uint8_t code, std::int32_t* out, int count) {
    Datagram reply;
    if (out == nullptr || !Request_Reply(code, reply)) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        out[i] = Get_I32(reply + 1 + 4 * i);
    }
    return 1;
}

} // namespace

int Net_Get_Encoder(int32_t counts[3]) {
    return Read_Counts(kGetEncoder, counts, 3);
}

int Net_Set_Encoder(int8_t axis, int32_t count) {
    if (!Is_Axis(axis)) {
        return 0;
    }
    Datagram request{};
    request[0] = kSetEncoder;
    request[1] = static_cast<std::uint8_t>(axis);
    Put_I32(request + 4, count);
    return Send_Request(request, sizeof request);
}

int Net_Get_Latch_Value(int32_t values[6]) {
    return Read_Counts(kGetLatchValue, values, 6);
}

int Net_Read_Latch_Status(uint32_t* status) {
    Datagram reply;
    if (status == nullptr || !Request_Reply(kReadLatchStatus, reply)) {
        return 0;
    }
    *status = Get_U32(reply + 1);
    return 1;
}

int Net_Reset_Latch_Flag(void) {
    return Send_Request({kResetLatchFlag});
}

int Net_Search_All_Ref(void) {
    return Send_Request({kSearchRef, kAllAxes});
}

int Net_Search_Axis_Ref(int8_t axis) {
    return Send_Axis_Request(kSearchRef, axis);
}

int Net_Cancle_Search_Ref(void) {
    return Send_Request({kSearchRef, kCancelSearch});
}

int Net_Cancel_All_Ref(void) {
    return Send_Request({kCancelRef, kAllAxes});
}

int Net_Cancel_Axis_Ref(int8_t axis) {
    return Send_Axis_Request(kCancelRef, axis);
}
