// One-line messages of a program on standard error, "PROGRAM: ..."; the detailed ones only with
// --verbose; reports and a status line.
#include "program_log.h"

#include <cstdio>

namespace sarnel_common {

void Log::clear_status() {
    if (status_shown_)
        std::fputs("\r\033[K", stderr);
    status_shown_ = false;
}

void Log::warn(const std::string& line) {
    std::lock_guard lock(mutex_);
    clear_status();
    std::fprintf(stderr, "%s: %s\n", program_, line.c_str());
    std::fflush(stderr);
}

void Log::report(const std::string& line) {
    std::lock_guard lock(mutex_);
    clear_status();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void Log::status(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    status_shown_ = true;
}

void Log::end_status() {
    std::lock_guard lock(mutex_);
    clear_status();
    std::fflush(stderr);
}

void Log::detail(const std::string& line) {
    if (verbose_)
        warn(line);
}

} // namespace sarnel_common
