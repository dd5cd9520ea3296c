// Ethernet configuration, I/O and maintenance commands: probe, EZ, light, LED, ports, versions, IP.
#include <cstring>

#include "le_bytes.h"
#include "net_commands.h"
#include "net_exchange.h"
#include "net_replies.h"
#include "sarnel.h"
#include "sarnel_card.h"

namespace sarnel {

namespace {

// Each code travels as byte 0 of its request. For the two reads here, kReadLight and kFirmwareVer,
// Request_Reply also demands it back as byte 0 of the reply; the others are send-only.
constexpr std::uint8_t kSetTrigerLogic = 0x05;
constexpr std::uint8_t kSetEzLogic = 0x06;
constexpr std::uint8_t kSetTrigerTime = 0x0C;
constexpr std::uint8_t kSetLight = 0x0D;
constexpr std::uint8_t kSetLed = 0x0E;
constexpr std::uint8_t kReadLight = 0x0F;
constexpr std::uint8_t kWriteOutBit = 0x10;
constexpr std::uint8_t kWriteOutPort = 0x11;
constexpr std::uint8_t kFirmwareVer = 0x1F;
constexpr std::uint8_t kChangeIp = 0x20;
constexpr std::uint8_t kSetTrigerMode = 0x21;

// These lengths count the code byte: one code and a 16-bit time make 3, one code and a mode make
// 2.
constexpr std::size_t kTrigerTimeLength = 3;
constexpr std::size_t kTrigerModeLength = 2;
constexpr std::int16_t kMaxTrigerTime = 1000;
// Must equal the extent of the `levels` arrays, because both light commands copy this many bytes
// through a bare pointer.
constexpr std::size_t kLightChannels = 5;

} // namespace

// The bytes after `logic` go out as zeros up to the full datagram size. As with every send-only
// command, SARNEL_OK says the datagram was sent, not that the card acted on it.
int Udp_Set_Probe_Logic(NetLink& link, std::uint8_t logic) {
    return Send_Request(link, {kSetTrigerLogic, logic});
}

int Udp_Set_Ez_Logic(NetLink& link, int axis, std::uint8_t logic) {
    // The check has to precede the narrowing below, which would turn -1 into 255 on the wire.
    if (axis < 0 || axis > 2) {
        return SARNEL_E_INVALID;
    }
    return Send_Request(link, {kSetEzLogic, static_cast<std::uint8_t>(axis), logic});
}

int Udp_Set_Debounce(NetLink& link, std::int16_t milliseconds) {
    // Out-of-range times are limited instead of refused: -5 is sent as 0 and 1500 as 1000.
    const std::int16_t clamped =
        milliseconds < 0 ? 0 : (milliseconds > kMaxTrigerTime ? kMaxTrigerTime : milliseconds);
    std::uint8_t request[kTrigerTimeLength] = {kSetTrigerTime};
    // With 1000 (0x03E8) the three bytes sent are 0C E8 03.
    Put_U16(request + 1, static_cast<std::uint16_t>(clamped));
    return Send_Request(link, request, sizeof request);
}

int Udp_Set_Lights(NetLink& link, const std::uint8_t levels[5]) {
    if (levels == nullptr) {
        return SARNEL_E_INVALID;
    }
    // Zeroed first because the whole datagram is sent: the levels fill bytes 1 to 5 and the rest
    // must not carry stack contents.
    Datagram request{};
    request[0] = kSetLight;
    std::memcpy(request + 1, levels, kLightChannels);
    return Send_Request(link, request, sizeof request);
}

int Udp_Set_Led(NetLink& link, std::uint8_t mode) {
    return Send_Request(link, {kSetLed, mode});
}

int Udp_Read_Lights(NetLink& link, std::uint8_t levels[5]) {
    if (levels == nullptr) {
        return SARNEL_E_INVALID;
    }
    // Left uninitialised because Request_Reply clears it before receiving. If the request fails
    // before that, the buffer holds nothing meaningful, so it is read only after SARNEL_OK.
    Datagram reply;
    const int result = Request_Reply(link, kReadLight, reply);
    if (result == SARNEL_OK) {
        std::memcpy(levels, reply + 1, kLightChannels);
    }
    return result;
}

int Udp_Write_Output(NetLink& link, std::uint8_t output, std::uint8_t level) {
    return Send_Request(link, {kWriteOutBit, output, level});
}

int Udp_Write_Outputs(NetLink& link, std::uint8_t bits) {
    return Send_Request(link, {kWriteOutPort, bits});
}

int Udp_Read_Outputs(NetLink& link, std::uint8_t* bits) {
    if (bits == nullptr) {
        return SARNEL_E_INVALID;
    }
    Datagram reply;
    const int result = Request_Reply(link, kNetReadOutPort, reply);
    if (result == SARNEL_OK) {
        *bits = Decode_Outputs(reply);
    }
    return result;
}

int Udp_Read_Inputs(NetLink& link, std::uint16_t* bits) {
    if (bits == nullptr) {
        return SARNEL_E_INVALID;
    }
    Datagram reply;
    const int result = Request_Reply(link, kNetReadInPort, reply);
    if (result == SARNEL_OK) {
        *bits = Decode_Inputs(reply);
    }
    return result;
}

int Udp_Read_Firmware(NetLink& link, std::uint8_t* arm, std::uint8_t* fpga) {
    // Both outputs are required; there is no way to ask for one version alone.
    if (arm == nullptr || fpga == nullptr) {
        return SARNEL_E_INVALID;
    }
    Datagram reply;
    const int result = Request_Reply(link, kFirmwareVer, reply);
    if (result == SARNEL_OK) {
        *arm = reply[1];
        *fpga = reply[2];
    }
    return result;
}

int Udp_Set_Network(NetLink& link, const std::uint8_t ip[4], const std::uint8_t mask[4],
                    const std::uint8_t gateway[4]) {
    if (ip == nullptr || mask == nullptr || gateway == nullptr) {
        return SARNEL_E_INVALID;
    }
    Datagram request{};
    request[0] = kChangeIp;
    // The three addresses lie back to back in bytes 1 to 4, 5 to 8 and 9 to 12, each in the order
    // the caller gave it, with no byte swapping.
    std::memcpy(request + 1, ip, 4);
    std::memcpy(request + 5, mask, 4);
    std::memcpy(request + 9, gateway, 4);
    // Only the request is sent: link.cardAddress stays as it is, so later commands on this link
    // still go to the address it was opened with.
    return Send_Request(link, request, sizeof request);
}

int Udp_Set_Trigger_Mode(NetLink& link, std::uint8_t mode) {
    // The explicit length makes this a two-byte datagram; without it the default would pad the
    // request to the full size.
    return Send_Request(link, {kSetTrigerMode, mode}, kTrigerModeLength);
}

} // namespace sarnel

