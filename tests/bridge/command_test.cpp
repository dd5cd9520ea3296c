// The commands on set/...: what each topic and payload becomes, and what is refused, and why.
#include <gtest/gtest.h>

#include "command.h"
#include "overloaded.h"

#include <sstream>

using namespace sarnel_mqtt;

namespace {

// Built through a stream: g++ 12 at -O3 reports a false overlap in "text" + std::to_string(...).
std::string Describe(const Command& c) {
    std::ostringstream out;
    // The lambda is picked by the alternative the variant holds. There is no catch-all here, so an
    // alternative that none of them accepts stops the build instead of going undescribed.
    std::visit(
        Overloaded{
            [&out](const SetOutput& v) { out << "output " << v.output << (v.on ? " on" : " off"); },
            [&out](const Preset& v) { out << "preset " << v.axis << " " << v.count; },
            [&out](const SetLights& v) {
                out << "lights";
                for (auto l : v.levels) {
                    // Cast so that a level prints as a number: an 8-bit type would go into the
                    // stream as a character.
                    out << " " << static_cast<int>(l);
                }
            },
            [&out](const SetLight& v) { out << "light " << v.channel << " " << static_cast<int>(v.level); },
            [&out](const ResetLatch&) { out << "latch reset"; },
            [&out](const Search& v) { out << "search " << v.axis; },
            [&out](const Cancel& v) { out << "cancel " << v.axis; },
        },
        c);
    return out.str();
}

} // namespace

// Describe() turns a command into one text, so a single comparison checks both its kind and its
// fields. Axis letters come out as indexes: x is 0, y is 1, z is 2 and all is 3, with upper case
// taken as well, so "preset/Z" with "+12" gives "preset 2 12". The two longest preset counts are
// the ends of the signed 32-bit range.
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
        {"outputs/4", "ON", "output 4 on"},
        {"outputs/4", "OFF", "output 4 off"},
        {"outputs/5", "true", "output 5 on"},
        {"outputs/5", "false\n", "output 5 off"},
        {"outputs/6", "on", "output 6 on"}, // every word in either case
        {"outputs/6", "off", "output 6 off"},
        {"outputs/6", "True", "output 6 on"},
        {"outputs/6", "FALSE", "output 6 off"},
        {"lights/1", "0", "light 1 0"},
        {"lights/5", "255\n", "light 5 255"},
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
        {"search/ALL", "1", "search 3"},
        {"cancel/y", "", "cancel 1"},
        {"cancel/all", "", "cancel 3"},
    };
    for (const auto& c : cases) {
        const ParsedCommand p = parse_command(c.name, c.payload);
        // Leaves the test at the first refusal, because there is no parsed command to describe
        // then. The message carries the parser's own reason.
        ASSERT_TRUE(p.ok) << c.name << " '" << c.payload << "': " << p.reason;
        EXPECT_EQ(Describe(p.command), c.expected) << c.name << " '" << c.payload << "'";
    }
}

// outputs/0 and outputs/9 lie one step outside 1 to 8, 256 and -1 one step outside a light's 0 to
// 255, and 2147483648 and -2147483649 one step outside 32 bits. Counts that a lenient number
// parser would take in part, such as 1e3, 0x10 and 12 34, are refused whole.
TEST(Command, RefusedWithAReason) {
    const struct {
        std::string name;
        // A std::string and not a const char*, because two rows carry a NUL byte. With the length
        // 12 given, "[1,2,3,4,5]" keeps its 11 characters and the NUL after them; a plain literal
        // would end before the NUL and be the valid payload.
        std::string payload;
        const char* reasonPart;
    } cases[] = {
        {"outputs/0", "1", "numbered 1 to 8"},
        {"outputs/9", "1", "numbered 1 to 8"},
        {"outputs/10", "1", "numbered 1 to 8"},
        {"outputs/", "1", "numbered 1 to 8"},
        {"outputs/1", "2", "ON or true (on)"},
        {"outputs/1", "yes", "ON or true (on)"},
        {"outputs/1", "", "ON or true (on)"},
        {"outputs/1", "01", "ON or true (on)"},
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
        {"lights/0", "1", "numbered 1 to 5"},
        {"lights/6", "1", "numbered 1 to 5"},
        {"lights/1", "256", "from 0 to 255"},
        {"lights/1", "-1", "from 0 to 255"},
        {"lights/1", "", "from 0 to 255"},
        {"lights/1", "1.5", "from 0 to 255"},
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
        // Only a part of the reason is compared, so the words around it may change, yet that part
        // still tells one kind of refusal from another.
        EXPECT_NE(p.reason.find(c.reasonPart), std::string::npos) << c.name << ": " << p.reason;
    }
}

// Each command's longest payload: at the bound a valid payload (padded with blanks) is taken,
// one byte more is refused before it is parsed, however it would parse.
TEST(Command, PayloadsLongerThanTheLongestValidFormAreRefusedUnparsed) {
    const struct {
        const char* name;
        const char* payload;
        std::size_t longest;
    } cases[] = {
        {"outputs/1", "1", 16},        {"outputs/8", "false", 16}, {"preset/x", "-2147483648", 32},
        {"lights", "[1,2,3,4,5]", 64}, {"latch/reset", "1", 8},    {"search/all", "", 8},
        {"cancel/x", "1", 8},          {"lights/3", "255", 16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(longest_payload(c.name), c.longest) << c.name;
        // The general limit must not lie below a command's own bound, which is at most 64 in these
        // rows.
        EXPECT_LE(c.longest, kLongestCommandPayload) << c.name;
        std::string padded = c.payload;
        // Blanks fill the payload up to the bound: "1" for an output becomes the digit and 15
        // blanks, 16 bytes in all. A payload longer than its bound would be cut here, so the rows
        // have to stay within it.
        padded.resize(c.longest, ' ');
        EXPECT_TRUE(parse_command(c.name, padded).ok) << c.name << " at " << c.longest << " bytes";
        // One more blank changes nothing in the value, so only the length can be the cause of this
        // refusal.
        const ParsedCommand tooLong = parse_command(c.name, padded + " ");
        EXPECT_FALSE(tooLong.ok) << c.name;
        EXPECT_EQ(tooLong.reason, "payload longer than " + std::to_string(c.longest) + " bytes") << c.name;
    }
    // Deeply nested brackets never reach the JSON parser.
    EXPECT_EQ(parse_command("lights", std::string(10000000, '[')).reason, "payload longer than 64 bytes");
    // An unknown command has no valid payload, hence the bound 0.
    EXPECT_EQ(longest_payload("reset"), 0u);
}
