// printf-style formatting into std::string, for log details.
#pragma once

#include <string>

namespace cardsim {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace cardsim
