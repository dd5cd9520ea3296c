// CLI11 checks of option values that more than one program takes: whole numbers, listen addresses.
#pragma once

#include <CLI/CLI.hpp>

namespace sarnel_common {

// For Option::transform: a whole number from `low` to `high` as parse_integer reads it (decimal, or
// hexadecimal after 0x; a leading zero does not make it octal), handed on to CLI11 in decimal. The
// reason for anything else: "'TEXT' is not a whole number from LOW to HIGH".
CLI::Validator whole_number(long long low, long long high);

// For Option::check: a listen address as parse_listen_address reads it, the port from `lowest_port`.
CLI::Validator listen_address(int lowest_port = 1);

} // namespace sarnel_common
