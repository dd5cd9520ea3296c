// Numbers from option texts, in a range, with one-line reasons for anything refused.
#pragma once

#include <string>

namespace sarnel_common {

// A whole number from `low` to `high`: decimal, or hexadecimal after 0x (a leading zero does not
// make it octal). Throws UsageError "WHAT: 'TEXT' is not a whole number from LOW to HIGH".
long long parse_integer(const std::string& what, const std::string& text, long long low, long long high);

// A finite decimal number from `low` to `high`. Throws UsageError "WHAT: 'TEXT' is not a number
// from LOW to HIGH".
double parse_decimal(const std::string& what, const std::string& text, double low, double high);

} // namespace sarnel_common
