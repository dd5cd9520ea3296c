// Lays out the live view: positions, latch values, probe, reference search, inputs, outputs, per card.
#include "watch_screen.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "sarnel_card.h"
#include "text_format.h"

namespace sarnel_cli {

namespace {

// A label, then three columns of 14 characters.
std::string row(const char* label, const std::string& x, const std::string& y, const std::string& z) {
    char line[128];
    // The widths pad but do not cut: X starts at column 12, Y at 26 and Z at 40, and a longer text
    // pushes the rest of its row to the right. Z has no width, which avoids trailing blanks.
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
    // Searching is tested first, so an axis with both bits set shows "searching", and "found"
    // appears only once the searching bit is clear.
    if (status & SARNEL_STATUS_SEARCHING(axis))
        return "searching";
    return (status & SARNEL_STATUS_FOUND(axis)) ? "found" : "-";
}

// Appends one line for a card without values, else 12 lines, or 14 with a resolution because of
// the two mm rows. A change here moves the terminal height at which fit_either turns to the
// compact layout.
void card_block(const WatchView& v, std::vector<std::string>& lines) {
    // Returns before the value rows, since the counts and status would be zeros or left over from
    // before the card was lost.
    if (!v.have) {
        lines.push_back((v.lost ? "CARD LOST: " : "waiting for the card: ") + v.problem + "; trying again");
        return;
    }
    // Values that are not fresh come from an earlier poll, so this line carries the reason the
    // last one failed.
    lines.push_back(v.fresh ? "card answering" : "card answering; its last poll failed: " + v.problem);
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
    // The label is padded by hand to the 12 characters row() gives its labels, which puts ON or
    // off under the X column.
    lines.push_back(std::string("probe       ") + ((v.status & SARNEL_STATUS_PROBE) ? "ON" : "off") +
                    "           status " + word);
    lines.push_back("");
    char head[32];
    std::snprintf(head, sizeof head, "inputs  0x%04X  ", v.inputs);
    lines.push_back(head + bits_text(v.inputs, 1, 8));
    // Sixteen blanks, the length of the "inputs  0x0005  " head, put inputs 9 to 16 under 1 to 8.
    // The outputs head is padded to the same length.
    lines.push_back("                " + bits_text(v.inputs, 9, 16));
    std::snprintf(head, sizeof head, "outputs 0x%02X    ", v.outputs);
    lines.push_back(head + bits_text(v.outputs, 1, 8));
}

std::string head_line(const std::vector<WatchView>& views, int interval_ms) {
    // views[0] is read only when there is exactly one view; an empty list gives "0 cards".
    const std::string what = views.size() == 1 ? views[0].uri : std::to_string(views.size()) + " cards";
    return "sarnel watch  " + what + "  every " + std::to_string(interval_ms) + " ms  (q or Ctrl-C ends)";
}

// Needs rows and columns above zero, as a negative number would turn huge in the cast; fit_either
// checks that first. Widths are counted in bytes, so a name with multi-byte UTF-8 characters
// counts as wider than it shows.
bool fits(const std::vector<std::string>& lines, int rows, int columns) {
    std::size_t width = 0;
    for (const std::string& line : lines)
        width = std::max(width, line.size());
    return lines.size() <= static_cast<std::size_t>(rows) && width <= static_cast<std::size_t>(columns);
}

} // namespace

std::vector<std::string> watch_compact(const std::vector<WatchView>& views, int interval_ms) {
    std::vector<std::string> lines{head_line(views, interval_ms)};
    std::size_t name_width = 0;
    // A first pass finds the widest name, so that the second can pad them all to it.
    for (const WatchView& v : views)
        name_width = std::max(name_width, (views.size() > 1 ? v.name : v.uri).size());
    for (const WatchView& v : views) {
        std::string line = views.size() > 1 ? v.name : v.uri;
        // Only ever pads, because name_width is the maximum: beside "bench", the name "a" gets
        // four blanks.
        line.resize(name_width, ' ');
        if (!v.have) {
            lines.push_back(line + (v.lost ? "  LOST: " : "  waiting: ") + v.problem + "; trying again");
            continue;
        }
        char ports[40];
        std::snprintf(ports, sizeof ports, "  in 0x%04X  out 0x%02X", v.inputs, v.outputs);
        // The counts are not padded, so the fields after them shift with the number of digits.
        lines.push_back(line + "  " + counts_text(v.counts, v.resolution) + "  latched " +
                        axes_text(v.status, latched_bit) + "  probe " +
                        ((v.status & SARNEL_STATUS_PROBE) ? "on" : "off") + "  searching " +
                        axes_text(v.status, searching_bit) + "  found " + axes_text(v.status, found_bit) +
                        ports + (v.fresh ? "" : "  (last poll failed)"));
    }
    return lines;
}

std::vector<std::string> fit_either(const std::vector<std::string>& full,
                                    const std::vector<std::string>& compact, int rows, int columns) {
    // An unknown size arrives as 0, which Screen::draw passes when the ioctl fails. One answering
    // card without a resolution takes 13 lines with the head line, so a terminal of 12 rows gets
    // the compact layout, 2 lines.
    if (rows <= 0 || columns <= 0 || fits(full, rows, columns))
        return full;
    return fit_screen(compact, rows, columns);
}

std::vector<std::string> watch_screen(const std::vector<WatchView>& views, int interval_ms) {
    std::vector<std::string> lines{head_line(views, interval_ms)};
    for (const WatchView& v : views) {
        // With a single card the head line already shows its uri, so the block needs no title.
        if (views.size() > 1) {
            lines.push_back("");
            lines.push_back(v.name + "  " + v.uri);
        }
        card_block(v, lines);
    }
    return lines;
}

std::vector<std::string> fit_screen(const std::vector<std::string>& lines, int rows, int columns) {
    if (rows <= 0 || columns <= 0)
        return lines;
    std::size_t width = 0;
    for (const std::string& line : lines)
        width = std::max(width, line.size());
    // The same test as fits(), written out because the message below needs the width too.
    if (lines.size() <= static_cast<std::size_t>(rows) && width <= static_cast<std::size_t>(columns))
        return lines;
    // Sizes read columns by rows: three lines, the longest of 120 bytes, on an 80 by 2 terminal
    // give "needs 120x3, this one is 80x2".
    std::string message = "terminal too small: the view needs " + std::to_string(width) + "x" +
                          std::to_string(lines.size()) + ", this one is " + std::to_string(columns) + "x" +
                          std::to_string(rows);
    // The min keeps resize from lengthening the message with null characters on a terminal wider
    // than the text.
    message.resize(std::min(message.size(), static_cast<std::size_t>(columns)));
    return {message};
}

} // namespace sarnel_cli
