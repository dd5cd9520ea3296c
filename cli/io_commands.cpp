// The input and output commands: out (read or set outputs 1-8), in (16 inputs), light (five levels).
#include <cstdio>
#include <memory>
#include <vector>

#include "card.h"
#include "commands.h"
#include "failure.h"
#include "json_format.h"
#include "text_format.h"
#include "values.h"

namespace sarnel_cli {

namespace {

struct OutArguments {
    std::vector<std::string> words; // none, or N and on|off
    std::optional<std::string> port;
};

void out_command(const Globals& g, const OutArguments& a) {
    if (!a.words.empty() && a.words.size() != 2)
        throw UsageError("out takes no arguments, or N on|off");
    if (!a.words.empty() && a.port)
        throw UsageError("out N on|off and --port exclude each other");
    if (a.words.size() == 2) {
        const int output = static_cast<int>(parse_integer("output", a.words[0], 1, 8));
        const bool on = parse_choice("output level", a.words[1], "off", "on") == 1;
        Card card(g.link_choice());
        card.check(card.write_output(output, on), "output");
        return;
    }
    if (a.port) {
        const auto bits = static_cast<std::uint8_t>(parse_integer("--port", *a.port, 0, 255));
        Card card(g.link_choice());
        card.check(card.write_outputs(bits), "output port");
        return;
    }
    Card card(g.link_choice());
    std::uint8_t bits = 0;
    card.check(card.read_outputs(bits), "output request");
    if (g.json)
        print_json(Json{{"outputs", bits}});
    else
        std::printf("%s\n", outputs_text(bits).c_str());
}

void in_command(const Globals& g) {
    Card card(g.link_choice());
    std::uint16_t bits = 0;
    card.check(card.read_inputs(bits), "input request");
    if (g.json)
        print_json(Json{{"inputs", bits}});
    else
        std::printf("%s\n", inputs_text(bits).c_str());
}

void light_command(const Globals& g, const std::vector<std::string>& words) {
    std::uint8_t levels[5] = {};
    if (words.size() == 5) {
        for (int i = 0; i < 5; ++i)
            levels[i] =
                static_cast<std::uint8_t>(parse_integer("level " + std::to_string(i + 1), words[i], 0, 255));
        Card card(g.link_choice());
        card.check(card.set_light(levels), "light levels");
        return;
    }
    if (words.size() == 2) {
        const int channel = static_cast<int>(parse_integer("channel", words[0], 1, 5));
        const auto level = static_cast<std::uint8_t>(parse_integer("level", words[1], 0, 255));
        Card card(g.link_choice());
        card.check(card.read_light(levels), "light request");
        levels[channel - 1] = level;
        card.check(card.set_light(levels), "light levels");
        return;
    }
    if (!words.empty())
        throw UsageError("light takes no arguments, CH LEVEL, or five levels");
    Card card(g.link_choice());
    card.check(card.read_light(levels), "light request");
    if (g.json)
        print_json(Json{{"levels", Json::array({levels[0], levels[1], levels[2], levels[3], levels[4]})}});
    else
        std::printf("%s\n", levels_text(levels).c_str());
}

} // namespace

void add_io_commands(Commands& commands) {
    auto out = std::make_shared<OutArguments>();
    CLI::App* c = commands.add("out", "read the outputs 1-8, or set one (N on|off) or all (--port)",
                               [out](const Globals& g) { out_command(g, *out); });
    c->add_option("output", out->words, "output 1 to 8, and its new level")
        ->type_name("N on|off")
        ->expected(0, 2);
    c->add_option("--port", out->port, "set all eight outputs at once (bit 0 = output 1)")->type_name("BYTE");

    commands.add("in", "read the 16 inputs", in_command);

    auto light = std::make_shared<std::vector<std::string>>();
    c = commands.add("light", "read the five light levels, or set one channel or all five",
                     [light](const Globals& g) { light_command(g, *light); });
    c->add_option("levels", *light, "CH LEVEL (channel 1 to 5, level 0 to 255), or L1 L2 L3 L4 L5")
        ->type_name("")
        ->expected(0, 5);
}

} // namespace sarnel_cli
