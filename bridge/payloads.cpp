// The JSON payloads the bridge publishes (nlohmann::ordered_json keeps the documented key order).
#include "payloads.h"

#include <charconv>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sarnel_card.h"

namespace sarnel_mqtt {

namespace {

using Json = nlohmann::ordered_json;

// One flag per axis, X first, as the command-line tool's JSON gives them.
Json axes_with(std::uint32_t word, std::uint32_t first_bit) {
    // Needs the three axis bits to be adjacent with X lowest. With first_bit 1, a word of 5
    // (binary 101) gives [true, false, true].
    Json list = Json::array();
    for (int a = 0; a < 3; ++a)
        list.push_back((word & (first_bit << a)) != 0);
    return list;
}

// Without a resolution it adds nothing, not even the unit. New keys go to the end of an
// ordered_json, so the place of the call decides where they appear.
void add_millimetres(Json& j, const Counts& counts, std::optional<int> resolution) {
    if (!resolution)
        return;
    j["x_mm"] = sarnel_counts_to_mm(counts[0], *resolution);
    j["y_mm"] = sarnel_counts_to_mm(counts[1], *resolution);
    j["z_mm"] = sarnel_counts_to_mm(counts[2], *resolution);
    j["unit"] = "mm";
}

// Numbers as nlohmann::json writes them: the shortest text that reads back the same, a double
// always with a decimal point.
void append_number(std::string& out, std::int32_t n) {
    // The longest value, -2147483648, takes 11 characters, so to_chars can't run out of room and
    // its error code is not looked at. It writes no terminating null; the end pointer bounds the
    // append.
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, n).ptr;
    out.append(text, end);
}

void append_number(std::string& out, double v) {
    // Fixed notation writes out every place: the largest double has 309 digits before the point,
    // and the smallest ones need over 320 after it. A buffer sized for exponent notation would be
    // too short.
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed).ptr;
    out.append(text, end);
    // A whole number comes out of to_chars without a point: 2.0 gives "2", which becomes "2.0"
    // here.
    if (std::string_view(text, static_cast<std::size_t>(end - text)).find('.') == std::string_view::npos)
        out += ".0";
}

// The -1 keeps the document on one line. With the replace handler, bytes that are not UTF-8 become
// U+FFFD; the default handler would throw on them, and a command's payload can hold any bytes.
std::string dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

double unix_seconds(std::int64_t ns) {
    // Nanoseconds since 1970 are too large for a double to hold exactly, so the split is done in
    // integers. 1500000000123456789 ns becomes 1500000000123456 us, then 1500000000 + 0.123456.
    // Digits below a microsecond are cut off, not rounded.
    const std::int64_t us = ns / 1000;
    return static_cast<double>(us / 1000000) + static_cast<double>(us % 1000000) / 1e6;
}

// Writes the text directly instead of building a Json document. The millimetre keys and the unit
// are spelled here and in add_millimetres, so a change to one needs the same change in the other.
void positions_json(std::string& out, double t, const Counts& counts, std::optional<int> resolution) {
    out.assign("{\"t\":");
    append_number(out, t);
    static constexpr const char* kCounts[] = {",\"x\":", ",\"y\":", ",\"z\":"};
    for (int a = 0; a < 3; ++a) {
        out += kCounts[a];
        append_number(out, counts[static_cast<std::size_t>(a)]);
    }
    if (resolution) {
        static constexpr const char* kMillimetres[] = {",\"x_mm\":", ",\"y_mm\":", ",\"z_mm\":"};
        for (int a = 0; a < 3; ++a) {
            out += kMillimetres[a];
            append_number(out, sarnel_counts_to_mm(counts[static_cast<std::size_t>(a)], *resolution));
        }
        out += ",\"unit\":\"mm\"";
    }
    out += '}';
}

std::string positions_json(double t, const Counts& counts, std::optional<int> resolution) {
    std::string out;
    positions_json(out, t, counts, resolution);
    return out;
}

const char* bit_payload(bool on) {
    return on ? "ON" : "OFF";
}

std::string status_json(std::uint32_t word) {
    return dump(Json{{"word", word},
                     {"latched", axes_with(word, SARNEL_STATUS_LATCHED_X)},
                     {"probe", (word & SARNEL_STATUS_PROBE) != 0},
                     {"searching", axes_with(word, SARNEL_STATUS_SEARCHING_X)},
                     {"found", axes_with(word, SARNEL_STATUS_FOUND_X)}});
}

