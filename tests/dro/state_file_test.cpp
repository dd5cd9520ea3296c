// The state file: what is kept comes back, bad files are refused, the write is atomic.
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "state_file.h"
#include "tests/support/temp_dir.h"

using namespace sarnel_dro;

namespace {

// Checks that a readout's state survives being saved and restored, that a bad state is refused as
// a whole, and that the state file and token are written with tight permissions. Each readout
// starts from make(), so a restored one has only the fresh defaults and what the JSON brings. Most
// calls report by returning a text, empty on success; load_or_make_token returns the token and
// puts its error in the second argument.
Readout make() {
    const auto p = parse_axes("X=mill.x:0.001,Y=mill.y:0.001:diameter", {"mill"});
    return Readout(p.axes);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(StateFile, RoundTrip) {
    Readout a = make();
    // The card's counts come before set and zero, so that both have a position to work from.
    a.update_card("mill", {true, {1234, 5678, 0}});
    a.set("X", "7.5");
    a.set_mode(Mode::kInc);
    a.zero("Y");
    a.set_units(Units::kInch);
    a.set_decimals(Units::kInch, 5);
    a.compensate("X", 10, 10.01);
    a.set_probe_diameter(3);
    a.add_bolt_circle({{0, 0}, 1, 6, 30, 360});
    a.step_point(1);

    Readout b = make();
    // Going through dump and parse sends the state through text, as a file would, so a number that
    // loses digits in printing shows up below.
    ASSERT_EQ(restore_state(b, nlohmann::json::parse(state_json(a).dump())), "");
    // The state keeps origins and settings, not live counts, so the second readout needs the same
    // counts before the displayed texts can be compared.
    b.update_card("mill", {true, {1234, 5678, 0}});
    EXPECT_EQ(state_json(b), state_json(a));
    EXPECT_EQ(b.view()[0].text, a.view()[0].text);
    EXPECT_EQ(b.view()[1].text, a.view()[1].text);
    EXPECT_EQ(b.selected_point(), 1u);
}

TEST(StateFile, RefusesBadStatesAndChangesNothing) {
    // The cases go from a wrong top-level type, through version and missing parts, to single bad
    // values. The last two have valid settings and fail only inside the axes.
    const char* cases[] = {
        "[]",
        R"({"version":2})",
        R"({"version":1})",
        R"({"version":1,"settings":{"units":"furlong","mode":"abs","mm_decimals":3,"inch_decimals":4,"probe_diameter":2},"axes":{},"workspaces":[],"active_workspace":0,"selected_point":null})",
        R"({"version":1,"settings":{"units":"mm","mode":"abs","mm_decimals":9,"inch_decimals":4,"probe_diameter":2},"axes":{},"workspaces":[],"active_workspace":0,"selected_point":null})",
        R"({"version":1,"settings":{"units":"mm","mode":"abs","mm_decimals":3,"inch_decimals":4,"probe_diameter":2},"axes":{"X":{"abs_origin":"a","inc_origin":0,"compensation":1,"diameter":false}},"workspaces":[],"active_workspace":0,"selected_point":null})",
        R"({"version":1,"settings":{"units":"mm","mode":"abs","mm_decimals":3,"inch_decimals":4,"probe_diameter":2},"axes":{"X":{"abs_origin":0,"inc_origin":0,"compensation":5,"diameter":false}},"workspaces":[],"active_workspace":0,"selected_point":null})",
    };
    for (const char* text : cases) {
        Readout r = make();
        // Taken before the attempt, so a restore that applied some fields before finding the bad
        // one would show.
        const auto before = state_json(r);
        EXPECT_NE(restore_state(r, nlohmann::json::parse(text)), "") << text;
        EXPECT_EQ(state_json(r), before) << text;
    }
    // Axes no longer configured are dropped; out-of-range choices fall back.
    Readout r = make();
    auto j = state_json(r);
    // W is a copy of a valid entry, so it is dropped for its name and not refused for its
    // contents.
    j["axes"]["W"] = j["axes"]["X"];
    // Neither index exists in a fresh readout. Unlike a bad unit or compensation this does not
    // refuse the state: the workspace becomes 0 and the point selection empty.
    j["active_workspace"] = 7;
    j["selected_point"] = 3;
    ASSERT_EQ(restore_state(r, j), "");
    EXPECT_EQ(r.axis_states().count("W"), 0u);
    EXPECT_EQ(r.active_workspace(), 0u);
    EXPECT_FALSE(r.selected_point());
}

TEST(StateFile, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    sarnel_test::TempDir dir;
    const std::string path = dir.Path().string() + "/state.json";
    ASSERT_EQ(write_atomically(path, "first"), "");
    // The second write meets an existing file, so replacing is tested as well as creating.
    ASSERT_EQ(write_atomically(path, "second"), "");
    EXPECT_EQ(slurp(path), "second");
    struct stat st {};
    EXPECT_NE(::stat((path + ".new").c_str(), &st), 0);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask strips the file type bits from st_mode, leaving the permissions: owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A folder that is not there is said, and nothing is left.
    const std::string err = write_atomically(dir.Path().string() + "/missing/state.json", "x");
    // The message names the .new file because that is the one created first, before any rename.
    EXPECT_NE(err.find("cannot create " + dir.Path().string() + "/missing/state.json.new"), std::string::npos)
        << err;
    // A file that cannot be renamed over (a folder in its place) keeps the old one and its temporary goes.
    ::mkdir((dir.Path().string() + "/busy").c_str(), 0700);
    ::mkdir((dir.Path().string() + "/busy/inner").c_str(), 0700);
    // Here the temporary can be created and the rename onto a folder fails, so this covers the
    // cleanup that the missing folder never reaches.
    EXPECT_NE(write_atomically(dir.Path().string() + "/busy", "x"), "");
    EXPECT_NE(::stat((dir.Path().string() + "/busy.new").c_str(), &st), 0);
}

TEST(StateFile, TokenIsMadeOnceAndKept) {
    sarnel_test::TempDir dir;
    std::string error;
    const std::string sub = dir.Path().string() + "/a/b";
    // Neither a nor b exists yet, so both levels have to be made.
    ASSERT_EQ(make_state_dir(sub), "");
    const std::string t = load_or_make_token(sub, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(t.size(), 32u);
    // The second call must read the stored token; a new one would shut out clients that hold the
    // old.
    EXPECT_EQ(load_or_make_token(sub, error), t);
    struct stat st {};
    ::stat((sub + "/token").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::stat(sub.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ofstream(sub + "/token") << "short";
    // A damaged token file is reported and not quietly replaced; making a new token is left to
    // whoever deletes the file.
    EXPECT_EQ(load_or_make_token(sub, error), "");
    EXPECT_EQ(error, sub + "/token holds no token (delete it to make a new one)");
}
