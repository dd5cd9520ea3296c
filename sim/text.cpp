// printf-style formatting into std::string.
#include "text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace cardsim {

// Formats into a 256-byte stack buffer and returns at most 255 characters; vsnprintf reports the
// uncut length, hence the min. A formatting error gives an empty string.
std::string Format(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? std::string()
                 : std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

} // namespace cardsim
