// The page's requests, one by one, onto the readout's functions.
#include "commands.h"

#include <cmath>

namespace sarnel_dro {

using nlohmann::json;

namespace {

// Carries out one JSON request by comparing its "op" with the known names and calling the matching
// Readout function, whose answer is returned as it is. The small readers text, number, whole and
// index fetch a field and check its type, and throw Missing when it does not fit. apply_command
// catches that at its end and returns the message, so the branches need no checks of their own for
// such fields.
struct Missing {
    std::string what;
};

// Nothing is converted: a JSON number where a text is expected is refused. An empty text passes.
std::string text(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        throw Missing{std::string("'") + key + "' (text) is missing"};
    return it->get<std::string>();
}

double number(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number())
        throw Missing{std::string("'") + key + "' (number) is missing"};
    const double v = it->get<double>();
    if (!std::isfinite(v))
        throw Missing{std::string("'") + key + "' is not a finite number"};
    return v;
}

// 4.0 is taken as 4 and 2.5 is refused. The bound of a million keeps the cast to int within range.
int whole(const json& j, const char* key) {
    const double v = number(j, key);
    if (v != std::floor(v) || std::fabs(v) > 1e6)
        throw Missing{std::string("'") + key + "' is not a whole number"};
    return static_cast<int>(v);
}

// A negative value would turn into a huge size_t. The upper end is not checked here, as the list's
// length is not known at this point.
std::size_t index(const json& j, const char* key) {
    const int v = whole(j, key);
    if (v < 0)
        throw Missing{std::string("'") + key + "' is below 0"};
    return static_cast<std::size_t>(v);
}

} // namespace

std::string apply_command(Readout& r, const json& q) {
    try {
        if (!q.is_object())
            return "a request is a JSON object";
        const std::string op = text(q, "op");
        if (op == "zero")
            return r.zero(text(q, "axis"));
        if (op == "set")
            return r.set(text(q, "axis"), text(q, "value"));
        if (op == "half")
            return r.half(text(q, "axis"));
        if (op == "units") {
            // Without "units" the request toggles, so sending it twice changes back; with "units"
            // it can be repeated without effect. "absinc" works the same way with "mode".
            if (!q.contains("units"))
                return r.set_units(r.settings().units == Units::kMm ? Units::kInch : Units::kMm);
            const std::string u = text(q, "units");
            if (u != "mm" && u != "inch")
                return "units are mm or inch";
            return r.set_units(u == "mm" ? Units::kMm : Units::kInch);
        }
        if (op == "absinc") {
            if (!q.contains("mode"))
                return r.set_mode(r.settings().mode == Mode::kAbs ? Mode::kInc : Mode::kAbs);
            const std::string m = text(q, "mode");
            if (m != "abs" && m != "inc")
                return "a mode is abs or inc";
            return r.set_mode(m == "abs" ? Mode::kAbs : Mode::kInc);
        }
        if (op == "decimals") {
            const std::string u = text(q, "units");
            if (u != "mm" && u != "inch")
                return "units are mm or inch";
            return r.set_decimals(u == "mm" ? Units::kMm : Units::kInch, whole(q, "decimals"));
        }
        if (op == "diameter") {
            auto it = q.find("on");
            if (it == q.end() || !it->is_boolean())
                return "'on' (true or false) is missing";
            return r.set_diameter(text(q, "axis"), it->get<bool>());
        }
        if (op == "compensate")
            return r.compensate(text(q, "axis"), number(q, "shown"), number(q, "actual"));
        if (op == "reset_compensation")
            return r.reset_compensation(text(q, "axis"));
        if (op == "probe_diameter") {
            const double v = number(q, "value");
            // The value is typed in the units now shown and handed on in mm: in inch mode 0.25
            // becomes 0.25 × kMmPerInch. "compensate" passes its numbers on unconverted.
            return r.set_probe_diameter(r.settings().units == Units::kInch ? v * kMmPerInch : v);
        }
        if (op == "workspace_add")
            return r.add_workspace(text(q, "name"));
        if (op == "workspace_select")
            return r.select_workspace(index(q, "index"));
        if (op == "workspace_remove")
            return r.remove_workspace(index(q, "index"));
        if (op == "point_add")
            return r.add_point_here(q.contains("name") ? text(q, "name") : "");
        if (op == "point_remove")
            return r.remove_point(index(q, "index"));
        if (op == "point_select") {
            // An explicit null clears the selection, while a missing "index" is an error from
            // index(). contains() has to come first, because [] on a const object needs the key to
            // exist.
            if (q.contains("index") && q["index"].is_null())
                return r.select_point(std::nullopt);
            return r.select_point(index(q, "index"));
        }
        if (op == "point_step")
            return r.step_point(whole(q, "step") >= 0 ? 1 : -1);
        if (op == "bolt_circle") {
            BoltCircle c;
            c.centre = {number(q, "a"), number(q, "b")};
            // The diameter wins when both are sent: 50 gives a radius of 25. With neither, the
            // message asks for the radius.
            c.radius = q.contains("diameter") ? number(q, "diameter") / 2 : number(q, "radius");
            c.holes = whole(q, "holes");
            c.start_deg = q.contains("start") ? number(q, "start") : 0;
            c.arc_deg = q.contains("arc") ? number(q, "arc") : 360;
            return r.add_bolt_circle(c);
        }
        if (op == "linear") {
            LinearPattern p;
            p.start = {number(q, "a"), number(q, "b")};
            p.holes = whole(q, "holes");
            if (q.contains("length")) {
                // Tested before the division below, which has no gaps to share the length among
                // when there is one hole.
                if (p.holes < 2)
                    return "a row has 2 to 100 holes";
                // The length runs from first hole to last, so it has one gap fewer than holes: 100
                // over 5 holes is a spacing of 25.
                p.spacing = number(q, "length") / (p.holes - 1);
            } else {
                p.spacing = number(q, "spacing");
            }
            p.angle_deg = q.contains("angle") ? number(q, "angle") : 0;
            return r.add_linear(p);
        }
        if (op == "probe") {
            const auto kind = probe_kind_from(text(q, "kind"));
            if (!kind)
                return "a probe function is edge, centre or circle";
            // A circle is probed without an axis, so an "axis" sent with it is not looked at. The
            // other kinds must name one.
            const std::string axis = *kind == ProbeKind::kCircle ? "" : text(q, "axis");
            return r.start_probe(*kind, axis, q.contains("side") ? whole(q, "side") : 1);
        }
        if (op == "probe_cancel")
            return r.cancel_probe();
        return "no such request '" + op + "'";
    } catch (const Missing& m) {
        return m.what;
    }
}

} // namespace sarnel_dro
