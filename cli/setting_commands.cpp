// The setting commands: preset, led, probe-logic, ez, debounce, trigger-mode.
#include <cstdint>
#include <memory>

#include "commands.h"
#include "sarnel_card.h"
#include "values.h"

namespace sarnel_cli {

namespace {

// A positional argument: its name in the help, and what it is.
struct Argument {
    // A null name marks an argument as absent: passing {} for the second one makes a one-word
    // command.
    const char* name = nullptr;
    const char* description = nullptr;
};

// The words as typed, kept as text until the action runs; second stays empty for a command of one
// word.
struct Words {
    std::string first;
    std::string second;
};

// A command of one or two words whose action sends one setting.
CLI::App* add_setting(Commands& commands, const std::string& name, const std::string& description,
                      Argument first, Argument second,
                      std::function<void(const Globals&, CardOpener&, const Words&)> action) {
    // Parsing fills the words after this function has returned, so the lambda shares their
    // ownership and carries its own copy of the action.
    auto words = std::make_shared<Words>();
    CLI::App* c = commands.add(name, description,
                               [words, action](const Globals& g, CardOpener& o) { action(g, o, *words); });
    c->add_option(first.name, words->first, first.description)->type_name("")->required();
    if (second.name)
        c->add_option(second.name, words->second, second.description)->type_name("")->required();
    return c;
}

} // namespace

// Each action turns its words into numbers before it opens the card, so a word that is refused
// never leads to a write. Keep that order in a new setting, and open with Access::kWrite as the
// others do.
void add_setting_commands(Commands& commands) {
    add_setting(commands, "preset", "set the counter of AXIS (x, y, z or 0-2) to COUNT",
                {"AXIS", "x, y, z, or 0 to 2"}, {"COUNT", "the new count, -2147483648 to 2147483647"},
                [](const Globals& g, CardOpener& o, const Words& w) {
                    const int axis = parse_axis(w.first);
                    // The bounds are exactly those of int32_t, so the narrowing cast cannot change
                    // an accepted count: 2147483647 fits, 2147483648 is already out of range.
                    const auto count =
                        static_cast<std::int32_t>(parse_integer("COUNT", w.second, INT32_MIN, INT32_MAX));
                    const Card card = o.open(g.one_card(), Access::kWrite);
                    card.check(sarnel_preset(card.get(), axis, count), SARNEL_CMD_PRESET);
                });
    add_setting(commands, "led", "the probe LED mode: on (1) or off (0)",
                {"on|off", "on (mode 1) or off (mode 0)"}, {},
                [](const Globals& g, CardOpener& o, const Words& w) {
                    // The order of the two words matters: the first stands for 0 and the second
                    // for 1, so "off" comes first here although the help shows on|off. Swapping
                    // them would invert the LED mode.
                    const int mode = parse_choice("led", w.first, "off", "on");
                    const Card card = o.open(g.one_card(), Access::kWrite);
                    card.check(sarnel_set_led(card.get(), mode), SARNEL_CMD_SET_LED);
                });
    add_setting(commands, "probe-logic", "the probe: normally open (no) or normally closed (nc)",
                {"no|nc", "normally open or normally closed"}, {},
                [](const Globals& g, CardOpener& o, const Words& w) {
                    // By the same order "no" gives 0 and "nc" gives 1; "no" means normally open
                    // here, not a refusal.
                    const int logic = parse_choice("probe-logic", w.first, "no", "nc");
                    const Card card = o.open(g.one_card(), Access::kWrite);
                    card.check(sarnel_set_probe_logic(card.get(), logic), SARNEL_CMD_SET_PROBE_LOGIC);
                });
    add_setting(commands, "ez", "the EZ input of AXIS: active low or high (UDP only)",
                {"AXIS", "x, y, z, or 0 to 2"}, {"low|high", "active low or active high"},
                [](const Globals& g, CardOpener& o, const Words& w) {
                    const int axis = parse_axis(w.first);
                    // The level is the second word, after the axis; "low" gives 0 and "high" gives
                    // 1.
                    const int logic = parse_choice("ez", w.second, "low", "high");
                    const Card card = o.open(g.one_card(), Access::kWrite);
                    // Support is asked for before the send, as for the other commands marked UDP
                    // only; the settings without that mark go straight to the send.
                    card.require(SARNEL_CMD_SET_EZ_LOGIC, "ez");
                    card.check(sarnel_set_ez_logic(card.get(), axis, logic), SARNEL_CMD_SET_EZ_LOGIC);
                });
    add_setting(commands, "debounce", "the probe debounce time, 0 to 1000 ms",
                {"MS", "milliseconds, 0 to 1000"}, {}, [](const Globals& g, CardOpener& o, const Words& w) {
                    // The range 0 to 1000 is checked on the wider parsed value, so the cast to int
                    // loses nothing.
                    const int ms = static_cast<int>(parse_integer("debounce", w.first, 0, 1000));
                    const Card card = o.open(g.one_card(), Access::kWrite);
                    card.check(sarnel_set_debounce(card.get(), ms), SARNEL_CMD_SET_DEBOUNCE);
                });
    add_setting(commands, "trigger-mode", "the trigger mode byte, 0 to 255", {"N", "the mode byte, 0 to 255"},
                {}, [](const Globals& g, CardOpener& o, const Words& w) {
                    // Limited to 255 because the mode is a single byte; 256 would need a ninth
                    // bit.
                    const int mode = static_cast<int>(parse_integer("trigger-mode", w.first, 0, 255));
                    const Card card = o.open(g.one_card(), Access::kWrite);
                    card.check(sarnel_set_trigger_mode(card.get(), mode), SARNEL_CMD_SET_TRIGGER_MODE);
                });
}

} // namespace sarnel_cli
