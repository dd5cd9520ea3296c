// The simulator's log on standard error, one line per event.
#include "sim_log.h"

#include <cstdarg>

namespace cardsim {

namespace {
void Write_Line(std::FILE* out, const char* format, va_list args) {
    std::fputs("sarnel-cardsim: ", out);
    std::vfprintf(out, format, args);
    std::fputc('\n', out);
    std::fflush(out);
}
} // namespace

void Log::Info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write_Line(out, format, args);
    va_end(args);
}

void Log::Debug(const char* format, ...) {
    if (!verbose) {
        return;
    }
    va_list args;
    va_start(args, format);
    Write_Line(out, format, args);
    va_end(args);
}

} // namespace cardsim
