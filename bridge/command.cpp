// Commands that arrive on PREFIX/NAME/set/...: parsed and checked before anything goes to the card.
#include "command.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace sarnel_mqtt {

namespace {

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
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

int axis_of(const std::string& s) {
    if (s == "x" || s == "X")
        return 0;
    if (s == "y" || s == "Y")
        return 1;
    if (s == "z" || s == "Z")
        return 2;
    return -1;
}

bool parse_count(const std::string& s, std::int32_t& out) {
    if (s.empty())
        return false;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (*first == '+' && s.size() > 1 && s[1] != '-')
        ++first;
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(first, last, v, 10);
    if (ec != std::errc() || end != last)
        return false;
    out = v;
    return true;
}

// Trigger-only commands take an empty payload or "1".
bool trigger_payload(const std::string& p) {
    return p.empty() || p == "1";
}

} // namespace

ParsedCommand parse_command(const std::string& name, const std::string& raw) {
    if (raw.find('\0') != std::string::npos)
        return refuse("payload must be text without NUL bytes");
    const std::string payload = trimmed(raw);
    const std::size_t slash = name.find('/');
    const std::string head = name.substr(0, slash);
    const std::string tail = slash == std::string::npos ? std::string() : name.substr(slash + 1);
    const bool has_tail = slash != std::string::npos;

    if (head == "outputs" && has_tail) {
        if (tail.size() != 1 || tail[0] < '1' || tail[0] > '8')
            return refuse("unknown output: outputs are numbered 1 to 8");
        if (payload != "1" && payload != "0")
            return refuse("payload must be 1 (on) or 0 (off)");
        return accept(SetOutput{tail[0] - '0', payload == "1"});
    }
    if (head == "preset" && has_tail) {
        const int axis = axis_of(tail);
        if (axis < 0)
            return refuse("unknown axis: x, y or z");
        std::int32_t count = 0;
        if (!parse_count(payload, count))
            return refuse("payload must be a whole count from -2147483648 to 2147483647");
        return accept(Preset{axis, count});
    }
    if (name == "lights") {
        const auto j = nlohmann::json::parse(payload, nullptr, false);
        if (j.is_discarded() || !j.is_array() || j.size() != 5)
            return refuse("payload must be a JSON list of 5 light levels, 0 to 255");
        SetLights s;
        for (std::size_t i = 0; i < 5; ++i) {
            const auto& v = j[i];
            if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255)
                return refuse("payload must be a JSON list of 5 light levels, 0 to 255");
            s.levels[i] = static_cast<std::uint8_t>(v.get<std::int64_t>());
        }
        return accept(s);
    }
    if (name == "latch/reset") {
        if (!trigger_payload(payload))
            return refuse("payload must be empty or 1");
        return accept(ResetLatch{});
    }
    if ((head == "search" || head == "cancel") && has_tail) {
        const int axis = tail == "all" ? kAllAxes : axis_of(tail);
        if (axis < 0)
            return refuse("unknown axis: x, y, z or all");
        if (!trigger_payload(payload))
            return refuse("payload must be empty or 1");
        if (head == "search")
            return accept(Search{axis});
        return accept(Cancel{axis});
    }
    return refuse("unknown command");
}

} // namespace sarnel_mqtt
