// Plane geometry of the patterns and the probe: hole circles, rows of holes, circles through three points.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sarnel_dro {

struct Point2 {
    double a = 0; // the plane's first axis (X)
    double b = 0; // its second (Y, or Z on a lathe)
};

struct BoltCircle {
    Point2 centre;
    double radius = 0; // mm; a diameter is given as twice this
    int holes = 0;     // 2 to 100
    double start_deg = 0;
    double arc_deg = 360; // 360: holes spread round the whole circle; less: the first and last at its ends
};

struct LinearPattern {
    Point2 start;
    int holes = 0;      // 2 to 100
    double spacing = 0; // mm between holes (or length / (holes - 1))
    double angle_deg = 0;
};

struct PatternResult {
    std::vector<Point2> points;
    std::string error;
};

// Angles count counter-clockwise from the first axis.
PatternResult bolt_circle_points(const BoltCircle& c);
PatternResult linear_points(const LinearPattern& p);

struct Circle {
    Point2 centre;
    double diameter = 0;
};

struct CircleResult {
    std::optional<Circle> circle;
    std::string error;
};

// The circle through three points; repeated points or points on one line are refused (a tolerance
// relative to the points' spread, so that a circle of any size is judged alike).
CircleResult circle_through(const Point2& p1, const Point2& p2, const Point2& p3);

} // namespace sarnel_dro
