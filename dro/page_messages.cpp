// JSON of the pushed messages.
#include "page_messages.h"

#include <nlohmann/json.hpp>

#include "state_file.h"

namespace sarnel_dro {

using nlohmann::json;

// Builds the whole state anew at each call and sends no differences, so a page can replace what it
// holds and needs no earlier message to make sense of this one.
std::string state_message(const Readout& r) {
    const Settings& s = r.settings();
    json axes = json::array();
    for (const AxisSpec& a : r.axes()) {
        // at() throws for an unknown name, but the readout's constructor makes a state for each
        // configured axis.
        const AxisState& st = r.axis_states().at(a.name);
        axes.push_back({{"name", a.name},
                        {"rotary", a.rotary},
                        {"diameter", st.diameter},
                        {"compensation", st.compensation}});
    }
    const json ws = workspaces_json(r);
    const ProbeTask& t = r.probe_task();
    const ProbeResult& pr = r.probe_result();
    // Stays null when there are fewer than two linear axes, and so no plane for patterns or
    // circles.
    json plane = nullptr;
    if (const auto pl = r.plane())
        plane = json::array({pl->first, pl->second});
    // Nested braces turn into an object only where each entry is a pair that starts with a string;
    // one entry of another shape would make the whole level an array.
    const json j = {
        {"t", "state"},
        {"settings",
         {{"units", units_name(s.units)},
          {"mode", mode_name(s.mode)},
          {"mm_decimals", s.mm_decimals},
          {"inch_decimals", s.inch_decimals},
          {"probe_diameter", s.probe_diameter}}},
        {"axes", axes},
        {"workspaces", ws},
        {"active", r.active_workspace()},
        {"selected", r.selected_point() ? json(*r.selected_point()) : json(nullptr)},
        {"plane", plane},
        {"probe",
         {{"task",
           {{"kind", probe_kind_name(t.kind)},
            {"axis", t.axis},
            {"side", t.side},
            {"have", t.events.size()}}},
          {"result",
           {{"kind", probe_kind_name(pr.kind)},
            {"axes", pr.axes},
            {"events", pr.sequences},
            {"size", pr.size},
            {"error", pr.error}}}}},
    };
    return j.dump();
}

std::string readout_message(const Readout& r, std::int64_t sample_ns) {
    json axes = json::array();
    json pos = json::object();
    for (const AxisView& v : r.view()) {
        axes.push_back({{"name", v.name}, {"live", v.live}, {"text", v.text}});
        // `text` is what the axis displays, in the chosen units, mode and distance to a point.
        // `pos` is the compensated position from the ABS origin in mm or degrees, whatever is
        // displayed. An axis without signal is left out of `pos`.
        if (const auto p = r.abs_position(v.name))
            pos[v.name] = *p;
    }
    return json{{"t", "readout"}, {"ns", sample_ns}, {"axes", axes}, {"pos", pos}}.dump();
}

std::string hello_message(bool may_change, const std::string& version) {
    return json{{"t", "hello"}, {"may_change", may_change}, {"version", version}}.dump();
}

std::string error_message(const std::string& text) {
    // The text may quote what a page sent or what a file is called. By default dump() throws on
    // bytes that are not UTF-8; here they are replaced.
    return json{{"t", "error"}, {"text", text}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace sarnel_dro

namespace sarnel_dro {

std::string config_message(const ConfigFile& config, bool saved) {
    // Paths and card names come from outside as well, so bad UTF-8 is replaced here too.
    return json{{"t", "config"},
                {"path", config.path},
                {"cards", config.cards},
                {"axes", config.axes},
                {"saved", saved}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace sarnel_dro
