// Carries out a checked command on the card through the card API: one case per command, so a
// command without its case does not compile.
#include "command_run.h"

#include "overloaded.h"

namespace sarnel_mqtt {

// Returns the library's result. `lights` is set when the card's five levels are known after the
// command, and otherwise left as the caller passed it. `confirm` chooses the call for an output
// and for the full set of lights; the other commands have one form.
int run_command(sarnel_card* card, const Command& command, bool confirm, std::optional<Lights>& lights) {
    auto set_lights = [&](const Lights& levels) {
        const int result = confirm ? sarnel_set_lights_confirmed(card, levels.data())
                                   : sarnel_set_lights(card, levels.data());
        if (result == SARNEL_OK)
            lights = levels;
        return result;
    };
    // The lambdas must agree on the return type, int, for std::visit to compile.
    return std::visit(Overloaded{
                          [&](const SetOutput& c) {
                              return confirm ? sarnel_write_output_confirmed(card, c.output, c.on ? 1 : 0)
                                             : sarnel_write_output(card, c.output, c.on ? 1 : 0);
                          },
                          [&](const Preset& c) { return sarnel_preset(card, c.axis, c.count); },
                          [&](const SetLights& c) { return set_lights(c.levels); },
                          [&](const SetLight& c) {
                              // One channel, the other four left as the card has them, confirmed.
                              const int result = sarnel_set_light(card, c.channel, c.level);
                              // The command set one level, so all five are read back to report
                              // them. If that read fails, the result is still that of setting the
                              // light, and `lights` stays unset, so run_commands() publishes no
                              // levels.
                              Lights levels{};
                              if (result == SARNEL_OK && sarnel_read_lights(card, levels.data()) == SARNEL_OK)
                                  lights = levels;
                              return result;
                          },
                          [&](const ResetLatch&) { return sarnel_rearm_latch(card); },
                          [&](const Search& c) {
                              // kAllAxes is this program's own number for all axes and is
                              // translated to the library's constant; axes 0 to 2 pass unchanged.
                              return sarnel_search(card, c.axis == kAllAxes ? SARNEL_AXIS_ALL : c.axis);
                          },
                          [&](const Cancel& c) {
                              return sarnel_cancel_search(card,
                                                          c.axis == kAllAxes ? SARNEL_AXIS_ALL : c.axis);
                          },
                      },
                      command);
}

} // namespace sarnel_mqtt
