// Parsing of command-line values with one-line reasons for anything refused.
#include "values.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <arpa/inet.h>

#include "failure.h"

namespace sarnel_cli {

// Turns command-line words into checked values and throws UsageError with a reason for anything
// else. The two number parsers work alike: they let the C library convert, then refuse text it did
// not use up, values it could not represent and values outside the caller's range. Axes and
// choices are matched against fixed words, and the address goes through inet_pton.
long long parse_integer(const std::string& what, const std::string& text, long long low, long long high) {
    // Decimal, or hexadecimal after 0x; a leading zero does not make a number octal.
    const std::size_t digits = text.find_first_not_of("+-");
    // Looks behind the sign, so "-0x10" gives -16, while "010" stays ten. Only a small x counts:
    // "0X10" is read as decimal, stops at the X and is refused.
    const bool hex = digits != std::string::npos && text.compare(digits, 2, "0x") == 0;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would make
    // a good number fail.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
    // Empty text would otherwise pass as 0, and strtoll would skip leading spaces. errno catches
    // overflow, and *end anything left over, as in "12a".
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
    // strtod accepts "nan" and "inf". A NaN is neither below low nor above high, so the range test
    // alone would let it through.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || errno || *end ||
        !std::isfinite(v) || v < low || v > high) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", low, high);
        throw UsageError(what + ": '" + text + "' is not a number from " + range);
    }
    return v;
}

int parse_axis(const std::string& text) {
    static const char* const kNames[] = {"x", "y", "z"};
    for (int axis = 0; axis < 3; ++axis) {
        // The position in kNames is the axis number. Digits must match exactly, so "01" is
        // refused.
        if (strcasecmp(text.c_str(), kNames[axis]) == 0 || text == std::to_string(axis))
            return axis;
    }
    throw UsageError("'" + text + "' is not an axis (x, y, z or 0 to 2)");
}

int parse_choice(const std::string& what, const std::string& text, const char* first, const char* second) {
    // Case matters here, unlike for axis letters: "On" does not match "on".
    if (text == first)
        return 0;
    if (text == second)
        return 1;
    throw UsageError(what + ": '" + text + "' is neither " + first + " nor " + second);
}

std::array<std::uint8_t, 4> parse_ipv4(const std::string& text) {
    in_addr a{};
    // inet_pton returns 1 only for a full address of four numbers; a short form such as "10.1" is
    // refused.
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        throw UsageError("'" + text + "' is not an IPv4 address");
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &a.s_addr, 4); // network order: the leftmost number first
    return bytes;
}

} // namespace sarnel_cli
