// Ethernet counter, latch and reference commands: presets, reads of counts, latch and status.
#include "le_bytes.h"
#include "net_commands.h"
#include "net_exchange.h"
#include "net_replies.h"
#include "sarnel.h"
#include "sarnel_card.h"

namespace sarnel {

namespace {

// kGetLatchValue goes through Request_Reply and is matched against the reply's byte 0; the other
// four are send-only.
constexpr std::uint8_t kSetEncoder = 0x02;
constexpr std::uint8_t kGetLatchValue = 0x03;
constexpr std::uint8_t kResetLatchFlag = 0x08;
constexpr std::uint8_t kSearchRef = 0x0B;
constexpr std::uint8_t kCancelRef = 0x17;

// Guards the narrowing of the axis to one byte in Udp_Preset.
bool Is_Axis(int axis) {
    return axis >= 0 && axis <= 2;
}

// Reads `count` little-endian 32-bit values from offset 1 of the reply of `code`.
int Read_Counts(NetLink& link, std::uint8_t code, std::int32_t* out, int count) {
    if (out == nullptr) {
        return SARNEL_E_INVALID;
    }
    Datagram reply;
    const int result = Request_Reply(link, code, reply);
    if (result != SARNEL_OK) {
        return result;
    }
    Decode_Counts(reply, out, count);
    return SARNEL_OK;
}

} // namespace

int Udp_Read_Positions(NetLink& link, std::int32_t counts[3]) {
    return Read_Counts(link, kNetGetEncoder, counts, 3);
}

int Udp_Preset(NetLink& link, int axis, std::int32_t count) {
    if (!Is_Axis(axis)) {
        return SARNEL_E_INVALID;
    }
    Datagram request{};
    request[0] = kSetEncoder;
    request[1] = static_cast<std::uint8_t>(axis);
    // The count starts at offset 4, not directly after the axis; bytes 2 and 3 stay zero from the
    // initialiser.
    Put_I32(request + 4, count);
    return Send_Request(link, request, sizeof request);
}

int Udp_Read_Latch(NetLink& link, std::int32_t values[6]) {
    return Read_Counts(link, kGetLatchValue, values, 6);
}

int Udp_Read_Status(NetLink& link, std::uint32_t* status) {
    if (status == nullptr) {
        return SARNEL_E_INVALID;
    }
    Datagram reply;
    const int result = Request_Reply(link, kNetReadLatchStatus, reply);
    if (result == SARNEL_OK) {
        *status = Decode_Status(reply);
    }
    return result;
}

int Udp_Reset_Latch(NetLink& link) {
    return Send_Request(link, {kResetLatchFlag});
}

int Udp_Search(NetLink& link, int selector) {
    // Accepts 0 to 4, so the all-axes and cancel selectors pass as well as the single axes.
    if (selector < 0 || selector > kNetCancelSearch) {
        return SARNEL_E_INVALID;
    }
    return Send_Request(link, {kSearchRef, static_cast<std::uint8_t>(selector)});
}

int Udp_Cancel(NetLink& link, int selector) {
    // Stops at 3: the value 4 that cancels a search under kSearchRef is refused here.
    if (selector < 0 || selector > kNetAllAxes) {
        return SARNEL_E_INVALID;
    }
    return Send_Request(link, {kCancelRef, static_cast<std::uint8_t>(selector)});
}

} // namespace sarnel

using namespace sarnel;

// `counts` must have room for three values, since Read_Counts can check only for null.
int Net_Get_Encoder(int32_t counts[3]) {
    return Flat_Result(Udp_Read_Positions(Net_Link_Record(), counts));
}

int Net_Set_Encoder(int8_t axis, int32_t count) {
    return Flat_Result(Udp_Preset(Net_Link_Record(), axis, count));
}

int Net_Get_Latch_Value(int32_t values[6]) {
    return Flat_Result(Udp_Read_Latch(Net_Link_Record(), values));
}

int Net_Read_Latch_Status(uint32_t* status) {
    return Flat_Result(Udp_Read_Status(Net_Link_Record(), status));
}

int Net_Reset_Latch_Flag(void) {
    return Flat_Result(Udp_Reset_Latch(Net_Link_Record()));
}

int Net_Search_All_Ref(void) {
    return Flat_Result(Udp_Search(Net_Link_Record(), kNetAllAxes));
}

int Net_Search_Axis_Ref(int8_t axis) {
    // The axis is checked here because Udp_Search would take 3 as all axes and 4 as cancel. A bad
    // axis gives 0 with nothing sent.
    return axis >= 0 && axis <= 2 ? Flat_Result(Udp_Search(Net_Link_Record(), axis)) : 0;
}

int Net_Cancle_Search_Ref(void) {
    // Cancels through the search command with selector 4, whereas Net_Cancel_All_Ref sends the
    // separate cancel code with selector 3.
    return Flat_Result(Udp_Search(Net_Link_Record(), kNetCancelSearch));
}

int Net_Cancel_All_Ref(void) {
    return Flat_Result(Udp_Cancel(Net_Link_Record(), kNetAllAxes));
}

int Net_Cancel_Axis_Ref(int8_t axis) {
    // Without this check an axis of 3 would pass Udp_Cancel and cancel all three axes.
    return axis >= 0 && axis <= 2 ? Flat_Result(Udp_Cancel(Net_Link_Record(), axis)) : 0;
}
