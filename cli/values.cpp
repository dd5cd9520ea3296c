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

#include "layer.h"

namespace sarnel_cli {

// Turns one command-line word into an axis number, a 0 or 1, or address bytes, and throws
// UsageError quoting the word when it does not match.
int parse_axis(const std::string& text) {
    static const char* const kNames[] = {"x", "y", "z"};
    for (int axis = 0; axis < 3; ++axis) {
        // Letters match in either case, digits only exactly: "Y" and "1" give 1, while "01" is
        // refused.
        if (strcasecmp(text.c_str(), kNames[axis]) == 0 || text == std::to_string(axis))
            return axis;
    }
    throw UsageError("'" + text + "' is not an axis (x, y, z or 0 to 2)");
}

int parse_choice(const std::string& what, const std::string& text, const char* first, const char* second) {
    // Case counts here, unlike in parse_axis.
    if (text == first)
        return 0;
    if (text == second)
        return 1;
    throw UsageError(what + ": '" + text + "' is neither " + first + " nor " + second);
}

std::array<std::uint8_t, 4> parse_ipv4(const std::string& text) {
    in_addr a{};
    // inet_pton returns 1 only for a complete address; "10.1" gives 0 and is refused.
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        throw UsageError("'" + text + "' is not an IPv4 address");
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &a.s_addr, 4); // network order: the leftmost number first
    return bytes;
}

} // namespace sarnel_cli
