// The card's uri: "udp:ADDRESS[:PORT]" and "rs485:DEVICE[@BAUD]".
#include "card_uri.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdlib>
#include <cstring>

#include "sarnel_card.h"

namespace sarnel {

namespace {

// Digits only, as a number from 1 to `max`; false otherwise.
bool Parse_Number(const std::string& text, unsigned long max, unsigned long& value) {
    // Rejecting anything but digits first keeps out the signs and leading blanks that strtoul
    // would take. Ten characters at most also bounds the value: where unsigned long is 32 bits
    // wide, 9999999999 saturates and still exceeds both limits used below.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::strtoul(text.c_str(), nullptr, 10);
    // `value` is already overwritten when the range test fails, so a caller may use it only after
    // true.
    return value >= 1 && value <= max;
}

// A host name as DNS takes one: dot-separated labels of letters, digits and hyphens, none starting
// or ending with a hyphen, at most 63 characters each and 253 in all. Anything else is not looked up.
bool Is_Host_Name(const std::string& host) {
    if (host.empty() || host.size() > 253) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = host.find('.', start);
        const std::size_t end = dot == std::string::npos ? host.size() : dot;
        const std::size_t length = end - start;
        // The zero-length test must stay first, since host[end - 1] would otherwise index before
        // the label. For "a..b" the second pass has start 2 and end 2, and a dot was found, so the
        // name is refused.
        if (length == 0 || length > 63 || host[start] == '-' || host[end - 1] == '-') {
            return dot == std::string::npos && length == 0 && start > 0; // one trailing dot is allowed
        }
        for (std::size_t i = start; i < end; ++i) {
            const char c = host[i];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!letter && !(c >= '0' && c <= '9') && c != '-') {
                return false;
            }
        }
        if (dot == std::string::npos) {
            return true;
        }
        start = dot + 1;
    }
}

} // namespace

int Parse_Udp(const std::string& rest, sockaddr_in& address) {
    std::string host = rest;
    unsigned long port = SARNEL_DEFAULT_PORT;
    const std::size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        host = rest.substr(0, colon);
        if (!Parse_Number(rest.substr(colon + 1), 65535, port)) {
            return SARNEL_E_INVALID;
        }
    }
    if (host.empty()) {
        return SARNEL_E_INVALID;
    }
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (host.find_first_not_of("0123456789.") == std::string::npos) {
        return inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1 ? SARNEL_OK : SARNEL_E_INVALID;
    }
    // A name the resolver would read as a number (0x7f.0.0.1, 127.1, 0177.0.0.1) is no name: only
    // dotted decimal is a number here.
    in_addr numeric{};
    if (!Is_Host_Name(host) || inet_aton(host.c_str(), &numeric) != 0) {
        return SARNEL_E_INVALID;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return SARNEL_E_INVALID;
    }
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return SARNEL_OK;
}

// On a bad rate `device` still holds the whole text and `baud` the default, so both outputs count
// only with SARNEL_OK.
int Parse_Rs485(const std::string& rest, std::string& device, std::uint32_t& baud) {
    device = rest;
    baud = SARNEL_DEFAULT_BAUD;
    // The last '@' splits, so a device name may contain one if a rate follows: "a@b@9600" gives
    // "a@b" and 9600, while "a@b" alone fails because "b" is no rate.
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        unsigned long rate = 0;
        if (!Parse_Number(rest.substr(at + 1), 100000000, rate)) {
            return SARNEL_E_INVALID;
        }
        device = rest.substr(0, at);
        baud = static_cast<std::uint32_t>(rate);
    }
    return device.empty() ? SARNEL_E_INVALID : SARNEL_OK;
}

bool Uri_Is(const char* uri, const char* scheme) {
    return std::strncmp(uri, scheme, std::strlen(scheme)) == 0;
}

} // namespace sarnel
