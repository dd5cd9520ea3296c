// Byte strings written as hex text in test tables ("AA A0 00 ..."), and printing them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sarnel_test {

using Bytes = std::vector<std::uint8_t>;

// "0B 03" -> {0x0B, 0x03}: blanks ignored, zeros added up to `length` when given. Throws
// std::invalid_argument on an odd number of digits or a character that is no hex digit.
Bytes BytesFromHex(std::string_view text, std::size_t length = 0);

// {0x0B, 0x03} -> "0B 03".
std::string HexFromBytes(std::span<const std::uint8_t> bytes);
std::string HexFromBytes(std::initializer_list<std::uint8_t> bytes);

} // namespace sarnel_test
