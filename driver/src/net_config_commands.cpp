// Ethernet configuration, I/O and maintenance commands: probe, EZ, light, LED, ports, versions, IP.
#include <cstring>

#include "le_bytes.h"
#include "net_exchange.h"
#include "sarnel.h"

using namespace sarnel;

namespace {

constexpr std::uint8_t kSetTrigerLogic = 0x05;
constexpr std::uint8_t kSetEzLogic = 0x06;
constexpr std::uint8_t kSetTrigerTime = 0x0C;
constexpr std::uint8_t kSetLight = 0x0D;
constexpr std::uint8_t kSetLed = 0x0E;
constexpr std::uint8_t kReadLight = 0x0F;
constexpr std::uint8_t kWriteOutBit = 0x10;
constexpr std::uint8_t kWriteOutPort = 0x11;
constexpr std::uint8_t kReadOutPort = 0x12;
constexpr std::uint8_t kReadInPort = 0x13;
constexpr std::uint8_t kFirmwareVer = 0x1F;
constexpr std::uint8_t kChangeIp = 0x20;
constexpr std::uint8_t kSetTrigerMode = 0x21;

constexpr std::size_t kTrigerTimeLength = 3;
constexpr std::size_t kTrigerModeLength = 2;
constexpr std::int16_t kMaxTrigerTime = 1000;
constexpr std::size_t kLightChannels = 5;

} // namespace

int Net_Set_Triger_Logic(uint8_t logic) {
    return Send_Request({kSetTrigerLogic, logic});
}

int Net_Set_EZ_Logic(int8_t axis, uint8_t logic) {
    if (axis < 0 || axis > 2) {
        return 0;
    }
    return Send_Request({kSetEzLogic, static_cast<std::uint8_t>(axis), logic});
}

int Net_Set_Triger_Time(int16_t milliseconds) {
    const std::int16_t clamped =
        milliseconds < 0 ? 0 : (milliseconds > kMaxTrigerTime ? kMaxTrigerTime : milliseconds);
    std::uint8_t request[kTrigerTimeLength] = {kSetTrigerTime};
    Put_U16(request + 1, static_cast<std::uint16_t>(clamped));
    return Send_Request(request, sizeof request);
}

int Net_Set_Light(const uint8_t levels[5]) {
    if (levels == nullptr) {
        return 0;
    }
    Datagram request{};
    request[0] = kSetLight;
    std::memcpy(request + 1, levels, kLightChannels);
    return Send_Request(request, sizeof request);
}

int Net_Set_Led(uint8_t mode) {
    return Send_Request({kSetLed, mode});
}

int Net_Read_Light(uint8_t levels[5]) {
    Datagram reply;
    if (levels == nullptr || !Request_Reply(kReadLight, reply)) {
        return 0;
    }
    std::memcpy(levels, reply + 1, kLightChannels);
    return 1;
}

int Net_Write_OutBit(uint8_t output, uint8_t level) {
    return Send_Request({kWriteOutBit, output, level});
}

int Net_Write_OutPort(uint8_t bits) {
    return Send_Request({kWriteOutPort, bits});
}

int Net_Read_OutPort(uint8_t* bits) {
    Datagram reply;
    if (bits == nullptr || !Request_Reply(kReadOutPort, reply)) {
        return 0;
    }
    *bits = reply[1];
    return 1;
}

int Net_Read_InPort(uint16_t* bits) {
    Datagram reply;
    if (bits == nullptr || !Request_Reply(kReadInPort, reply)) {
        return 0;
    }
    *bits = Get_U16(reply + 1);
    return 1;
}

int Net_Firmware_Ver(uint8_t* arm, uint8_t* fpga) {
    Datagram reply;
    if (arm == nullptr || fpga == nullptr || !Request_Reply(kFirmwareVer, reply)) {
        return 0;
    }
    *arm = reply[1];
    *fpga = reply[2];
    return 1;
}

int Net_Change_IP(const uint8_t ip[4], const uint8_t mask[4], const uint8_t gateway[4]) {
    if (ip == nullptr || mask == nullptr || gateway == nullptr) {
        return 0;
    }
    Datagram request{};
    request[0] = kChangeIp;
    std::memcpy(request + 1, ip, 4);
    std::memcpy(request + 5, mask, 4);
    std::memcpy(request + 9, gateway, 4);
    return Send_Request(request, sizeof request);
}

int Net_Set_Triger_Mode(uint8_t mode) {
    return Send_Request({kSetTrigerMode, mode}, kTrigerModeLength);
}
