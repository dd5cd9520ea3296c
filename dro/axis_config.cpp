// Reading and writing the --axes text.
#include "axis_config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <set>
#include <sstream>

namespace sarnel_dro {

namespace {

// Turns the axes text into AxisSpec records and back again. parse_axes cuts the text at ',' into
// axes, each axis at its first '=' into a name and a source, the source at '+' into terms and each
// term at ':' into options. The first problem ends the reading, and its message comes back with an
// empty axis list. axes_text goes the other way and writes the scale out even where it is the
// default.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    // getline reports nothing after a final separator, so the empty last part is added by hand.
    // "X=a.x," then gives two items, and parse_axes refuses the empty one for lacking '='.
    if (!text.empty() && text.back() == sep)
        parts.emplace_back();
    return parts;
}

// The number must fill the whole text: "5mm" stops short of the end and fails, though `out`
// already holds 5 by then. from_chars also accepts "inf", which isfinite turns away.
bool positive_number(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && std::isfinite(out) && out > 0;
}

// Twelve significant digits print 0.005 as "0.005"; seventeen would print 0.0050000000000000001.
std::string format_number(double v) {
    std::ostringstream o;
    o.precision(12);
    o << v;
    return o.str();
}

} // namespace

bool valid_axis_name(const std::string& name) {
    if (name.empty() || name.size() > 8 || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

ParsedAxes parse_axes(const std::string& text, const std::vector<std::string>& cards) {
    ParsedAxes out;
    // Axes already read are dropped on failure, so a caller finds either axes or an error, not
    // half a list.
    auto fail = [&out](const std::string& why) {
        out.axes.clear();
        out.error = why;
        return out;
    };
    if (text.empty())
        return fail("no axes given");
    std::set<std::string> names;
    for (const std::string& item : split(text, ',')) {
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos)
            return fail("'" + item + "' is not NAME=CARD.AXIS[:SCALE]");
        AxisSpec a;
        a.name = item.substr(0, eq);
        if (!valid_axis_name(a.name))
            return fail("'" + a.name + "' is no axis name (a letter, then up to 7 letters, digits or '_')");
        // Names compare by case, so "X" and "x" are two different axes.
        if (!names.insert(a.name).second)
            return fail("axis " + a.name + " is given twice");
        const std::vector<std::string> terms = split(item.substr(eq + 1), '+');
        if (terms.size() > 2)
            return fail("axis " + a.name + " sums more than two card axes");
        for (const std::string& term_text : terms) {
            const std::vector<std::string> parts = split(term_text, ':');
            AxisTerm t;
            std::string source = parts.empty() ? "" : parts[0];
            // The last dot divides card from axis, so a card name may hold dots itself: "a.b.x" is
            // axis x of card "a.b".
            const std::size_t dot = source.rfind('.');
            std::string axis_letter = dot == std::string::npos ? source : source.substr(dot + 1);
            if (dot == std::string::npos) {
                if (cards.size() != 1)
                    return fail("axis " + a.name + ": say which card ('CARD." + axis_letter + "')");
                t.card = cards[0];
            } else {
                t.card = source.substr(0, dot);
            }
            if (std::find(cards.begin(), cards.end(), t.card) == cards.end())
                return fail("axis " + a.name + ": no card named '" + t.card + "'");
            if (axis_letter == "x" || axis_letter == "X")
                t.axis = 0;
            else if (axis_letter == "y" || axis_letter == "Y")
                t.axis = 1;
            else if (axis_letter == "z" || axis_letter == "Z")
                t.axis = 2;
            else
                return fail("axis " + a.name + ": '" + axis_letter + "' is not a card axis x, y or z");
            bool rotary = false;
            for (std::size_t i = 1; i < parts.size(); ++i) {
                const std::string& p = parts[i];
                double v = 0;
                if (p == "reverse") {
                    t.reversed = true;
                } else if (p == "diameter") {
                    a.diameter = true;
                } else if (p.size() > 4 && p.compare(p.size() - 4, 4, "/rev") == 0 &&
                           positive_number(p.substr(0, p.size() - 4), v)) {
                    rotary = true;
                    t.scale = v;
                } else if (positive_number(p, v)) {
                    t.scale = v;
                } else {
                    return fail("axis " + a.name + ": '" + p +
                                "' is neither a scale (mm per count, or COUNTS/rev) nor reverse or diameter");
                }
            }
            // Either term can trip this: in "C=a.x+a.y:3600/rev" the second does.
            if (rotary && terms.size() > 1)
                return fail("axis " + a.name + ": a rotary axis reads one card axis");
            a.rotary = a.rotary || rotary;
            a.terms.push_back(t);
        }
        // Tested once the terms are read, so the order in which the options were typed does not
        // matter.
        if (a.rotary && a.diameter)
            return fail("axis " + a.name + ": a rotary axis has no diameter");
        out.axes.push_back(a);
        // Tested after the push: the seventh axis trips it, and fail() then empties the list.
        if (out.axes.size() > kMaxAxes)
            return fail("more than " + std::to_string(kMaxAxes) + " axes");
    }
    return out;
}

std::string axes_text(const std::vector<AxisSpec>& axes) {
    std::string out;
    for (const AxisSpec& a : axes) {
        if (!out.empty())
            out += ',';
        out += a.name + '=';
        for (std::size_t i = 0; i < a.terms.size(); ++i) {
            const AxisTerm& t = a.terms[i];
            if (i)
                out += '+';
            // t.axis indexes "xyz" directly and must be 0, 1 or 2, as parse_axes sets it.
            out += t.card + '.' + "xyz"[t.axis] + ':' + format_number(t.scale) + (a.rotary ? "/rev" : "");
            if (t.reversed)
                out += ":reverse";
        }
        // Written once, behind the last term; parse_axes sets the flag for the whole axis
        // whichever term carries it.
        if (a.diameter)
            out += ":diameter";
    }
    return out;
}

} // namespace sarnel_dro
