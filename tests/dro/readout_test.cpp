// The readout's functions over fixed counts: scales and sums, units, ABS/INC, set, half, diameter,
// compensation, points and patterns, probe functions.
#include <gtest/gtest.h>

#include "readout.h"

using namespace sarnel_dro;

namespace {

Readout make(const std::string& axes, std::vector<std::string> cards = {"mill", "quill"}) {
    const auto p = parse_axes(axes, cards);
    EXPECT_EQ(p.error, "");
    return Readout(p.axes);
}

void counts(Readout& r, const std::string& card, int x, int y, int z) {
    r.update_card(card, {true, {x, y, z}});
}

std::string shown(const Readout& r, const std::string& axis) {
    for (const AxisView& v : r.view())
        if (v.name == axis)
            return v.live ? v.text : "no signal";
    return "no such axis";
}

} // namespace

TEST(Readout, ScalesSumsDirectionAndUnits) {
    Readout r = make("X=mill.x:0.005,Y=mill.y:0.001:reverse,Z=mill.z:0.005+quill.x:0.001,C=quill.z:3600/rev");
    counts(r, "mill", 2000, 393, -7);
    counts(r, "quill", 1000, 0, 900);
    struct Row {
        const char* axis;
        const char* mm;
        const char* inch;
    };
    const Row rows[] = {
        {"X", "10.000", "0.3937"},
        {"Y", "-0.393", "-0.0155"},
        {"Z", "0.965", "0.0380"},
        {"C", "90.000", "90.000"}, // degrees in either unit
    };
    for (const Row& row : rows)
        EXPECT_EQ(shown(r, row.axis), row.mm) << row.axis;
    r.set_units(Units::kInch);
    for (const Row& row : rows)
        EXPECT_EQ(shown(r, row.axis), row.inch) << row.axis;
    // Zero in the other sign rounds to an unsigned zero.
    counts(r, "mill", -1, 0, 0);
    EXPECT_EQ(shown(r, "X"), "-0.0002");
    r.set_decimals(Units::kInch, 3);
    EXPECT_EQ(shown(r, "X"), "0.000");
    EXPECT_EQ(r.set_decimals(Units::kInch, 6), "decimals in inch are 0 to 5");
}

TEST(Readout, LostCardShowsNoDigitsAndRefusesChanges) {
    Readout r = make("X=mill.x:0.005,Z=mill.z:0.005+quill.x:0.001");
    counts(r, "mill", 100, 0, 0);
    counts(r, "quill", 0, 0, 0);
    r.update_card("quill", {false, {}});
    EXPECT_EQ(shown(r, "X"), "0.500");
    EXPECT_EQ(shown(r, "Z"), "no signal"); // a sum with one lost card has no value
    const auto rev = r.revision();
    EXPECT_EQ(r.zero("Z"), "axis Z has no signal");
    EXPECT_EQ(r.half("Z"), "axis Z has no signal");
    EXPECT_EQ(r.set("Z", "1"), "axis Z has no signal");
    EXPECT_EQ(r.revision(), rev);
    EXPECT_EQ(r.zero("Q"), "no axis named 'Q'");
}

TEST(Readout, ZeroSetHalfInAbsAndInc) {
    Readout r = make("X=mill.x:0.001,Y=mill.y:0.001");
    counts(r, "mill", 10000, 0, 0); // X at 10 mm
    EXPECT_EQ(r.set("X", "12.5/2 + 3"), "");
    EXPECT_EQ(shown(r, "X"), "9.250");
    counts(r, "mill", 11000, 0, 0);
    EXPECT_EQ(shown(r, "X"), "10.250");
    EXPECT_EQ(r.half("X"), "");
    EXPECT_EQ(shown(r, "X"), "5.125");
    // INC has its own origin; ABS keeps its own through it.
    r.set_mode(Mode::kInc);
    EXPECT_EQ(r.zero("X"), "");
    EXPECT_EQ(shown(r, "X"), "0.000");
    counts(r, "mill", 12000, 0, 0);
    EXPECT_EQ(shown(r, "X"), "1.000");
    r.set_mode(Mode::kAbs);
    EXPECT_EQ(shown(r, "X"), "6.125");
    // Set in inch takes the typed value in inch.
    r.set_units(Units::kInch);
    EXPECT_EQ(r.set("X", "1"), "");
    EXPECT_EQ(shown(r, "X"), "1.0000");
    r.set_units(Units::kMm);
    EXPECT_EQ(shown(r, "X"), "25.400");
    // A refused expression changes nothing and says why.
    const auto rev = r.revision();
    EXPECT_EQ(r.set("X", "1/0"), "'1/0': division by zero");
    EXPECT_EQ(r.set("X", "1000000*10000"), "'1000000*10000' is beyond what an axis shows");
    EXPECT_EQ(r.revision(), rev);
    EXPECT_EQ(shown(r, "X"), "25.400");
}

