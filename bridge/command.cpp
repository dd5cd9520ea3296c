// Commands that arrive on PREFIX/NAME/set/...: parsed and checked before anything goes to the card.
#include "command.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace sarnel_mqtt {

namespace {

// The longest payload of each command, blanks and a line ending included.
constexpr std::size_t kLongestOutput = 16;                     // "false" or "OFF"
// Limits apply to the payload as received, before trimming: a valid number with enough blanks
// around it to pass 32 bytes is refused.
constexpr std::size_t kLongestPreset = 32;                     // "-2147483648"
constexpr std::size_t kLongestLights = kLongestCommandPayload; // "[255, 255, 255, 255, 255]"
constexpr std::size_t kLongestTrigger = 8;                     // "" or "1"
constexpr std::size_t kLongestLight = 16;                      // "255"

ParsedCommand refuse(std::string reason) {
    ParsedCommand p;
    p.reason = std::move(reason);
    return p;
}

ParsedCommand accept(Command c) {
    ParsedCommand p;
    p.ok = true;
    p.command = c;
    return p;
}

// Blanks and line endings around a payload (as shells and tools add them) do not count.
std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r\n";
    const std::size_t first = s.find_first_not_of(blanks);
    // A payload of nothing but blanks becomes empty, which the trigger commands accept.
    if (first == std::string::npos)
        return {};
    // For "  on\n" the first kept character is at 2 and the last at 3, so the length is 3 - 2 + 1
    // = 2.
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Changes ASCII letters alone and does not depend on the locale.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

int axis_of(const std::string& s) {
    const std::string a = lower(s);
    if (a == "x")
        return 0;
    if (a == "y")
        return 1;
    if (a == "z")
        return 2;
    return -1;
}

// Leaves `out` untouched on failure. std::from_chars takes a minus sign but neither a plus sign
// nor leading blanks, hence the step over '+' below. In "+-5" the plus is not skipped, so the text
// is refused instead of being read as -5.
bool parse_count(const std::string& s, std::int32_t& out) {
    if (s.empty())
        return false;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (*first == '+' && s.size() > 1 && s[1] != '-')
        ++first;
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(first, last, v, 10);
    // `ec` catches text without digits and values out of range, such as 2147483648; the end check
    // catches trailing characters, as in "12a" or "1.5".
    if (ec != std::errc() || end != last)
        return false;
    out = v;
    return true;
}

// Trigger-only commands take an empty payload or "1".
bool trigger_payload(const std::string& p) {
    return p.empty() || p == "1";
}

// On: 1, ON, true; off: 0, OFF, false, in either case (the forms of Home Assistant, Node-RED and
// JSON).
int switch_state(const std::string& payload) {
    const std::string p = lower(payload);
    if (p == "1" || p == "on" || p == "true")
        return 1;
    if (p == "0" || p == "off" || p == "false")
        return 0;
    return -1;
}

struct Name {
    std::string head;
    std::string tail;
    bool has_tail = false;
};

// Cuts at the first slash: "outputs/3" gives "outputs" and "3", "a/b/c" gives "a" and "b/c".
// has_tail tells "lights" from "lights/", whose tails are both empty.
Name split(const std::string& name) {
    const std::size_t slash = name.find('/');
    Name n;
    n.head = name.substr(0, slash);
    n.has_tail = slash != std::string::npos;
    if (n.has_tail)
        n.tail = name.substr(slash + 1);
    return n;
}

} // namespace

// Looks at the kind of command, not at its number or axis: "outputs/99" gets 16 here, so that
// parse_command() can refuse it with the precise reason. The names themselves must be in lower
// case.
std::size_t longest_payload(const std::string& name) {
    const Name n = split(name);
    if (n.head == "outputs" && n.has_tail)
        return kLongestOutput;
    if (n.head == "preset" && n.has_tail)
        return kLongestPreset;
    if (name == "lights")
        return kLongestLights;
    if (n.head == "lights" && n.has_tail)
        return kLongestLight;
    if (name == "latch/reset" || ((n.head == "search" || n.head == "cancel") && n.has_tail))
        return kLongestTrigger;
    return 0;
}

