// The rows of a log: CSV with a header, or JSON lines; a failed read leaves its fields empty or null.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace sarnel_cli {

class LogWriter {
public:
    enum class Format { kCsv, kJsonLines };
    LogWriter(std::FILE* out, Format format, std::optional<int> resolution);

    void header(); // the CSV header line; nothing for JSON lines
    // One sample at t seconds; counts or status null where that read failed.
    void row(double t, const std::int32_t* counts, const std::uint32_t* status);

private:
    std::FILE* out_;
    Format format_;
    std::optional<int> resolution_;
};

} // namespace sarnel_cli
