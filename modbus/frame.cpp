// Finds whole Modbus TCP requests in a connection's bytes.
#include "frame.h"

namespace sarnel_modbus {

int frame_length(const std::uint8_t* data, std::size_t size) {
    if (size < 6)
        return size >= 4 && (data[2] != 0 || data[3] != 0) ? -1 : 0;
    if (data[2] != 0 || data[3] != 0)
        return -1;
    // The length field counts the unit id and the PDU: at least a function code, at most 253 bytes.
    const int length = (data[4] << 8) | data[5];
    if (length < 2 || length > kMaxFrameLength - 6)
        return -1;
    const int whole = 6 + length;
    return size >= static_cast<std::size_t>(whole) ? whole : 0;
}

} // namespace sarnel_modbus
