// One-line messages of a program on standard error, "PROGRAM: ..."; the detailed ones only with
// --verbose.
#include "program_log.h"

#include <cstdio>

namespace sarnel_common {

void Log::warn(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "%s: %s\n", program_, line.c_str());
    std::fflush(stderr);
}

void Log::detail(const std::string& line) {
    if (verbose_)
        warn(line);
}

} // namespace sarnel_common
