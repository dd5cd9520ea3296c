// The readout's functions over the cards' last counts.
#include "readout.h"

#include <cmath>
#include <cstdio>

#include "expression.h"

namespace sarnel_dro {

namespace {

constexpr double kMaxCorrection = 0.1; // a compensation of more than 10 % is a wrong measurement
constexpr double kMaxShown = 1e9;

std::string no_axis(const std::string& name) {
    return "no axis named '" + name + "'";
}

std::string no_signal(const std::string& name) {
    return "axis " + name + " has no signal";
}

} // namespace

const char* units_name(Units u) {
    return u == Units::kMm ? "mm" : "inch";
}
const char* mode_name(Mode m) {
    return m == Mode::kAbs ? "abs" : "inc";
}

const char* probe_kind_name(ProbeKind k) {
    // There is no default case, so a compiler that warns about switches can point here when a kind
    // is added.
    switch (k) {
    case ProbeKind::kEdge:
        return "edge";
    case ProbeKind::kCentre:
        return "centre";
    case ProbeKind::kCircle:
        return "circle";
    case ProbeKind::kNone:
        break;
    }
    return "none";
}

// "none" is not among the kinds tried, so it gives nullopt just like an unknown name.
std::optional<ProbeKind> probe_kind_from(const std::string& name) {
    for (ProbeKind k : {ProbeKind::kEdge, ProbeKind::kCentre, ProbeKind::kCircle})
        if (name == probe_kind_name(k))
            return k;
    return std::nullopt;
}

// Sets up what later code takes for granted: a state for each axis, so that states_.at() finds it,
// and at least one workspace, so that workspaces_[active_] exists.
Readout::Readout(std::vector<AxisSpec> axes) : axes_(std::move(axes)) {
    for (const AxisSpec& a : axes_)
        states_[a.name].diameter = a.diameter;
    workspaces_.push_back({"1", {}});
}

// The pointer refers into axes_, which no method here alters after construction.
const AxisSpec* Readout::find(const std::string& axis) const {
    for (const AxisSpec& a : axes_)
        if (a.name == axis)
            return &a;
    return nullptr;
}

// Does not call changed(), unlike the setters: counts are not part of the saved state, and a
// moving axis must not cause a write at each poll.
void Readout::update_card(const std::string& card, const CardReading& reading) {
    cards_[card] = reading;
}

std::optional<double> Readout::raw_from(const AxisSpec& a, const std::array<std::int32_t, 3>& counts) const {
    const AxisTerm& t = a.terms.at(0);
    const double c = t.reversed ? -static_cast<double>(counts[t.axis]) : counts[t.axis];
    return a.rotary ? c * 360.0 / t.scale : c * t.scale;
}

// Position in mm or degrees before origin and compensation. One card that is unknown or not live
// makes the whole axis unknown, since a sum with a term left out would look like a real position.
std::optional<double> Readout::raw(const AxisSpec& a) const {
    double sum = 0;
    for (const AxisTerm& t : a.terms) {
        auto it = cards_.find(t.card);
        if (it == cards_.end() || !it->second.live)
            return std::nullopt;
        // The count becomes a double before its sign is turned, because the lowest 32-bit value
        // has no positive counterpart.
        const double c =
            t.reversed ? -static_cast<double>(it->second.counts[t.axis]) : it->second.counts[t.axis];
        // A linear scale is mm per count, a rotary one counts per turn: 2000 counts at 0.005 are
        // 10 mm, 900 counts at 3600 a turn are 90 degrees.
        sum += a.rotary ? c * 360.0 / t.scale : c * t.scale;
    }
    return sum;
}

std::optional<double> Readout::abs_position(const std::string& axis) const {
    const AxisSpec* a = find(axis);
    if (!a)
        return std::nullopt;
    const std::optional<double> r = raw(*a);
    if (!r)
        return std::nullopt;
    const AxisState& s = states_.at(a->name);
    return s.compensation * (*r - s.abs_origin);
}

// Diameter doubling and inches exist only in what is shown; everything stored is in plain mm. On a
// diameter axis set to inches, 12.7 mm shows as 1.
double Readout::to_shown(const AxisSpec& a, double mm) const {
    if (a.rotary)
        return mm;
    const double v = states_.at(a.name).diameter ? 2 * mm : mm;
    return settings_.units == Units::kInch ? v / kMmPerInch : v;
}

// The exact inverse of to_shown, so a typed value shows again as typed: 1 inch on a diameter axis
// becomes 25.4 mm and then 12.7. A change in one must be made in the other.
double Readout::from_shown(const AxisSpec& a, double v) const {
    if (a.rotary)
        return v;
    const double mm = settings_.units == Units::kInch ? v * kMmPerInch : v;
    return states_.at(a.name).diameter ? mm / 2 : mm;
}

std::string Readout::format(double shown, bool rotary) const {
    const int decimals =
        rotary ? 3 : (settings_.units == Units::kMm ? settings_.mm_decimals : settings_.inch_decimals);
    // snprintf cuts off what does not fit, so even a huge value cannot write past the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, shown);
    std::string s = text;
    // A value that rounds to zero shows without its sign.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

std::vector<AxisView> Readout::view() const {
    std::vector<AxisView> out;
    const NamedPoint* target = nullptr;
    // Both indices are checked before use, so a selection that fits no point just shows positions.
    if (selected_ && active_ < workspaces_.size() && *selected_ < workspaces_[active_].points.size())
        target = &workspaces_[active_].points[*selected_];
    for (const AxisSpec& a : axes_) {
        AxisView v;
        v.name = a.name;
        v.rotary = a.rotary;
        const AxisState& s = states_.at(a.name);
        v.diameter = s.diameter;
        const std::optional<double> r = raw(a);
        if (r) {
            v.live = true;
            double base =
                s.compensation * (*r - (settings_.mode == Mode::kAbs ? s.abs_origin : s.inc_origin));
            // With a point selected the axis shows the way past it, counted from the ABS origin
            // even in INC mode: at 12 with the point at 50 it shows -38. An axis the point has no
            // value for keeps its normal display.
            if (target) {
                auto it = target->at.find(a.name);
                if (it != target->at.end())
                    base = s.compensation * (*r - s.abs_origin) - it->second;
            }
            v.value = to_shown(a, base);
            v.text = format(v.value, a.rotary);
        }
        // An axis without signal is still listed, so the view has the same axes in the same order
        // each time.
        out.push_back(v);
    }
    return out;
}

// Makes the axis read base_mm where it stands now. Nothing moves but the origin, found by solving
// base = compensation * (raw - origin): with raw 10, base 4 and compensation 1 it becomes 6.
std::string Readout::set_base(const std::string& axis, double base_mm) {
    const AxisSpec* a = find(axis);
    if (!a)
        return no_axis(axis);
    const std::optional<double> r = raw(*a);
    if (!r)
        return no_signal(axis);
    AxisState& s = states_[a->name];
    // Only the origin of the current mode is touched, so zeroing in INC leaves the ABS origin and
    // the points measured from it alone.
    double& origin = settings_.mode == Mode::kAbs ? s.abs_origin : s.inc_origin;
    origin = *r - base_mm / s.compensation;
    changed();
    return "";
}

std::string Readout::zero(const std::string& axis) {
    return set_base(axis, 0);
}

std::string Readout::set(const std::string& axis, const std::string& expression) {
    const AxisSpec* a = find(axis);
    if (!a)
        return no_axis(axis);
    const Evaluation e = evaluate(expression);
    if (!e.ok)
        return "'" + expression + "': " + e.error;
    // The limit applies to the number as typed, in the units shown, before it is turned into mm.
    if (std::fabs(e.value) > kMaxShown)
        return "'" + expression + "' is beyond what an axis shows";
    return set_base(axis, from_shown(*a, e.value));
}

std::string Readout::half(const std::string& axis) {
    const AxisSpec* a = find(axis);
    if (!a)
        return no_axis(axis);
    const std::optional<double> r = raw(*a);
    if (!r)
        return no_signal(axis);
    const AxisState& s = states_.at(a->name);
    // Taken from the origin and not from view(), so a selected point has no influence. Zeroed on
    // one side of a part and moved 80 mm to the other, the axis then reads 40 and has its zero in
    // the middle.
    const double base = s.compensation * (*r - (settings_.mode == Mode::kAbs ? s.abs_origin : s.inc_origin));
    return set_base(axis, base / 2);
}

std::string Readout::set_mode(Mode m) {
    // Choosing the mode already in use skips changed(), so it causes no write of the state file.
    if (settings_.mode != m) {
        settings_.mode = m;
        changed();
    }
    return "";
}

std::string Readout::set_units(Units u) {
    if (settings_.units != u) {
        settings_.units = u;
        changed();
    }
    return "";
}

std::string Readout::set_decimals(Units u, int decimals) {
    const int low = 0, high = u == Units::kMm ? 4 : 5;
    if (decimals < low || decimals > high)
        return std::string("decimals in ") + units_name(u) + " are 0 to " + std::to_string(high);
    (u == Units::kMm ? settings_.mm_decimals : settings_.inch_decimals) = decimals;
    changed();
    return "";
}

std::string Readout::set_diameter(const std::string& axis, bool on) {
    const AxisSpec* a = find(axis);
    if (!a)
        return no_axis(axis);
    if (a->rotary)
        return "axis " + axis + " is rotary: it has no diameter";
    // Only the display changes: origins and points stay in mm as they were, so the same position
    // now shows doubled or halved.
    states_[axis].diameter = on;
    changed();
    return "";
}

std::string Readout::compensate(const std::string& axis, double shown, double actual) {
    const AxisSpec* a = find(axis);
    if (!a)
        return no_axis(axis);
    if (!std::isfinite(shown) || !std::isfinite(actual) || shown == 0 || actual == 0 ||
        (shown > 0) != (actual > 0))
        return "a reference length and the length shown over it are both above 0";
    AxisState& s = states_[axis];
    // The length shown already includes the present compensation, so the new ratio multiplies it:
    // at 1.001, with 100 shown over a true 99.9, the factor becomes 0.999999.
    const double factor = s.compensation * std::fabs(actual / shown);
    // The limit holds for the resulting factor, so several small corrections cannot add up to more
    // than 10 % either.
    if (std::fabs(factor - 1) > kMaxCorrection)
        return "a correction of more than 10 % is refused: measure the reference again";
    // Keep what the axis shows now where it is: the origins are raw positions, so only distances from
    // them scale.
    s.compensation = factor;
    changed();
    return "";
}

std::string Readout::reset_compensation(const std::string& axis) {
    if (!find(axis))
        return no_axis(axis);
    states_[axis].compensation = 1;
    changed();
    return "";
}

std::string Readout::set_probe_diameter(double mm) {
    if (!std::isfinite(mm) || mm < 0 || mm > 100)
        return "a probe diameter is 0 to 100 mm";
    settings_.probe_diameter = mm;
    changed();
    return "";
}

std::string Readout::add_workspace(const std::string& name) {
    // size() counts bytes, so a name with accented letters in UTF-8 reaches the limit sooner.
    if (name.empty() || name.size() > 32)
        return "a workspace name has 1 to 32 characters";
    if (workspaces_.size() >= 32)
        return "at most 32 workspaces";
    workspaces_.push_back({name, {}});
    active_ = workspaces_.size() - 1;
    // A selection is an index into the active workspace's points and means nothing in another, so
    // it is dropped whenever the workspace changes.
    selected_.reset();
    changed();
    return "";
}

std::string Readout::select_workspace(std::size_t index) {
    if (index >= workspaces_.size())
        return "no workspace " + std::to_string(index + 1);
    active_ = index;
    selected_.reset();
    changed();
    return "";
}

std::string Readout::remove_workspace(std::size_t index) {
    if (index >= workspaces_.size())
        return "no workspace " + std::to_string(index + 1);
    // Other methods use workspaces_[active_] without a check, so the list must never become empty.
    if (workspaces_.size() == 1)
        return "the last workspace stays";
    workspaces_.erase(workspaces_.begin() + static_cast<long>(index));
    if (active_ >= workspaces_.size() || active_ == index)
        active_ = 0;
    else if (active_ > index)
        --active_;
    selected_.reset();
    changed();
    return "";
}

std::string Readout::add_point_here(const std::string& name) {
    NamedPoint p;
    p.name = name;
    // A point needs a position from every axis: one without signal refuses the whole point instead
    // of storing part of it. Values are ABS positions in mm or degrees, also in INC mode.
    for (const AxisSpec& a : axes_) {
        const std::optional<double> at = abs_position(a.name);
        if (!at)
            return no_signal(a.name);
        p.at[a.name] = *at;
    }
    auto& points = workspaces_[active_].points;
    if (points.size() >= 200)
        return "at most 200 points in a workspace";
    // Numbered after the points already there: with two in the workspace the new one is P3.
    if (p.name.empty())
        p.name.append("P").append(std::to_string(points.size() + 1));
    points.push_back(p);
    changed();
    return "";
}

std::string Readout::add_points(const std::vector<Point2>& pts, const std::string& prefix) {
    const auto pl = plane();
    if (!pl)
        return "patterns need two linear axes";
    auto& points = workspaces_[active_].points;
    // Checked for the pattern as a whole before the first point is added, so a refusal leaves no
    // half pattern: 195 points and 6 more are 201, and none is taken.
    if (points.size() + pts.size() > 200)
        return "at most 200 points in a workspace";
    // Kept before the loop lengthens the list, so that the pattern's first hole can be selected
    // afterwards.
    const std::size_t first = points.size();
    for (std::size_t i = 0; i < pts.size(); ++i) {
        NamedPoint p;
        p.name = prefix + std::to_string(i + 1);
        p.at[pl->first] = pts[i].a;
        p.at[pl->second] = pts[i].b;
        points.push_back(p);
    }
    selected_ = first;
    changed();
    return "";
}

std::string Readout::remove_point(std::size_t index) {
    auto& points = workspaces_[active_].points;
    if (index >= points.size())
        return "no point " + std::to_string(index + 1);
    points.erase(points.begin() + static_cast<long>(index));
    // The points behind the removed one move up by one, so an old index could now name a different
    // point.
    selected_.reset();
    changed();
    return "";
}

// No index clears the selection, and the axes show positions again.
std::string Readout::select_point(std::optional<std::size_t> index) {
    if (index && *index >= workspaces_[active_].points.size())
        return "no point " + std::to_string(*index + 1);
    selected_ = index;
    changed();
    return "";
}

std::string Readout::step_point(int direction) {
    const std::size_t n = workspaces_[active_].points.size();
    if (n == 0)
        return "the workspace has no points";
    // Without a selection, forward starts at the first point and back at the last. Otherwise the
    // step wraps round: back adds n - 1 because the index is unsigned, so with 5 points 0 becomes
    // (0 + 4) % 5 = 4.
    if (!selected_)
        selected_ = direction > 0 ? 0 : n - 1;
    else
        selected_ = (*selected_ + (direction > 0 ? 1 : n - 1)) % n;
    changed();
    return "";
}

// The lathe test reads the diameter flag of the configuration, not the one set_diameter switches,
// so changing the display does not turn the plane. Otherwise the first two linear axes count, in
// configured order.
std::optional<std::pair<std::string, std::string>> Readout::plane() const {
    std::vector<std::string> linear;
    for (const AxisSpec& a : axes_)
        if (!a.rotary)
            linear.push_back(a.name);
    if (linear.size() < 2)
        return std::nullopt;
    // A lathe (an axis in diameter, and a Z) works in XZ.
    for (const AxisSpec& a : axes_)
        if (a.diameter && a.name != "Z" && find("Z") && !find("Z")->rotary)
            return std::make_pair(a.name, std::string("Z"));
    return std::make_pair(linear[0], linear[1]);
}

std::string Readout::add_bolt_circle(BoltCircle c) {
    const auto pl = plane();
    if (!pl)
        return "patterns need two linear axes";
    // Lengths arrive in the units shown and are stored in mm, so a radius of 2 inches becomes
    // 50.8. Angles are left as they are.
    const double k = settings_.units == Units::kInch ? kMmPerInch : 1;
    c.centre.a *= k;
    c.centre.b *= k;
    c.radius *= k;
    const PatternResult r = bolt_circle_points(c);
    if (!r.error.empty())
        return r.error;
    return add_points(r.points, "H");
}

std::string Readout::add_linear(LinearPattern p) {
    const double k = settings_.units == Units::kInch ? kMmPerInch : 1;
    p.start.a *= k;
    p.start.b *= k;
    p.spacing *= k;
    // The plane is not checked here; add_points refuses when there is none.
    const PatternResult r = linear_points(p);
    if (!r.error.empty())
        return r.error;
    return add_points(r.points, "L");
}

std::string Readout::start_probe(ProbeKind kind, const std::string& axis, int side) {
    // The task is put together in a local and replaces task_ only once all checks have passed, so
    // a refused start leaves a task under way untouched.
    ProbeTask t;
    t.kind = kind;
    t.side = side >= 0 ? 1 : -1;
    std::vector<std::string> probed;
    if (kind == ProbeKind::kCircle) {
        const auto pl = plane();
        if (!pl)
            return "a circle needs two linear axes";
        probed = {pl->first, pl->second};
    } else if (kind == ProbeKind::kEdge || kind == ProbeKind::kCentre) {
        const AxisSpec* a = find(axis);
        if (!a)
            return no_axis(axis);
        t.axis = axis;
        probed = {axis};
    } else {
        return "no such probe function";
    }
    // A probe event latches the counts of one card: every axis probed must be read from it alone.
    std::string card;
    for (const std::string& name : probed) {
        const AxisSpec* a = find(name);
        // find() cannot fail here: each name came from plane() or was looked up above.
        if (a->rotary)
            return "axis " + name + " is rotary: it cannot be probed";
        // Covers the terms of all probed axes together, so two axes on different cards are refused
        // just like one axis summed from two.
        for (const AxisTerm& term : a->terms) {
            if (!card.empty() && term.card != card)
                return "axis " + name + " reads more than one card: one probe event latches one card";
            card = term.card;
        }
    }
    task_ = t;
    changed();
    return "";
}

std::string Readout::cancel_probe() {
    task_ = ProbeTask{};
    changed();
    return "";
}

bool Readout::take_probe_event(const ProbeEvent& e) {
    if (task_.kind == ProbeKind::kNone)
        return false;
    std::vector<std::string> probed;
    // start_probe found a plane before it set this task, and the axes do not change while running,
    // so plane() has a value.
    if (task_.kind == ProbeKind::kCircle)
        probed = {plane()->first, plane()->second};
    else
        probed = {task_.axis};
    // Looking at one term is enough, as start_probe made sure that all probed axes read the same
    // card. Events from other cards are left alone and do not count as touches.
    if (find(probed[0])->terms[0].card != e.card)
        return false;
    task_.events.push_back(e);
    // An edge takes one touch, a centre two and a circle three. Until the last one arrives,
    // changed() lets the pages see how many there are.
    const std::size_t needed = task_.kind == ProbeKind::kEdge ? 1 : task_.kind == ProbeKind::kCentre ? 2 : 3;
    if (task_.events.size() >= needed)
        finish_probe();
    else
        changed();
    return true;
}

void Readout::finish_probe() {
    ProbeResult r;
    r.kind = task_.kind;
    for (const ProbeEvent& e : task_.events)
        r.sequences.push_back(e.sequence);
    const double radius = settings_.probe_diameter / 2;
    // The mode in force at the last touch decides which origin moves, not the one at the start of
    // the task.
    const Mode mode = settings_.mode;
    // The same equation as in set_base, but with the position latched at the touch, so it does not
    // matter that the axis has moved on since.
    auto set_origin = [&](const std::string& name, double raw_at, double base_mm) {
        AxisState& s = states_[name];
        (mode == Mode::kAbs ? s.abs_origin : s.inc_origin) = raw_at - base_mm / s.compensation;
    };
    if (task_.kind == ProbeKind::kEdge) {
        const AxisSpec* a = find(task_.axis);
        r.axes = {a->name};
        // At the touch the ball's centre is one radius away from the edge: with a 6 mm ball, side
        // 1 and raw position 20, the origin becomes 17 and the touch itself reads 3.
        set_origin(a->name, *raw_from(*a, task_.events[0].counts), task_.side * radius);
    } else if (task_.kind == ProbeKind::kCentre) {
        const AxisSpec* a = find(task_.axis);
        r.axes = {a->name};
        const double r1 = *raw_from(*a, task_.events[0].counts), r2 = *raw_from(*a, task_.events[1].counts);
        // The size is the compensated distance between the two ball centres: touches at raw 10 and
        // 50 with compensation 1 give 40, and the origin goes to 30 between them.
        r.size = std::fabs(r2 - r1) * states_.at(a->name).compensation;
        set_origin(a->name, (r1 + r2) / 2, 0);
    } else {
        const auto pl = *plane();
        const AxisSpec* a = find(pl.first);
        const AxisSpec* b = find(pl.second);
        r.axes = {a->name, b->name};
        Point2 p[3];
        // The points are raw positions, so the centre found from them can serve directly as the
        // new origin of both axes.
        for (int i = 0; i < 3; ++i)
            p[i] = {*raw_from(*a, task_.events[i].counts), *raw_from(*b, task_.events[i].counts)};
        const CircleResult c = circle_through(p[0], p[1], p[2]);
        // When no circle fits, the reason goes into the result and both origins stay put. The task
        // ends all the same, and the user has to start it again.
        if (!c.circle) {
            r.error = c.error;
        } else {
            // The touches are the probe ball's centre: a bore is larger by the ball's diameter.
            r.size = c.circle->diameter * states_.at(a->name).compensation + settings_.probe_diameter;
            set_origin(a->name, c.circle->centre.a, 0);
            set_origin(b->name, c.circle->centre.b, 0);
        }
    }
    result_ = r;
    // Clearing the task comes last, because everything above still reads its events. Later events
    // are then ignored until start_probe is called.
    task_ = ProbeTask{};
    changed();
}

void Readout::restore(Settings s, std::map<std::string, AxisState> states, std::vector<Workspace> w,
                      std::size_t active, std::optional<std::size_t> selected) {
    settings_ = s;
    // The saved state may stem from another set of axes: names no longer configured are dropped,
    // and axes it does not know keep their initial state.
    for (auto& [name, st] : states)
        if (const AxisSpec* a = find(name)) {
            // set_diameter refuses rotary axes, so a saved flag must not bring a diameter back in
            // when an axis has become rotary since.
            if (a->rotary)
                st.diameter = false;
            states_[name] = st;
        }
    if (!w.empty())
        workspaces_ = std::move(w);
    // The order matters: the active index is checked against the restored workspaces, and the
    // selection against the points of the one that is then active. An index out of range falls
    // back to the first workspace or to no selection.
    active_ = active < workspaces_.size() ? active : 0;
    selected_ = selected && *selected < workspaces_[active_].points.size() ? selected : std::nullopt;
}

} // namespace sarnel_dro
