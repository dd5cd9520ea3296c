// The JSON payloads the bridge publishes (nlohmann::ordered_json keeps the documented key order).
#include "payloads.h"

#include <cmath>
#include <ctime>

#include <nlohmann/json.hpp>

#include "sarnel.h"

namespace sarnel_mqtt {

namespace {

using Json = nlohmann::ordered_json;

// One flag per axis, X first, as the command-line tool's JSON gives them.
Json axes_with(std::uint32_t word, std::uint32_t first_bit) {
    Json list = Json::array();
    for (int a = 0; a < 3; ++a)
        list.push_back((word & (first_bit << a)) != 0);
    return list;
}

std::string dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

double unix_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec / 1000) / 1e6;
}

std::string positions_json(double t, const Counts& counts) {
    return dump(Json{{"t", t}, {"x", counts[0]}, {"y", counts[1]}, {"z", counts[2]}});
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

std::string latch_json(const LatchEvent& e) {
    return dump(Json{{"t", e.t},
                     {"x", e.counts[0]},
                     {"y", e.counts[1]},
                     {"z", e.counts[2]},
                     {"extra", Json::array({e.extra[0], e.extra[1], e.extra[2]})},
                     {"seq", e.seq}});
}

std::string firmware_json(unsigned arm, unsigned fpga) {
    return dump(Json{{"arm", arm}, {"fpga", fpga}});
}

std::string command_error_json(const std::string& topic, const std::string& payload,
                               const std::string& reason) {
    return dump(Json{{"topic", topic}, {"payload", payload.substr(0, 64)}, {"reason", reason}});
}

std::string dropped_error_json(std::uint64_t dropped, std::uint64_t first_seq, std::uint64_t last_seq) {
    return dump(Json{{"reason", "latch queue full: the oldest events were dropped"},
                     {"dropped", dropped},
                     {"first_seq", first_seq},
                     {"last_seq", last_seq}});
}

} // namespace sarnel_mqtt