using namespace sarnel;

// Like the Net_ functions below, this works on the one process-wide link and flattens the card
// result to 1 or 0, so a caller cannot tell a refused argument from a failed send.
int Net_Set_Triger_Logic(uint8_t logic) {
    return Flat_Result(Udp_Set_Probe_Logic(Net_Link_Record(), logic));
}

// The signed axis widens to int with its sign, so a negative one reaches the range check intact
// and yields 0.
int Net_Set_EZ_Logic(int8_t axis, uint8_t logic) {
    return Flat_Result(Udp_Set_Ez_Logic(Net_Link_Record(), axis, logic));
}

int Net_Set_Triger_Time(int16_t milliseconds) {
    return Flat_Result(Udp_Set_Debounce(Net_Link_Record(), milliseconds));
}

int Net_Set_Light(const uint8_t levels[5]) {
    return Flat_Result(Udp_Set_Lights(Net_Link_Record(), levels));
}

int Net_Set_Led(uint8_t mode) {
    return Flat_Result(Udp_Set_Led(Net_Link_Record(), mode));
}

// A result of 0 covers a null pointer, a failed send, a time-out and a reply with the wrong code
// alike; `levels` is then untouched.
int Net_Read_Light(uint8_t levels[5]) {
    return Flat_Result(Udp_Read_Lights(Net_Link_Record(), levels));
}

int Net_Write_OutBit(uint8_t output, uint8_t level) {
    return Flat_Result(Udp_Write_Output(Net_Link_Record(), output, level));
}

int Net_Write_OutPort(uint8_t bits) {
    return Flat_Result(Udp_Write_Outputs(Net_Link_Record(), bits));
}

int Net_Read_OutPort(uint8_t* bits) {
    return Flat_Result(Udp_Read_Outputs(Net_Link_Record(), bits));
}

int Net_Read_InPort(uint16_t* bits) {
    return Flat_Result(Udp_Read_Inputs(Net_Link_Record(), bits));
}

int Net_Firmware_Ver(uint8_t* arm, uint8_t* fpga) {
    return Flat_Result(Udp_Read_Firmware(Net_Link_Record(), arm, fpga));
}

int Net_Change_IP(const uint8_t ip[4], const uint8_t mask[4], const uint8_t gateway[4]) {
    return Flat_Result(Udp_Set_Network(Net_Link_Record(), ip, mask, gateway));
}

int Net_Set_Triger_Mode(uint8_t mode) {
    return Flat_Result(Udp_Set_Trigger_Mode(Net_Link_Record(), mode));
}
