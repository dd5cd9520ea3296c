// Byte strings written as hex text in test tables ("AA A0 00 ..."), and printing them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cardsim_test {

using Bytes = std::vector<std::uint8_t>;

Bytes hex(const std::string& text);            // spaces ignored
std::string to_hex(const Bytes& bytes);        // "AA A0 00"
Bytes padded(Bytes bytes, std::size_t length); // zero-filled up to length

} // namespace cardsim_test
