// Commands that arrive on PREFIX/NAME/set/...: parsed and checked before anything goes to the card.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace sarnel_mqtt {

struct SetOutput {
    int output = 0; // 1 to 8
    bool on = false;
};
struct Preset {
    int axis = 0; // 0 = X, 1 = Y, 2 = Z
    std::int32_t count = 0;
};
struct SetLights {
    std::array<std::uint8_t, 5> levels{};
};
struct SetLight {
    int channel = 1; // 1 to 5
    std::uint8_t level = 0;
};
struct ResetLatch {};
constexpr int kAllAxes = 3;
struct Search {
    int axis = 0; // 0 to 2, or kAllAxes
};
struct Cancel {
    int axis = 0; // 0 to 2, or kAllAxes
};

using Command = std::variant<SetOutput, Preset, SetLights, SetLight, ResetLatch, Search, Cancel>;

struct ParsedCommand {
    bool ok = false;
    Command command;
    std::string reason; // why it was refused, when not ok
};

// The longest payload any command takes, in bytes (the lights' list with blanks). A receiver may
// keep only this many bytes and one more: anything longer is refused unread.
constexpr std::size_t kLongestCommandPayload = 64;

// The longest payload of the command `name` ("outputs/3"): 0 for an unknown command.
std::size_t longest_payload(const std::string& name);

// `name` is the topic below set/ ("outputs/3", "preset/x", "lights", "lights/2", "latch/reset",
// "search/all"). Words are taken in either case ("on", "ON", "X", "All").
// A payload longer than the command's longest valid form is refused before it is parsed.
ParsedCommand parse_command(const std::string& name, const std::string& payload);

} // namespace sarnel_mqtt
