// The JSON payloads the bridge publishes (nlohmann::ordered_json keeps the documented key order).
#include "payloads.h"

#include <nlohmann/json.hpp>

#include "sarnel_card.h"

namespace sarnel_mqtt {

namespace {

using Json = nlohmann::ordered_json;

// One flag per axis, X first, as the command-line tool's JSON gives them.
Json axes_with(std::uint32_t word, std::uint32_t first_bit) {
    // The three flags must sit in adjacent bits in the order X, Y, Z: with a first bit of 0x10,
    // the tests are against 0x10, 0x20 and 0x40.
    Json list = Json::array();
    for (int a = 0; a < 3; ++a)
        list.push_back((word & (first_bit << a)) != 0);
    return list;
}

// The product of the two integers is formed exactly before the scaling.
double millimetres(std::int32_t count, int resolution) {
    // A count of 12345 at resolution 50 gives 617250, or 61.725 mm. In 32 bits the product would
    // overflow above 42949672 counts at that resolution.
    return static_cast<double>(static_cast<std::int64_t>(count) * resolution) / 10000.0;
}

void add_millimetres(Json& j, const Counts& counts, std::optional<int> resolution) {
    // Without a resolution the object keeps its raw counts and gets no "unit" key, so a reader can
    // tell the two forms apart.
    if (!resolution)
        return;
    j["x_mm"] = millimetres(counts[0], *resolution);
    j["y_mm"] = millimetres(counts[1], *resolution);
    j["z_mm"] = millimetres(counts[2], *resolution);
    j["unit"] = "mm";
}

std::string dump(const Json& j) {
    // An indent of -1 gives one compact line. The replace handler turns invalid UTF-8 into U+FFFD
    // where the default would throw, which matters for text taken from received commands.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

double unix_seconds(std::int64_t ns) {
    // Present-day nanosecond times exceed the 53 bits a double holds exactly, so the split is done
    // in integers: 1500000000123456789 becomes 1500000000 plus 0.123456, the last three digits
    // being cut off, not rounded.
    const std::int64_t us = ns / 1000;
    return static_cast<double>(us / 1000000) + static_cast<double>(us % 1000000) / 1e6;
}

std::string positions_json(double t, const Counts& counts, std::optional<int> resolution) {
    Json j{{"t", t}, {"x", counts[0]}, {"y", counts[1]}, {"z", counts[2]}};
    add_millimetres(j, counts, resolution);
    return dump(j);
}

const char* bit_payload(bool on) {
    return on ? "ON" : "OFF";
}

std::string status_json(std::uint32_t word) {
    // The raw word goes out beside the decoded flags, so bits without a key of their own still
    // reach the subscriber.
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
    add_millimetres(j, e.counts, resolution);
    return dump(j);
}

std::string firmware_json(unsigned arm, unsigned fpga) {
    return dump(Json{{"arm", arm}, {"fpga", fpga}});
}

std::string command_error_json(const std::string& topic, const std::string& payload,
                               const std::string& reason) {
    // The cut counts bytes and may split a multi-byte character; dump() then replaces the broken
    // tail. A payload shorter than 64 bytes is kept whole.
    return dump(Json{{"topic", topic}, {"payload", payload.substr(0, 64)}, {"reason", reason}});
}

std::string dropped_error_json(std::uint64_t dropped, std::uint64_t first_seq, std::uint64_t last_seq) {
    // Shares the "reason" key with command_error_json but carries no "topic" or "payload", as no
    // command caused it.
    return dump(Json{{"reason", "latch queue full: the oldest events were dropped"},
                     {"dropped", dropped},
                     {"first_seq", first_seq},
                     {"last_seq", last_seq}});
}

} // namespace sarnel_mqtt
