// Network settings that can work together: the check sarnel_set_network makes before it sends.
#include <cstdint>

#include "sarnel_card.h"

namespace {

std::uint32_t Word(const std::uint8_t bytes[4]) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

bool Contiguous(std::uint32_t mask) {
    const std::uint32_t hosts = ~mask;
    return (hosts & (hosts + 1)) == 0;
}

bool Multicast(std::uint32_t address) {
    return (address >> 28) == 0xE;
}

// A host of the network `mask` cuts out: neither its own address nor its broadcast (a /31 or /32
// network has no such addresses to avoid).
bool Host_Of(std::uint32_t address, std::uint32_t network, std::uint32_t mask) {
    if ((address & mask) != network) {
        return false;
    }
    const std::uint32_t hosts = ~mask;
    if (hosts <= 1) {
        return true;
    }
    return (address & hosts) != 0 && (address & hosts) != hosts;
}

} // namespace

extern "C" int sarnel_check_network(const uint8_t ip[4], const uint8_t mask[4], const uint8_t gateway[4]) {
    if (ip == nullptr || mask == nullptr || gateway == nullptr) {
        return SARNEL_E_INVALID;
    }
    const std::uint32_t address = Word(ip);
    const std::uint32_t bits = Word(mask);
    const std::uint32_t via = Word(gateway);
    if (address == 0 || address == 0xFFFFFFFFu || Multicast(address) || !Contiguous(bits)) {
        return SARNEL_E_INVALID;
    }
    const std::uint32_t network = address & bits;
    if (!Host_Of(address, network, bits) || !Host_Of(via, network, bits) || Multicast(via)) {
        return SARNEL_E_INVALID;
    }
    return SARNEL_OK;
}
