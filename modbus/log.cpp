// Writes the log lines whole, one thread at a time.
#include "log.h"

#include <cstdio>

namespace sarnel_modbus {

void Log::warn(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(stderr, "sarnel-modbus: %s\n", line.c_str());
    std::fflush(stderr);
}

void Log::detail(const std::string& line) {
    if (verbose_)
        warn(line);
}

} // namespace sarnel_modbus
