// Parsing of command-line values: numbers in a range, axes, on/off words, IPv4 addresses.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "layer.h"

namespace sarnel_cli {

// Each throws UsageError naming `what` (the option or argument) and the accepted values; numbers in a
// range are the layer's (parse_integer, parse_decimal).
// "x", "y", "z" (either case) or "0" to "2".
int parse_axis(const std::string& text);
// One of two words: returns 0 for the first, 1 for the second.
int parse_choice(const std::string& what, const std::string& text, const char* first, const char* second);
// Dotted-decimal IPv4 text into its four bytes, leftmost first.
std::array<std::uint8_t, 4> parse_ipv4(const std::string& text);

} // namespace sarnel_cli
