// The DRO's state and its functions: what each axis shows, origins, units, points, probe tasks.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "axis_config.h"
#include "geometry.h"

namespace sarnel_dro {

enum class Units { kMm, kInch };
enum class Mode { kAbs, kInc };

constexpr double kMmPerInch = 25.4;

struct AxisState {
    double abs_origin = 0;   // the raw position (mm or degrees, before compensation) where ABS reads 0
    double inc_origin = 0;   // where INC reads 0
    double compensation = 1; // measured ÷ shown, from a reference length
    bool diameter = false;
};

struct NamedPoint {
    std::string name;
    std::map<std::string, double> at; // axis name -> ABS position, mm (degrees on a rotary axis)
};

struct Workspace {
    std::string name;
    std::vector<NamedPoint> points;
};

struct Settings {
    Units units = Units::kMm;
    Mode mode = Mode::kAbs;
    int mm_decimals = 3;
    int inch_decimals = 4;
    double probe_diameter = 2.0; // mm
};

// What a card last gave: its counts, or nothing while it is lost.
struct CardReading {
    bool live = false;
    std::array<std::int32_t, 3> counts{};
};

struct ProbeEvent {
    std::string card;
    std::uint64_t sequence = 0;
    std::array<std::int32_t, 3> counts{}; // the latched counts
};

enum class ProbeKind { kNone, kEdge, kCentre, kCircle };

// A probe function waiting for its events.
struct ProbeTask {
    ProbeKind kind = ProbeKind::kNone;
    std::string axis; // edge, centre: the axis probed
    int side = 1;     // edge: +1 the axis is set to +radius at the touch, -1 to -radius
    std::vector<ProbeEvent> events;
};

// What the last probe function found, for the page to say.
struct ProbeResult {
    ProbeKind kind = ProbeKind::kNone;
    std::vector<std::string> axes;
    std::vector<std::uint64_t> sequences; // the events used
    double size = 0;                      // centre: distance between the touches; circle: the diameter (mm)
    std::string error;
};

struct AxisView {
    std::string name;
    bool live = false;
    bool rotary = false;
    bool diameter = false;
    double value = 0; // in the shown unit
    std::string text; // the digits shown ("10.000", "-0.3937"); "" while the card is lost
};

class Readout {
public:
    explicit Readout(std::vector<AxisSpec> axes);

    const std::vector<AxisSpec>& axes() const { return axes_; }
    const Settings& settings() const { return settings_; }
    const std::map<std::string, AxisState>& axis_states() const { return states_; }
    const std::vector<Workspace>& workspaces() const { return workspaces_; }
    std::size_t active_workspace() const { return active_; }
    std::optional<std::size_t> selected_point() const { return selected_; }
    const ProbeTask& probe_task() const { return task_; }
    const ProbeResult& probe_result() const { return result_; }
    // Grows at every change of what is kept (not at new readings): the server saves when it moves.
    std::uint64_t revision() const { return revision_; }

    // Readings.
    void update_card(const std::string& card, const CardReading& reading);
    std::vector<AxisView> view() const;
    std::string format(double shown, bool rotary) const;

    // Functions: each returns "" or what stopped it; nothing changes on a refusal.
    std::string zero(const std::string& axis);
    std::string set(const std::string& axis, const std::string& expression); // in the shown unit
    std::string half(const std::string& axis);
    std::string set_mode(Mode m);
    std::string set_units(Units u);
    std::string set_decimals(Units u, int decimals);
    std::string set_diameter(const std::string& axis, bool on);
    // Linear error compensation: the DRO showed `shown` over a reference whose true length is `actual`
    // (both in the shown unit); the axis' factor is corrected by actual ÷ shown.
    std::string compensate(const std::string& axis, double shown, double actual);
    std::string reset_compensation(const std::string& axis);
    std::string set_probe_diameter(double mm);

    // Workspaces and points.
    std::string add_workspace(const std::string& name);
    std::string select_workspace(std::size_t index);
    std::string remove_workspace(std::size_t index);
    std::string add_point_here(const std::string& name);
    std::string add_points(const std::vector<Point2>& points, const std::string& prefix);
    std::string remove_point(std::size_t index);
    std::string select_point(std::optional<std::size_t> index);
    std::string step_point(int direction); // +1 next, -1 previous
    // The plane of the patterns and the view: the first two linear axes ("X","Y"; "X","Z" on a lathe).
    std::optional<std::pair<std::string, std::string>> plane() const;
    // Patterns, lengths in the shown unit, added to the active workspace and the first selected.
    std::string add_bolt_circle(BoltCircle c);
    std::string add_linear(LinearPattern p);

    // Probe functions on latched events.
    std::string start_probe(ProbeKind kind, const std::string& axis, int side);
    std::string cancel_probe();
    // A probe event: given to the waiting task, if any. True when it was used.
    bool take_probe_event(const ProbeEvent& e);

    // Restoring what was saved (the state file); axes not configured any more are dropped.
    void restore(Settings s, std::map<std::string, AxisState> states, std::vector<Workspace> w,
                 std::size_t active, std::optional<std::size_t> selected);

    // The position an axis is at in ABS (mm or degrees, compensated, radius), if its cards are live.
    std::optional<double> abs_position(const std::string& axis) const;

private:
    const AxisSpec* find(const std::string& axis) const;
    std::optional<double> raw(const AxisSpec& a) const;
    std::optional<double> raw_from(const AxisSpec& a, const std::array<std::int32_t, 3>& counts) const;
    double to_shown(const AxisSpec& a, double mm) const;  // mm -> the shown unit
    double from_shown(const AxisSpec& a, double v) const; // the shown unit -> mm
    std::string set_base(const std::string& axis, double base_mm);
    void changed() { ++revision_; }
    void finish_probe();

    std::vector<AxisSpec> axes_;
    std::map<std::string, CardReading> cards_;
    std::map<std::string, AxisState> states_;
    Settings settings_;
    std::vector<Workspace> workspaces_;
    std::size_t active_ = 0;
    std::optional<std::size_t> selected_;
    ProbeTask task_;
    ProbeResult result_;
    std::uint64_t revision_ = 0;
};

const char* units_name(Units u);
const char* mode_name(Mode m);
const char* probe_kind_name(ProbeKind k);
std::optional<ProbeKind> probe_kind_from(const std::string& name);

} // namespace sarnel_dro
