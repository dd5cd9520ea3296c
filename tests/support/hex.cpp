// Hex text to bytes and back, for test tables and failure messages.
#include "tests/support/hex.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace sarnel_test {

namespace {

// Turns hex text into bytes and back. BytesFromHex skips white space and joins digits in pairs,
// taking 0 to 15 for a digit from DigitValue and throwing on its -1; HexFromBytes prints two
// upper-case digits a byte, with blanks between.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    return -1;
}

} // namespace

Bytes BytesFromHex(std::string_view text, std::size_t length) {
    Bytes bytes;
    // The first digit of a pair waits here, -1 when there is none. "A5" stores 10, then pushes 10
    // * 16 + 5 = 165; white space may even split the pair.
    int high = -1;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            continue;
        }
        const int value = DigitValue(c);
        if (value < 0) {
            throw std::invalid_argument("not a hex digit in \"" + std::string(text) + "\"");
        }
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    if (high >= 0) {
        throw std::invalid_argument("odd number of hex digits in \"" + std::string(text) + "\"");
    }
    // Padding can only lengthen: text with more bytes than `length` is kept whole.
    if (bytes.size() < length) {
        bytes.resize(length, 0);
    }
    return bytes;
}

std::string HexFromBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Room for the blank, two digits and the closing zero.
    char cell[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(cell, sizeof cell, text.empty() ? "%02X" : " %02X", b);
        text += cell;
    }
    return text;
}

std::string HexFromBytes(std::initializer_list<std::uint8_t> bytes) {
    return HexFromBytes(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

} // namespace sarnel_test
