// Hole patterns and the circle through three points.
#include "geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sarnel_dro {

namespace {

constexpr int kMinHoles = 2;
constexpr int kMaxHoles = 100;

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// Values that differ from a whole number of micrometres by rounding only are put on it, so that
// a hole at 90 degrees reads 0.000 and not -0.000.
double tidy(double v) {
    return std::fabs(v) < 1e-9 ? 0.0 : v;
}

bool finite(const Point2& p) {
    return std::isfinite(p.a) && std::isfinite(p.b);
}

} // namespace

PatternResult bolt_circle_points(const BoltCircle& c) {
    PatternResult r;
    if (c.holes < kMinHoles || c.holes > kMaxHoles)
        r.error = "a hole circle has 2 to 100 holes";
    else if (!(c.radius > 0) || !std::isfinite(c.radius))
        r.error = "a hole circle needs a radius above 0";
    else if (!(c.arc_deg > 0) || c.arc_deg > 360)
        r.error = "the arc is above 0 and at most 360 degrees";
    else if (!finite(c.centre) || !std::isfinite(c.start_deg))
        r.error = "the centre and the start angle must be numbers";
    if (!r.error.empty())
        return r;
    const bool full = c.arc_deg >= 360;
    const double step = full ? c.arc_deg / c.holes : c.arc_deg / (c.holes - 1);
    for (int i = 0; i < c.holes; ++i) {
        const double t = radians(c.start_deg + step * i);
        r.points.push_back(
            {tidy(c.centre.a + c.radius * std::cos(t)), tidy(c.centre.b + c.radius * std::sin(t))});
    }
    return r;
}

PatternResult linear_points(const LinearPattern& p) {
    PatternResult r;
    if (p.holes < kMinHoles || p.holes > kMaxHoles)
        r.error = "a row has 2 to 100 holes";
    else if (!(p.spacing > 0) || !std::isfinite(p.spacing))
        r.error = "a row needs a spacing above 0";
    else if (!finite(p.start) || !std::isfinite(p.angle_deg))
        r.error = "the start and the angle must be numbers";
    if (!r.error.empty())
        return r;
    const double t = radians(p.angle_deg);
    for (int i = 0; i < p.holes; ++i)
        r.points.push_back(
            {tidy(p.start.a + p.spacing * i * std::cos(t)), tidy(p.start.b + p.spacing * i * std::sin(t))});
    return r;
}

CircleResult circle_through(const Point2& p1, const Point2& p2, const Point2& p3) {
    CircleResult r;
    const double spread =
        std::max({std::hypot(p2.a - p1.a, p2.b - p1.b), std::hypot(p3.a - p2.a, p3.b - p2.b),
                  std::hypot(p1.a - p3.a, p1.b - p3.b)});
    const double shortest =
        std::min({std::hypot(p2.a - p1.a, p2.b - p1.b), std::hypot(p3.a - p2.a, p3.b - p2.b),
                  std::hypot(p1.a - p3.a, p1.b - p3.b)});
    if (!(spread > 0) || shortest <= spread * 1e-9) {
        r.error = "two of the three points are the same";
        return r;
    }
    // Twice the triangle's area against its longest side squared: near 0 the points lie on a line.
    const double d = 2 * ((p2.a - p1.a) * (p3.b - p1.b) - (p2.b - p1.b) * (p3.a - p1.a));
    if (std::fabs(d) <= spread * spread * 1e-6) {
        r.error = "the three points lie on a line";
        return r;
    }
    // Relative to the first point, so that a small circle far from the origin keeps its digits.
    const double ua = p2.a - p1.a, ub = p2.b - p1.b, va = p3.a - p1.a, vb = p3.b - p1.b;
    const double u2 = ua * ua + ub * ub, v2 = va * va + vb * vb;
    Circle c;
    c.centre.a = p1.a + (vb * u2 - ub * v2) / d;
    c.centre.b = p1.b + (ua * v2 - va * u2) / d;
    c.diameter = 2 * std::hypot(p1.a - c.centre.a, p1.b - c.centre.b);
    r.circle = c;
    return r;
}

} // namespace sarnel_dro
