// The simulator's log on standard error, one line per event.
#include "sim_log.h"

#include <cstdarg>

namespace cardsim {

namespace {
void write_line(std::FILE* out, const char* format, va_list args) {
    std::fputs("sarnel-cardsim: ", out);
    std::vfprintf(out, format, args);
    std::fputc('\n', out);
    std::fflush(out);
}
} // namespace

void Log::info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_line(out_, format, args);
    va_end(args);
}

void Log::debug(const char* format, ...) {
    if (!verbose_) {
        return;
    }
    va_list args;
    va_start(args, format);
    write_line(out_, format, args);
    va_end(args);
}

} // namespace cardsim
