// Writes log rows. The JSON lines hold only numbers and null, written directly with printf.
#include "log_writer.h"

#include <cinttypes>

#include "text_format.h"

namespace sarnel_cli {

namespace {
constexpr const char* kAxisKeys[] = {"x", "y", "z"};
}

LogWriter::LogWriter(std::FILE* out, Format format, std::optional<int> resolution)
    : out_(out), format_(format), resolution_(resolution) {}

void LogWriter::header() {
    if (format_ != Format::kCsv)
        return;
    std::fputs(resolution_ ? "t,x,y,z,status,x_mm,y_mm,z_mm\n" : "t,x,y,z,status\n", out_);
}

void LogWriter::row(double t, const std::int32_t* counts, const std::uint32_t* status) {
    if (format_ == Format::kCsv) {
        std::fprintf(out_, "%.6f", t);
        for (int axis = 0; axis < 3; ++axis) {
            if (counts)
                std::fprintf(out_, ",%" PRId32, counts[axis]);
            else
                std::fputc(',', out_);
        }
        if (status)
            std::fprintf(out_, ",%" PRIu32, *status);
        else
            std::fputc(',', out_);
        if (resolution_) {
            for (int axis = 0; axis < 3; ++axis)
                std::fprintf(out_, ",%s", counts ? mm_text(counts[axis], *resolution_).c_str() : "");
        }
        std::fputc('\n', out_);
        return;
    }
    std::fprintf(out_, "{\"t\":%.6f", t);
    for (int axis = 0; axis < 3; ++axis) {
        if (counts)
            std::fprintf(out_, ",\"%s\":%" PRId32, kAxisKeys[axis], counts[axis]);
        else
            std::fprintf(out_, ",\"%s\":null", kAxisKeys[axis]);
    }
    if (status)
        std::fprintf(out_, ",\"status\":%" PRIu32, *status);
    else
        std::fputs(",\"status\":null", out_);
    if (resolution_) {
        for (int axis = 0; axis < 3; ++axis)
            std::fprintf(out_, ",\"%s_mm\":%s", kAxisKeys[axis],
                         counts ? mm_text(counts[axis], *resolution_).c_str() : "null");
    }
    std::fputs("}\n", out_);
}

} // namespace sarnel_cli
