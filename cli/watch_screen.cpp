// Lays out the live view: positions, latch values, probe, reference search, inputs, outputs.
#include "watch_screen.h"

#include <cinttypes>
#include <cstdio>

#include "sarnel.h"
#include "text_format.h"

namespace sarnel_cli {

namespace {

// A label, then three columns of 14 characters.
std::string row(const char* label, const std::string& x, const std::string& y, const std::string& z) {
    char line[128];
    std::snprintf(line, sizeof line, "%-12s%-14s%-14s%s", label, x.c_str(), y.c_str(), z.c_str());
    return line;
}

std::string number_row(const char* label, const std::int32_t values[3]) {
    return row(label, std::to_string(values[0]), std::to_string(values[1]), std::to_string(values[2]));
}

std::string mm_row(const std::int32_t values[3], int resolution) {
    return row("  mm", mm_text(values[0], resolution), mm_text(values[1], resolution),
               mm_text(values[2], resolution));
}

std::string search_state(std::uint32_t status, int axis) {
    if (status & SARNEL_STATUS_SEARCHING(axis))
        return "searching";
    return (status & SARNEL_STATUS_FOUND(axis)) ? "found" : "-";
}

} // namespace

std::vector<std::string> watch_screen(const WatchView& v) {
    std::vector<std::string> lines;
    lines.push_back("sarnel watch  " + v.link + "  every " + std::to_string(v.interval_ms) +
                    " ms  (q or Ctrl-C ends)");
    if (!v.have) {
        lines.push_back("CARD LOST: " + v.problem + "; trying again");
        return lines;
    }
    lines.push_back("card answering");
    lines.push_back("");
    lines.push_back(row("", "X", "Y", "Z"));
    lines.push_back(number_row("position", v.counts));
    if (v.resolution)
        lines.push_back(mm_row(v.counts, *v.resolution));
    lines.push_back(number_row("latched", v.latched));
    if (v.resolution)
        lines.push_back(mm_row(v.latched, *v.resolution));
    auto flag = [&](std::uint32_t bit) { return std::string((v.status & bit) ? "yes" : "no"); };
    lines.push_back(row("latch flag", flag(SARNEL_STATUS_LATCHED_X), flag(SARNEL_STATUS_LATCHED_Y),
                        flag(SARNEL_STATUS_LATCHED_Z)));
    lines.push_back(
        row("reference", search_state(v.status, 0), search_state(v.status, 1), search_state(v.status, 2)));
    char word[16];
    std::snprintf(word, sizeof word, "0x%08" PRIX32, v.status);
    lines.push_back(std::string("probe       ") + ((v.status & SARNEL_STATUS_PROBE) ? "ON" : "off") +
                    "           status " + word);
    lines.push_back("");
    char head[32];
    std::snprintf(head, sizeof head, "inputs  0x%04X  ", v.inputs);
    lines.push_back(head + bits_text(v.inputs, 1, 8));
    lines.push_back("                " + bits_text(v.inputs, 9, 16));
    std::snprintf(head, sizeof head, "outputs 0x%02X    ", v.outputs);
    lines.push_back(head + bits_text(v.outputs, 1, 8));
    return lines;
}

} // namespace sarnel_cli
