// Parsing of numbers in option texts.
#include "number_text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "exit_status.h"

namespace sarnel_common {

// Both parsers let the C library convert, then throw UsageError unless the whole text was used and
// the value lies in the range, bounds included. Leading white space is tested separately because
// strtoll and strtod skip it.
long long parse_integer(const std::string& what, const std::string& text, long long low, long long high) {
    // Looks past a sign to choose the base: "-0x10" gives -16, while "010" stays 10.
    const std::size_t digits = text.find_first_not_of("+-");
    const bool hex = digits != std::string::npos && text.compare(digits, 2, "0x") == 0;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || errno || *end || v < low ||
        v > high)
        throw UsageError(what + ": '" + text + "' is not a whole number from " + std::to_string(low) +
                         " to " + std::to_string(high));
    return v;
}

double parse_decimal(const std::string& what, const std::string& text, double low, double high) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // NaN compares false with both bounds, so the range test alone would let it through.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || errno || *end ||
        !std::isfinite(v) || v < low || v > high) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", low, high);
        throw UsageError(what + ": '" + text + "' is not a number from " + range);
    }
    return v;
}

} // namespace sarnel_common