std::string port_json(unsigned port) {
    return dump(Json{{"port", port}});
}

std::string latch_json(const LatchEvent& e, std::optional<int> resolution) {
    Json j{{"t", e.t},
           {"x", e.counts[0]},
           {"y", e.counts[1]},
           {"z", e.counts[2]},
           {"extra", Json::array({e.extra[0], e.extra[1], e.extra[2]})},
           {"seq", e.seq}};
    // Called after the list above, so the millimetres follow "seq". The extra values are given in
    // counts only.
    add_millimetres(j, e.counts, resolution);
    return dump(j);
}

std::string firmware_json(unsigned arm, unsigned fpga) {
    return dump(Json{{"arm", arm}, {"fpga", fpga}, {"text", firmware_text(arm, fpga)}});
}

std::string firmware_text(unsigned arm, unsigned fpga) {
    // The library's text of a version byte, as the CLI and the dissector show it.
    auto text = [](unsigned byte) {
        // The cast keeps the low 8 bits, so only they reach the text. 0x1A reads as 1.10, because
        // the low nibble is written in decimal.
        char version[SARNEL_VERSION_TEXT_SIZE];
        sarnel_version_text(static_cast<std::uint8_t>(byte), version, sizeof version);
        return std::string(version);
    };
    return "ARM " + text(arm) + ", FPGA " + text(fpga);
}

std::string lights_json(const Lights& levels) {
    // Parentheses matter: with braces, nlohmann::json may take the array as the single element of
    // an outer list.
    return dump(Json(levels));
}

std::string ha_state_json(const HaState& s, std::optional<int> resolution) {
    Json j{{"x", s.counts[0]}, {"y", s.counts[1]}, {"z", s.counts[2]}};
    add_millimetres(j, s.counts, resolution);
    j["probe"] = (s.status & SARNEL_STATUS_PROBE) != 0;
    j["latched"] = axes_with(s.status, SARNEL_STATUS_LATCHED_X);
    j["searching"] = axes_with(s.status, SARNEL_STATUS_SEARCHING_X);
    j["found"] = axes_with(s.status, SARNEL_STATUS_FOUND_X);
    Json inputs = Json::array();
    // Bit k becomes element k, so an inputs word of 5 starts true, false, true and the list always
    // has 16 entries.
    for (unsigned k = 0; k < 16; ++k)
        inputs.push_back(((s.inputs >> k) & 1u) != 0);
    j["inputs"] = inputs;
    Json outputs = Json::array();
    for (unsigned k = 0; k < 8; ++k)
        outputs.push_back(((s.outputs >> k) & 1u) != 0);
    j["outputs"] = outputs;
    // Unread lights still get their key, with null, so a reader finds the same keys before and
    // after the first read. Both branches are spelled as Json because the conditional needs one
    // common type.
    j["lights"] = s.lights ? Json(*s.lights) : Json(nullptr);
    if (s.latch) {
        Json latch{{"x", s.latch->counts[0]}, {"y", s.latch->counts[1]}, {"z", s.latch->counts[2]}};
        add_millimetres(latch, s.latch->counts, resolution);
        // The outer document already names the unit. Without a resolution the key was never added,
        // and erasing a missing key does nothing.
        latch.erase("unit");
        latch["seq"] = s.latch->seq;
        j["latch"] = latch;
    } else {
        j["latch"] = nullptr;
    }
    return dump(j);
}

std::string command_error_json(const std::string& topic, const std::string& payload,
                               const std::string& reason) {
    // The cut counts bytes and can split a multi-byte character; dump then replaces the broken
    // tail. A shorter payload is kept whole, and the topic is not cut.
    return dump(Json{{"topic", topic}, {"payload", payload.substr(0, 64)}, {"reason", reason}});
}

// Shares only the "reason" key with command_error_json: there is no topic or payload, since no
// command caused it.
std::string dropped_error_json(std::uint64_t dropped, std::uint64_t first_seq, std::uint64_t last_seq) {
    return dump(Json{{"reason", "latch queue full: the oldest events were dropped"},
                     {"dropped", dropped},
                     {"first_seq", first_seq},
                     {"last_seq", last_seq}});
}

} // namespace sarnel_mqtt
