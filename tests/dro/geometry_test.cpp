// Hole patterns and the circle through three points, with the refused cases.
#include <cmath>

#include <gtest/gtest.h>

#include "geometry.h"

using namespace sarnel_dro;

TEST(Geometry, BoltCircles) {
    struct Case {
        BoltCircle c;
        std::vector<Point2> want;
    };
    // A BoltCircle lists its centre, radius, number of holes, start angle and arc, with angles in
    // degrees from the first axis towards the second. A full circle is divided by the number of
    // holes, since a hole at 360 would repeat the first: 4 holes are 90 apart. A partial arc is
    // divided by one less: 3 holes over 90 degrees are 45 apart, which puts the middle one at 20 *
    // cos 45 = 14.142 on both axes.
    const Case cases[] = {
        {{{0, 0}, 10, 4, 0, 360}, {{10, 0}, {0, 10}, {-10, 0}, {0, -10}}},
        {{{5, -5}, 10, 4, 45, 360},
         {{5 + 7.0710678118654755, -5 + 7.0710678118654755},
          {5 - 7.0710678118654755, -5 + 7.0710678118654755},
          {5 - 7.0710678118654755, -5 - 7.0710678118654755},
          {5 + 7.0710678118654755, -5 - 7.0710678118654755}}},
        // A partial arc puts the first and the last hole at its ends.
        {{{0, 0}, 20, 3, 0, 90}, {{20, 0}, {14.142135623730951, 14.142135623730951}, {0, 20}}},
        {{{0, 0}, 1, 2, 90, 360}, {{0, 1}, {0, -1}}},
    };
    for (const Case& c : cases) {
        const auto r = bolt_circle_points(c.c);
        ASSERT_EQ(r.error, "");
        // Stops here on a wrong count, because the loop below indexes the result by the expected
        // size.
        ASSERT_EQ(r.points.size(), c.want.size());
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_NEAR(r.points[i].a, c.want[i].a, 1e-9) << i;
            EXPECT_NEAR(r.points[i].b, c.want[i].b, 1e-9) << i;
        }
    }
    // 100 holes is the largest pattern accepted; PatternRefusals tries 101.
    EXPECT_EQ(bolt_circle_points({{0, 0}, 10, 100, 0, 360}).points.size(), 100u);
    // A point that lands on an axis reads 0, not -0.
    EXPECT_FALSE(std::signbit(bolt_circle_points({{0, 0}, 10, 4, 0, 360}).points[1].a));
}

TEST(Geometry, PatternRefusals) {
    EXPECT_EQ(bolt_circle_points({{0, 0}, 10, 1, 0, 360}).error, "a hole circle has 2 to 100 holes");
    EXPECT_EQ(bolt_circle_points({{0, 0}, 10, 101, 0, 360}).error, "a hole circle has 2 to 100 holes");
    EXPECT_EQ(bolt_circle_points({{0, 0}, 0, 4, 0, 360}).error, "a hole circle needs a radius above 0");
    // NaN compares false with everything, so a test for "radius <= 0" would let it through; the
    // check has to ask whether the radius is above 0.
    EXPECT_EQ(bolt_circle_points({{0, 0}, NAN, 4, 0, 360}).error, "a hole circle needs a radius above 0");
    EXPECT_EQ(bolt_circle_points({{0, 0}, 10, 4, 0, 0}).error, "the arc is above 0 and at most 360 degrees");
    EXPECT_EQ(bolt_circle_points({{0, 0}, 10, 4, 0, 361}).error,
              "the arc is above 0 and at most 360 degrees");
    EXPECT_EQ(bolt_circle_points({{NAN, 0}, 10, 4, 0, 360}).error,
              "the centre and the start angle must be numbers");
    EXPECT_EQ(linear_points({{0, 0}, 1, 5, 0}).error, "a row has 2 to 100 holes");
    EXPECT_EQ(linear_points({{0, 0}, 3, -5, 0}).error, "a row needs a spacing above 0");
}

TEST(Geometry, LinearPatterns) {
    // The row starts at (1, 2) and has 3 holes 10 apart at 90 degrees, so the last is two spacings
    // along the second axis: 2 + 2 * 10 = 22, with the first coordinate still 1.
    const auto r = linear_points({{1, 2}, 3, 10, 90});
    ASSERT_EQ(r.points.size(), 3u);
    EXPECT_NEAR(r.points[2].a, 1, 1e-12);
    EXPECT_NEAR(r.points[2].b, 22, 1e-12);
    // A spacing of the square root of 2 at 45 degrees moves by 1 along each axis, which shows that
    // spacing is measured along the row and not along an axis.
    const auto d = linear_points({{0, 0}, 2, std::sqrt(2.0), 45});
    EXPECT_NEAR(d.points[1].a, 1, 1e-12);
    EXPECT_NEAR(d.points[1].b, 1, 1e-12);
}

TEST(Geometry, CircleThroughThreePoints) {
    struct Case {
        Point2 p[3];
        Point2 centre;
        double diameter;
    };
    // In the case far from the origin, squared coordinates add up to about 1.25e8, where
    // neighbouring doubles are about 1.5e-8 apart, while the circle's own squared radius is only
    // 1e-6. A formula built on such squares would lose most of the answer's digits; one built on
    // differences between the points keeps them.
    const Case cases[] = {
        {{{10, 0}, {0, 10}, {-10, 0}}, {0, 0}, 20},
        {{{105, 200}, {100, 205}, {95, 200}}, {100, 200}, 10},
        // Small circle far from the origin keeps its digits.
        {{{10000.001, 5000}, {10000, 5000.001}, {9999.999, 5000}}, {10000, 5000}, 0.002},
        // Three touches close together on one side of a large bore.
        {{{50, 0}, {50 * std::cos(0.1), 50 * std::sin(0.1)}, {50 * std::cos(0.2), 50 * std::sin(0.2)}},
         {0, 0},
         100},
    };
    for (const Case& c : cases) {
        const auto r = circle_through(c.p[0], c.p[1], c.p[2]);
        // The circle must be present before it is dereferenced below; when it is absent, the
        // reason is printed.
        ASSERT_TRUE(r.circle) << r.error;
        EXPECT_NEAR(r.circle->centre.a, c.centre.a, 1e-6);
        EXPECT_NEAR(r.circle->centre.b, c.centre.b, 1e-6);
        EXPECT_NEAR(r.circle->diameter, c.diameter, 1e-6);
    }
}

TEST(Geometry, CircleRefusesRepeatedAndCollinearPoints) {
    const std::pair<std::array<Point2, 3>, const char*> cases[] = {
        {{{{1, 1}, {1, 1}, {5, 3}}}, "two of the three points are the same"},
        {{{{1, 1}, {5, 3}, {5, 3}}}, "two of the three points are the same"},
        {{{{2, 2}, {2, 2}, {2, 2}}}, "two of the three points are the same"},
        {{{{0, 0}, {1, 1}, {2, 2}}}, "the three points lie on a line"},
        {{{{0, 0}, {10, 0}, {5, 1e-9}}}, "the three points lie on a line"},
        {{{{-3, 7}, {0, 7}, {100, 7}}}, "the three points lie on a line"},
    };
    for (const auto& [p, error] : cases) {
        const auto r = circle_through(p[0], p[1], p[2]);
        EXPECT_FALSE(r.circle);
        EXPECT_EQ(r.error, error);
    }
}
