// Writes log rows. The JSON lines hold only numbers, null and card names, written directly with printf.
#include "log_writer.h"

#include <cinttypes>

#include "text_format.h"

namespace sarnel_cli {

namespace {

// Indexed by the same axis number as sample.counts, so the order x, y, z must stay.
constexpr const char* kAxisKeys[] = {"x", "y", "z"};
constexpr std::int64_t kNsPerUs = 1000;
constexpr std::int64_t kUsPerS = 1'000'000;

// Into a caller's buffer, so that a row allocates nothing.
void format_unix_time(std::int64_t time_ns, char (&text)[32]) {
    // Whole division drops what is below a microsecond: 1735000000123456789 ns becomes
    // 1735000000123456 us, printed as 1735000000.123456.
    const std::int64_t us = time_ns / kNsPerUs;
    // %06 keeps the leading zeros of the fraction: 5 us past a second must read .000005, not .5.
    std::snprintf(text, sizeof text, "%" PRId64 ".%06" PRId64, us / kUsPerS, us % kUsPerS);
}

} // namespace

std::string unix_time_text(std::int64_t time_ns) {
    char text[32];
    format_unix_time(time_ns, text);
    return text;
}

// The stream is only written to here, never closed. The names must be in the order of the entries
// later given to row(), which pairs them by index.
LogWriter::LogWriter(std::FILE* out, Format format, std::optional<int> resolution,
                     std::vector<std::string> names)
    : out_(out), format_(format), resolution_(resolution), names_(std::move(names)) {}

void LogWriter::header() {
    if (format_ != Format::kCsv)
        return;
    std::fputs("t", out_);
    // One card gives ",x,y,z,status"; cards a and b give ",a.x,a.y,a.z,a.status,b.x" and so on.
    const bool several = names_.size() > 1;
    for (const std::string& name : names_) {
        const std::string prefix = several ? "," + name + "." : ",";
        for (const char* column : {"x", "y", "z", "status"})
            std::fprintf(out_, "%s%s", prefix.c_str(), column);
        // The mm columns follow the status of the same card; csv_card() writes its fields in this
        // order too, and the two must change together.
        if (resolution_) {
            for (const char* column : {"x_mm", "y_mm", "z_mm"})
                std::fprintf(out_, "%s%s", prefix.c_str(), column);
        }
    }
    std::fputs(",time\n", out_);
}

void LogWriter::csv_card(const sarnel_many& e) {
    // A failed read still writes its commas, four without a resolution and seven with one, so the
    // columns of the next card and the time stay in place.
    const bool ok = e.result == SARNEL_OK;
    for (int axis = 0; axis < 3; ++axis) {
        if (ok)
            std::fprintf(out_, ",%" PRId32, e.sample.counts[axis]);
        else
            std::fputc(',', out_);
    }
    if (ok)
        std::fprintf(out_, ",%" PRIu32, e.sample.status);
    else
        std::fputc(',', out_);
    if (resolution_) {
        // The string from mm_text() lives until the end of the whole fprintf call, so its c_str()
        // is still valid there.
        for (int axis = 0; axis < 3; ++axis)
            std::fprintf(out_, ",%s", ok ? mm_text(e.sample.counts[axis], *resolution_).c_str() : "");
    }
}

// Writes only the members, without braces: row() puts them either straight into the line's object
// or into one per card.
void LogWriter::json_card(const sarnel_many& e) {
    const bool ok = e.result == SARNEL_OK;
    for (int axis = 0; axis < 3; ++axis) {
        if (ok)
            std::fprintf(out_, "%s\"%s\":%" PRId32, axis ? "," : "", kAxisKeys[axis], e.sample.counts[axis]);
        else
            std::fprintf(out_, "%s\"%s\":null", axis ? "," : "", kAxisKeys[axis]);
    }
    if (ok)
        std::fprintf(out_, ",\"status\":%" PRIu32, e.sample.status);
    else
        std::fputs(",\"status\":null", out_);
    if (resolution_) {
        for (int axis = 0; axis < 3; ++axis)
            std::fprintf(out_, ",\"%s_mm\":%s", kAxisKeys[axis],
                         ok ? mm_text(e.sample.counts[axis], *resolution_).c_str() : "null");
    }
}

void LogWriter::row(double t, const sarnel_many* entries, std::size_t count, std::int64_t time_ns) {
    char time[32];
    format_unix_time(time_ns, time);
    if (format_ == Format::kCsv) {
        std::fprintf(out_, "%.6f", t);
        for (std::size_t i = 0; i < count; ++i)
            csv_card(entries[i]);
        std::fprintf(out_, ",%s\n", time);
        return;
    }
    std::fprintf(out_, "{\"t\":%.6f,", t);
    // A single card's members stand beside "t"; with several, each card gets an object under its
    // name, as in {"t":0.000000,"a":{...},"b":{...},"time":...}.
    if (count == 1) {
        json_card(entries[0]);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            std::fprintf(out_, "%s\"%s\":{", i ? "," : "", names_[i].c_str());
            json_card(entries[i]);
            std::fputc('}', out_);
        }
    }
    // The time goes out unquoted, as a JSON number.
    std::fprintf(out_, ",\"time\":%s}\n", time);
}

} // namespace sarnel_cli
