// The rows of a log: CSV with a header, or JSON lines; a failed read leaves its fields empty or null.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sarnel_card.h"

namespace sarnel_cli {

class LogWriter {
public:
    enum class Format { kCsv, kJsonLines };
    // With one card the columns are x, y, z, status; with several, NAME.x, NAME.y, ... per card.
    LogWriter(std::FILE* out, Format format, std::optional<int> resolution, std::vector<std::string> names);

    void header(); // the CSV header line; nothing for JSON lines
    // One tick at t seconds since the first: each card's sample where its result is SARNEL_OK, and
    // time_ns the tick's time (CLOCK_REALTIME), written as Unix seconds with microseconds.
    void row(double t, const sarnel_many* entries, std::size_t count, std::int64_t time_ns);

private:
    void csv_card(const sarnel_many& entry);
    void json_card(const sarnel_many& entry);

    std::FILE* out_;
    Format format_;
    std::optional<int> resolution_;
    std::vector<std::string> names_;
};

// Unix seconds with six decimals from nanoseconds: "1735000000.123456".
std::string unix_time_text(std::int64_t time_ns);

} // namespace sarnel_cli
