// Formats readings as text for people.
#include "text_format.h"

#include <cinttypes>
#include <cstdio>

#include "sarnel_card.h"

namespace sarnel_cli {

namespace {

// Turns counts, status words, port bits and version bytes into strings, keeping no state between
// calls. status_text calls axes_text three times, each time with another bit helper to choose the
// flag tested. outputs_text and inputs_text put a hex head before bits_text, and counts_text adds
// millimetres through mm_text when it has a resolution.
constexpr const char* kAxisNames[] = {"X", "Y", "Z"};

} // namespace

std::uint32_t latched_bit(int axis) {
    return SARNEL_STATUS_LATCHED(axis);
}
std::uint32_t searching_bit(int axis) {
    return SARNEL_STATUS_SEARCHING(axis);
}
std::uint32_t found_bit(int axis) {
    return SARNEL_STATUS_FOUND(axis);
}

std::string mm_text(std::int32_t count, int resolution) {
    const double mm = sarnel_counts_to_mm(count, resolution);
    char text[32];
    // Four decimals match the resolution's unit of 0.0001 mm: 123 counts at resolution 50 are 6150
    // units, "0.6150".
    std::snprintf(text, sizeof text, "%.4f", mm);
    return text;
}

std::string counts_text(const std::int32_t counts[3], std::optional<int> resolution) {
    std::string text;
    for (int axis = 0; axis < 3; ++axis) {
        if (axis)
            text += "  ";
        text += std::string(kAxisNames[axis]) + " " + std::to_string(counts[axis]);
        if (resolution)
            text += " (" + mm_text(counts[axis], *resolution) + " mm)";
    }
    return text;
}

std::string axes_text(std::uint32_t status, std::uint32_t (*bit)(int axis)) {
    std::string text;
    for (int axis = 0; axis < 3; ++axis) {
        if (!(status & bit(axis)))
            continue;
        // Tests the text, not the axis number, because X may have been skipped: Y and Z set give
        // "Y Z" with no leading space.
        if (!text.empty())
            text += ' ';
        text += kAxisNames[axis]; // appended in place: a temporary here draws GCC's -Wrestrict at -O3
    }
    return text.empty() ? "-" : text;
}

std::string status_text(std::uint32_t status) {
    char word[16];
    std::snprintf(word, sizeof word, "0x%08" PRIX32, status);
    return std::string("status ") + word + "  latched " + axes_text(status, latched_bit) + "  probe " +
           ((status & SARNEL_STATUS_PROBE) ? "on" : "off") + "  searching " +
           axes_text(status, searching_bit) + "  found " + axes_text(status, found_bit);
}

std::string bits_text(unsigned bits, int first, int last) {
    std::string text;
    for (int n = first; n <= last; ++n) {
        if (n != first)
            text += ' ';
        // Bit n sits at position n - 1, so n must stay within 1 to 32 for the shift to be defined.
        // For 0x0005, n = 2 gives 5 >> 1 = 2, low bit clear, OFF; n = 3 gives 1, ON.
        text += std::to_string(n) + ((bits >> (n - 1)) & 1u ? " ON" : " OFF");
    }
    return text;
}

std::string outputs_text(std::uint8_t bits) {
    char head[32];
    std::snprintf(head, sizeof head, "outputs 0x%02X: ", bits);
    return head + bits_text(bits, 1, 8);
}

std::string inputs_text(std::uint16_t bits) {
    char head[32];
    std::snprintf(head, sizeof head, "inputs 0x%04X: ", bits);
    return head + bits_text(bits, 1, 16);
}

std::string version_text(std::uint8_t version) {
    char text[SARNEL_VERSION_TEXT_SIZE];
    sarnel_version_text(version, text, sizeof text);
    return text;
}

std::string firmware_text(std::uint8_t arm, std::uint8_t fpga) {
    return "ARM V" + version_text(arm) + "  FPGA V" + version_text(fpga);
}

std::string levels_text(const std::uint8_t levels[5]) {
    std::string text = "levels";
    for (int i = 0; i < 5; ++i) {
        text += ' ';
        // std::to_string promotes the byte to int, so level 10 becomes "10" and not a character.
        text += std::to_string(levels[i]);
    }
    return text;
}

} // namespace sarnel_cli
