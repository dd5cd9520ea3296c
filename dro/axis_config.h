// The readouts' configuration: axes built of a named card's axis or the sum of two.
#pragma once

#include <string>
#include <vector>

namespace sarnel_dro {

constexpr std::size_t kMaxAxes = 6;

// One card axis in an axis: counts × scale, negated when reversed.
struct AxisTerm {
    std::string card;
    int axis = 0;         // 0 x, 1 y, 2 z
    double scale = 0.001; // mm per count (linear), counts per revolution (rotary)
    bool reversed = false;
};

struct AxisSpec {
    std::string name;            // "X": one to eight letters, digits or '_', a letter first
    std::vector<AxisTerm> terms; // one, or two summed
    bool rotary = false;         // shown in degrees, scale in counts per revolution
    bool diameter = false;       // a lathe's cross slide: shown doubled
};

struct ParsedAxes {
    std::vector<AxisSpec> axes;
    std::string error; // empty when parsed
};

// Parses "X=mill.x:0.005,Y=mill.y:0.005:reverse,Z=knee.z:0.005+quill.x:0.001,C=mill.z:3600/rev".
// A term is CARD.AXIS (or AXIS alone with a single card), then ':' options: a scale in mm per count,
// COUNTS/rev for a rotary axis, "reverse"; "diameter" on any term makes the axis a diameter. Every
// card named must be among `cards` (the cards' names).
ParsedAxes parse_axes(const std::string& text, const std::vector<std::string>& cards);

// The text parse_axes reads back into the same axes.
std::string axes_text(const std::vector<AxisSpec>& axes);

// Whether `name` is an axis name as parse_axes takes it.
bool valid_axis_name(const std::string& name);

} // namespace sarnel_dro
