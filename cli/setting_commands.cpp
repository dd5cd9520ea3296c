// The setting commands: preset, led, probe-logic, ez, debounce, trigger-mode.
#include <cstdint>
#include <memory>

#include "card.h"
#include "commands.h"
#include "values.h"

namespace sarnel_cli {

namespace {

// A positional argument: its name and the shape of its value in the help.
struct Argument {
    const char* name = nullptr;
    const char* shape = nullptr;
};

struct Words {
    std::string first;
    std::string second;
};

// A command of one or two words whose action sends one setting.
CLI::App* add_setting(Commands& commands, const std::string& name, const std::string& description,
                      Argument first, Argument second,
                      std::function<void(const Globals&, const Words&)> action) {
    auto words = std::make_shared<Words>();
    CLI::App* c = commands.add(name, description, [words, action](const Globals& g) { action(g, *words); });
    c->add_option(first.name, words->first)->type_name(first.shape)->required();
    if (second.name)
        c->add_option(second.name, words->second)->type_name(second.shape)->required();
    return c;
}

} // namespace

void add_setting_commands(Commands& commands) {
    add_setting(commands, "preset", "set the counter of AXIS (x, y, z or 0-2) to COUNT", {"axis", "AXIS"},
                {"count", "COUNT"}, [](const Globals& g, const Words& w) {
                    const int axis = parse_axis(w.first);
                    const auto count =
                        static_cast<std::int32_t>(parse_integer("COUNT", w.second, INT32_MIN, INT32_MAX));
                    Card card(g.link_choice());
                    card.check(card.preset(axis, count), "preset");
                });
    add_setting(commands, "led", "the probe LED mode: on (1) or off (0)", {"mode", "on|off"}, {},
                [](const Globals& g, const Words& w) {
                    const int mode = parse_choice("led", w.first, "off", "on");
                    Card card(g.link_choice());
                    card.check(card.set_led(mode), "LED mode");
                });
    add_setting(commands, "probe-logic", "the probe: normally open (no) or normally closed (nc)",
                {"logic", "no|nc"}, {}, [](const Globals& g, const Words& w) {
                    const int logic = parse_choice("probe-logic", w.first, "no", "nc");
                    Card card(g.link_choice());
                    card.check(card.set_probe_logic(logic), "probe logic");
                });
    add_setting(commands, "ez", "the EZ input of AXIS: active low or high (UDP only)", {"axis", "AXIS"},
                {"logic", "low|high"}, [](const Globals& g, const Words& w) {
                    const LinkChoice link = g.link_choice();
                    require_udp(link, "ez");
                    const int axis = parse_axis(w.first);
                    const int logic = parse_choice("ez", w.second, "low", "high");
                    Card card(link);
                    card.check(card.set_ez_logic(axis, logic), "EZ logic");
                });
    add_setting(commands, "debounce", "the probe debounce time, 0 to 1000 ms", {"ms", "MS"}, {},
                [](const Globals& g, const Words& w) {
                    const int ms = static_cast<int>(parse_integer("debounce", w.first, 0, 1000));
                    Card card(g.link_choice());
                    card.check(card.set_debounce(ms), "debounce time");
                });
    add_setting(commands, "trigger-mode", "the trigger mode byte, 0 to 255", {"mode", "N"}, {},
                [](const Globals& g, const Words& w) {
                    const int mode = static_cast<int>(parse_integer("trigger-mode", w.first, 0, 255));
                    Card card(g.link_choice());
                    card.check(card.set_trigger_mode(mode), "trigger mode");
                });
}

} // namespace sarnel_cli