TEST(Readout, DiameterMode) {
    Readout r = make("X=mill.x:0.001:diameter,Z=mill.z:0.001");
    counts(r, "mill", 5000, 0, 0); // the slide 5 mm out: a 10 mm diameter
    EXPECT_EQ(shown(r, "X"), "10.000");
    EXPECT_EQ(r.set("X", "40"), ""); // a turned part measured at 40 mm across
    EXPECT_EQ(shown(r, "X"), "40.000");
    counts(r, "mill", 4000, 0, 0); // 1 mm further in takes 2 mm off the diameter
    EXPECT_EQ(shown(r, "X"), "38.000");
    r.set_diameter("X", false);
    EXPECT_EQ(shown(r, "X"), "19.000");
    EXPECT_EQ(r.plane()->second, "Z"); // a lathe works in XZ
}

TEST(Readout, CompensationFromReferenceLength) {
    Readout r = make("X=mill.x:0.001");
    counts(r, "mill", 0, 0, 0);
    r.zero("X");
    counts(r, "mill", 100020, 0, 0); // a 100 mm gauge block shows 100.020
    EXPECT_EQ(shown(r, "X"), "100.020");
    EXPECT_EQ(r.compensate("X", 100.020, 100), "");
    EXPECT_EQ(shown(r, "X"), "100.000");
    counts(r, "mill", 0, 0, 0);
    EXPECT_EQ(shown(r, "X"), "0.000"); // the zero stays where it was
    counts(r, "mill", 50010, 0, 0);
    EXPECT_EQ(shown(r, "X"), "50.000");
    // A second measurement corrects the corrected factor.
    EXPECT_EQ(r.compensate("X", 50, 49.995), "");
    EXPECT_EQ(shown(r, "X"), "49.995");
    EXPECT_EQ(r.compensate("X", 100, 80),
              "a correction of more than 10 % is refused: measure the reference again");
    EXPECT_EQ(r.compensate("X", 0, 80), "a reference length and the length shown over it are both above 0");
    EXPECT_EQ(r.reset_compensation("X"), "");
    EXPECT_EQ(shown(r, "X"), "50.010");
}

TEST(Readout, PointsGiveDistanceToGo) {
    Readout r = make("X=mill.x:0.001,Y=mill.y:0.001,Z=mill.z:0.001");
    counts(r, "mill", 0, 0, 5000);
    r.zero("X");
    r.zero("Y");
    ASSERT_EQ(r.add_bolt_circle({{0, 0}, 50, 4, 0, 360}), "");
    ASSERT_EQ(r.workspaces()[0].points.size(), 4u);
    EXPECT_EQ(r.selected_point(), 0u);
    EXPECT_EQ(shown(r, "X"), "-50.000"); // hole 1 at X 50, Y 0
    EXPECT_EQ(shown(r, "Y"), "0.000");
    EXPECT_EQ(shown(r, "Z"), "5.000"); // no target on Z
    counts(r, "mill", 50000, 0, 5000);
    EXPECT_EQ(shown(r, "X"), "0.000");
    r.step_point(+1); // hole 2 at X 0, Y 50
    EXPECT_EQ(shown(r, "X"), "50.000");
    EXPECT_EQ(shown(r, "Y"), "-50.000");
    r.step_point(-1);
    r.step_point(-1); // wraps to hole 4 at Y -50
    EXPECT_EQ(shown(r, "Y"), "50.000");
    r.select_point(std::nullopt);
    EXPECT_EQ(shown(r, "X"), "50.000");
    // A row in inch takes its lengths in inch.
    r.set_units(Units::kInch);
    ASSERT_EQ(r.add_linear({{0, 0}, 3, 1, 0}), "");
    EXPECT_EQ(r.workspaces()[0].points.size(), 7u);
    EXPECT_NEAR(r.workspaces()[0].points[6].at.at("X"), 50.8, 1e-9);
    EXPECT_EQ(r.add_bolt_circle({{0, 0}, 50, 1, 0, 360}), "a hole circle has 2 to 100 holes");
    // Workspaces keep their own points.
    ASSERT_EQ(r.add_workspace("vice"), "");
    EXPECT_TRUE(r.workspaces()[1].points.empty());
    EXPECT_EQ(r.step_point(1), "the workspace has no points");
    EXPECT_EQ(r.add_point_here(""), "");
    EXPECT_EQ(r.workspaces()[1].points[0].name, "P1");
    EXPECT_EQ(r.remove_workspace(1), "");
    EXPECT_EQ(r.remove_workspace(0), "the last workspace stays");
}

