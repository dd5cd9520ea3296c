// Hex text to bytes and back, for test tables.
#include "bytes.h"

#include <cstdio>
#include <stdexcept>

namespace cardsim_test {

// Turns the hex text of test tables into bytes and prints bytes in the same spaced form, so both
// sides of a comparison read alike.
Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    // Digits are taken in pairs, so a lone one has no byte.
    if (digits.size() % 2)
        throw std::invalid_argument("odd hex text: " + text);
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string to_hex(const Bytes& bytes) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Four chars hold the space, two digits and the closing null.
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        s += b;
    }
    return s;
}

Bytes padded(Bytes bytes, std::size_t length) {
    if (bytes.size() < length)
        bytes.resize(length, 0);
    return bytes;
}

} // namespace cardsim_test
