// The commands on set/...: what each topic and payload becomes, and what is refused, and why.
#include <gtest/gtest.h>

#include "command.h"

#include <sstream>

using namespace sarnel_mqtt;

namespace {

// Built through a stream: g++ 12 at -O3 reports a false overlap in "text" + std::to_string(...).
std::string Describe(const Command& c) {
    std::ostringstream out;
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, SetOutput>) {
                out << "output " << v.output << (v.on ? " on" : " off");
            } else if constexpr (std::is_same_v<T, Preset>) {
                out << "preset " << v.axis << " " << v.count;
            } else if constexpr (std::is_same_v<T, SetLights>) {
                out << "lights";
                for (auto l : v.levels) {
                    out << " " << static_cast<int>(l);
                }
            } else if constexpr (std::is_same_v<T, ResetLatch>) {
                out << "latch reset";
            } else if constexpr (std::is_same_v<T, Search>) {
                out << "search " << v.axis;
            } else {
                out << "cancel " << v.axis;
            }
        },
        c);
    return out.str();
}

} // namespace

TEST(Command, AcceptedPayloads) {
    const struct {
        const char* name;
        const char* payload;
        const char* expected;
    } cases[] = {
        {"outputs/1", "1", "output 1 on"},
        {"outputs/8", "0", "output 8 off"},
        {"outputs/3", "1\n", "output 3 on"}, // a line ending from a shell does not count
        {"outputs/3", " 0 ", "output 3 off"},
        {"preset/x", "0", "preset 0 0"},
        {"preset/y", "-2147483648", "preset 1 -2147483648"},
        {"preset/z", "2147483647", "preset 2 2147483647"},
        {"preset/Z", "+12", "preset 2 12"},
        {"lights", "[0,1,2,254,255]", "lights 0 1 2 254 255"},
        {"lights", " [ 9, 8, 7, 6, 5 ]\n", "lights 9 8 7 6 5"},
        {"latch/reset", "", "latch reset"},
        {"latch/reset", "1", "latch reset"},
        {"search/x", "", "search 0"},
        {"search/all", "1", "search 3"},
        {"cancel/y", "", "cancel 1"},
        {"cancel/all", "", "cancel 3"},
    };
    for (const auto& c : cases) {
        const ParsedCommand p = parse_command(c.name, c.payload);
        ASSERT_TRUE(p.ok) << c.name << " '" << c.payload << "': " << p.reason;
        EXPECT_EQ(Describe(p.command), c.expected) << c.name << " '" << c.payload << "'";
    }
}

TEST(Command, RefusedWithAReason) {
    const struct {
        std::string name;
        std::string payload;
        const char* reasonPart;
    } cases[] = {
        {"outputs/0", "1", "numbered 1 to 8"},
        {"outputs/9", "1", "numbered 1 to 8"},
        {"outputs/10", "1", "numbered 1 to 8"},
        {"outputs/", "1", "numbered 1 to 8"},
        {"outputs/1", "2", "1 (on) or 0 (off)"},
        {"outputs/1", "on", "1 (on) or 0 (off)"},
        {"outputs/1", "", "1 (on) or 0 (off)"},
        {"outputs/1", "01", "1 (on) or 0 (off)"},
        {"outputs", "1", "unknown command"},
        {"preset/w", "5", "unknown axis"},
        {"preset/x", "", "whole count"},
        {"preset/x", "2147483648", "whole count"},
        {"preset/x", "-2147483649", "whole count"},
        {"preset/x", "1.5", "whole count"},
        {"preset/x", "1e3", "whole count"},
        {"preset/x", "0x10", "whole count"},
        {"preset/x", "+-1", "whole count"},
        {"preset/x", "12 34", "whole count"},
        {"lights", "[1,2,3,4]", "5 light levels"},
        {"lights", "[1,2,3,4,5,6]", "5 light levels"},
        {"lights", "[1,2,3,4,256]", "5 light levels"},
        {"lights", "[1,2,3,4,-1]", "5 light levels"},
        {"lights", "[1,2,3,4,1.5]", "5 light levels"},
        {"lights", "[1,2,3,4,true]", "5 light levels"},
        {"lights", "[1,2,3,4,\"5\"]", "5 light levels"},
        {"lights", "{\"a\":1}", "5 light levels"},
        {"lights", "[1,2,3,4,5", "5 light levels"},
        {"lights", std::string("[1,2,3,4,5]\0", 12), "without NUL"},
        {"outputs/1", std::string("1\0", 2), "without NUL"},
        {"latch/reset", "now", "empty or 1"},
        {"latch", "", "unknown command"},
        {"search/w", "", "unknown axis"},
        {"search/x", "go", "empty or 1"},
        {"cancel/", "", "unknown axis"},
        {"reset", "", "unknown command"},
        {"ip", "10.0.0.1", "unknown command"},
        {"network/ip", "10.0.0.1", "unknown command"},
        {"", "", "unknown command"},
    };
    for (const auto& c : cases) {
        const ParsedCommand p = parse_command(c.name, c.payload);
        EXPECT_FALSE(p.ok) << c.name << " '" << c.payload << "'";
        EXPECT_NE(p.reason.find(c.reasonPart), std::string::npos) << c.name << ": " << p.reason;
    }
}