TEST(Readout, ProbeEdgeCentreAndCircleUseLatchedCounts) {
    Readout r = make("X=mill.x:0.001,Y=mill.y:0.001,Z=quill.z:0.001");
    counts(r, "mill", 99999, 99999, 0); // where the table is now: not where it was latched
    counts(r, "quill", 0, 0, 0);
    r.set_probe_diameter(4);
    ASSERT_EQ(r.start_probe(ProbeKind::kEdge, "X", -1), "");
    EXPECT_FALSE(r.take_probe_event({"quill", 1, {5, 5, 5}})); // another card's event is not this task's
    EXPECT_TRUE(r.take_probe_event({"mill", 2, {10000, 0, 0}}));
    EXPECT_EQ(r.probe_result().kind, ProbeKind::kEdge);
    EXPECT_EQ(r.probe_result().sequences, std::vector<std::uint64_t>{2});
    counts(r, "mill", 10000, 0, 0);
    EXPECT_EQ(shown(r, "X"), "-2.000"); // the touch is the ball's radius before the edge
    EXPECT_FALSE(r.take_probe_event({"mill", 3, {0, 0, 0}})); // no task waits

    ASSERT_EQ(r.start_probe(ProbeKind::kCentre, "Y", 1), "");
    EXPECT_TRUE(r.take_probe_event({"mill", 4, {0, 20000, 0}}));
    EXPECT_EQ(r.probe_task().events.size(), 1u);
    EXPECT_TRUE(r.take_probe_event({"mill", 5, {0, 30000, 0}}));
    EXPECT_DOUBLE_EQ(r.probe_result().size, 10);
    counts(r, "mill", 0, 25000, 0);
    EXPECT_EQ(shown(r, "Y"), "0.000");

    ASSERT_EQ(r.start_probe(ProbeKind::kCircle, "", 1), "");
    r.take_probe_event({"mill", 6, {60000, 50000, 0}});
    r.take_probe_event({"mill", 7, {50000, 60000, 0}});
    r.take_probe_event({"mill", 8, {40000, 50000, 0}});
    EXPECT_EQ(r.probe_result().error, "");
    EXPECT_EQ(r.probe_result().sequences, (std::vector<std::uint64_t>{6, 7, 8}));
    EXPECT_NEAR(r.probe_result().size, 24, 1e-9); // 20 between the ball centres, 24 the bore
    counts(r, "mill", 50000, 50000, 0);
    EXPECT_EQ(shown(r, "X"), "0.000");
    EXPECT_EQ(shown(r, "Y"), "0.000");

    // Three touches on a line leave the origins alone and say why.
    r.start_probe(ProbeKind::kCircle, "", 1);
    r.take_probe_event({"mill", 9, {0, 0, 0}});
    r.take_probe_event({"mill", 10, {1000, 0, 0}});
    r.take_probe_event({"mill", 11, {2000, 0, 0}});
    EXPECT_EQ(r.probe_result().error, "the three points lie on a line");
    EXPECT_EQ(shown(r, "X"), "0.000");

    EXPECT_EQ(r.start_probe(ProbeKind::kEdge, "W", 1), "no axis named 'W'");
}

TEST(Readout, ProbeRefusesAxesOfSeveralCards) {
    Readout r = make("X=mill.x:0.001,Y=quill.y:0.001,Z=mill.z:0.001+quill.z:0.001");
    EXPECT_EQ(r.start_probe(ProbeKind::kEdge, "Z", 1),
              "axis Z reads more than one card: one probe event latches one card");
    EXPECT_EQ(r.start_probe(ProbeKind::kCircle, "", 1),
              "axis Y reads more than one card: one probe event latches one card");
    EXPECT_EQ(r.start_probe(ProbeKind::kEdge, "X", 1), "");
}
