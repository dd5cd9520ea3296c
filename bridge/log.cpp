// One-line messages on standard error, "sarnel-mqtt: ..."; the detailed ones only with --verbose.
#include "log.h"

#include <cstdio>

namespace sarnel_mqtt {

void Log::warn(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "sarnel-mqtt: %s\n", line.c_str());
    std::fflush(stderr);
}

void Log::detail(const std::string& line) {
    if (verbose_)
        warn(line);
}

} // namespace sarnel_mqtt