// Unknown names and overlong payloads are turned away before any parsing. The branches below rely
// on it: a name that gets this far has one of the forms longest_payload() knows.
ParsedCommand parse_command(const std::string& name, const std::string& raw) {
    const std::size_t longest = longest_payload(name);
    if (longest == 0)
        return refuse("unknown command");
    if (raw.size() > longest)
        return refuse("payload longer than " + std::to_string(longest) + " bytes");
    if (raw.find('\0') != std::string::npos)
        return refuse("payload must be text without NUL bytes");
    const std::string payload = trimmed(raw);
    const Name n = split(name);

    if (n.head == "outputs") {
        // Exactly one digit is taken, so "outputs/10" and "outputs/" are refused, and subtracting
        // '0' below gives 1 to 8.
        if (n.tail.size() != 1 || n.tail[0] < '1' || n.tail[0] > '8')
            return refuse("unknown output: outputs are numbered 1 to 8");
        const int on = switch_state(payload);
        if (on < 0)
            return refuse("payload must be 1, ON or true (on), or 0, OFF or false (off), in either case");
        return accept(SetOutput{n.tail[0] - '0', on == 1});
    }
    if (n.head == "preset") {
        const int axis = axis_of(n.tail);
        if (axis < 0)
            return refuse("unknown axis: x, y or z");
        std::int32_t count = 0;
        if (!parse_count(payload, count))
            return refuse("payload must be a whole count from -2147483648 to 2147483647");
        return accept(Preset{axis, count});
    }
    if (name == "lights") {
        // With exceptions off, malformed JSON comes back as a discarded value, which the next line
        // refuses.
        const auto j = nlohmann::json::parse(payload, nullptr, false);
        if (j.is_discarded() || !j.is_array() || j.size() != 5)
            return refuse("payload must be a JSON list of 5 light levels, 0 to 255");
        SetLights s;
        for (std::size_t i = 0; i < 5; ++i) {
            const auto& v = j[i];
            // Fractions such as 1.5 and quoted numbers are no integers to the parser. The range is
            // checked on 64 bits before the cast to a byte, so 256 is refused and does not become
            // 0.
            if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255)
                return refuse("payload must be a JSON list of 5 light levels, 0 to 255");
            s.levels[i] = static_cast<std::uint8_t>(v.get<std::int64_t>());
        }
        return accept(s);
    }
    if (n.head == "lights") {
        if (n.tail.size() != 1 || n.tail[0] < '1' || n.tail[0] > '5')
            return refuse("unknown light: lights are numbered 1 to 5");
        // A signed 32-bit value is parsed first, so that -1 and 256 can be seen and refused before
        // the cast to a byte.
        std::int32_t level = -1;
        if (!parse_count(payload, level) || level < 0 || level > 255)
            return refuse("payload must be a light level from 0 to 255");
        return accept(SetLight{n.tail[0] - '0', static_cast<std::uint8_t>(level)});
    }
    if (name == "latch/reset") {
        if (!trigger_payload(payload))
            return refuse("payload must be empty or 1");
        return accept(ResetLatch{});
    }
    // What is left is a search or cancel with a tail, as longest_payload() gave 0 for all other
    // names. "all" is looked up here and not in axis_of(), so a preset cannot take it.
    const int axis = lower(n.tail) == "all" ? kAllAxes : axis_of(n.tail);
    if (axis < 0)
        return refuse("unknown axis: x, y, z or all");
    if (!trigger_payload(payload))
        return refuse("payload must be empty or 1");
    if (n.head == "search")
        return accept(Search{axis});
    return accept(Cancel{axis});
}

} // namespace sarnel_mqtt
