// The input and output commands: out (read or set outputs 1-8), in (16 inputs), light (five levels).
#include <cstdio>
#include <memory>
#include <vector>

#include "commands.h"
#include "json_format.h"
#include "layer.h"
#include "sarnel_card.h"
#include "text_format.h"
#include "values.h"

namespace sarnel_cli {

namespace {

// The parser fills these in after add_io_commands has returned. An empty string stands for a word
// that was not given.
struct OutArguments {
    std::string output; // none, or N with its level
    std::string level;
    std::optional<std::string> port;
    bool no_confirm = false;
};

// light_command tells the three forms of the command apart by how many of these words are not
// empty.
struct LightArguments {
    std::string words[5]; // none, CH LEVEL, or five levels; the rest empty
    bool no_confirm = false;
};

// Three forms share this function: one output, all eight with --port, or a plain read.
// Contradictory arguments are turned down first, and each value is parsed before the card is
// opened, so a bad command line sends nothing.
void out_command(const Globals& g, CardOpener& opener, const OutArguments& a) {
    if (!a.output.empty() && a.level.empty())
        throw UsageError("out takes no arguments, or N on|off");
    if (!a.output.empty() && a.port)
        throw UsageError("out N on|off and --port exclude each other");
    if (!a.output.empty()) {
        const int output = static_cast<int>(parse_integer("output", a.output, 1, 8));
        // parse_choice gives the position of the matching word, so "off" is 0 and "on" is 1, the
        // level the card call takes. "out 3 on" therefore ends up as output 3 with level 1.
        const int on = parse_choice("output level", a.level, "off", "on");
        const Card card = opener.open(g.one_card(), Access::kWrite);
        // Both forms of the write go through the same check under the same command code;
        // --no-confirm only selects the call that does not read back.
        card.check(a.no_confirm ? sarnel_write_output(card.get(), output, on)
                                : sarnel_write_output_confirmed(card.get(), output, on),
                   SARNEL_CMD_WRITE_OUTPUT);
        return;
    }
    if (a.port) {
        // Each bit sets one output and bit 0 is output 1, so 5 (binary 101) switches outputs 1 and
        // 3 on and the other six off.
        const auto bits = static_cast<std::uint8_t>(parse_integer("--port", *a.port, 0, 255));
        const Card card = opener.open(g.one_card(), Access::kWrite);
        card.check(a.no_confirm ? sarnel_write_outputs(card.get(), bits)
                                : sarnel_write_outputs_confirmed(card.get(), bits),
                   SARNEL_CMD_WRITE_OUTPUTS);
        return;
    }
    // Only the read is left at this point, where the flag would have no meaning, so it is an error
    // instead of being ignored.
    if (a.no_confirm)
        throw UsageError("--no-confirm is for a write: out N on|off, or out --port BYTE");
    // A read opens the card without asking for Access::kWrite, unlike the two branches above.
    const Card card = opener.open(g.one_card());
    std::uint8_t bits = 0;
    card.check(sarnel_read_outputs(card.get(), &bits), SARNEL_CMD_READ_OUTPUTS);
    if (g.json)
        print_json(Json{{"outputs", bits}});
    else
        std::printf("%s\n", outputs_text(bits).c_str());
}

void in_command(const Globals& g, CardOpener& opener) {
    const Card card = opener.open(g.one_card());
    std::uint16_t bits = 0;
    card.check(sarnel_read_inputs(card.get(), &bits), SARNEL_CMD_READ_INPUTS);
    if (g.json)
        print_json(Json{{"inputs", bits}});
    else
        std::printf("%s\n", inputs_text(bits).c_str());
}

// Writes all five levels in one command, in channel order: levels[0] belongs to channel 1.
void set_lights(const Card& card, const std::uint8_t levels[5], bool no_confirm) {
    card.check(no_confirm ? sarnel_set_lights(card.get(), levels)
                          : sarnel_set_lights_confirmed(card.get(), levels),
               SARNEL_CMD_SET_LIGHTS);
}

// The number of words picks the form: five are all the levels, two are a channel and its level,
// none is a read. One, three or four words end in the usage error. A level of "0" is still a word,
// because only empty strings are dropped.
void light_command(const Globals& g, CardOpener& opener, const LightArguments& a) {
    std::vector<std::string> words;
    for (const std::string& word : a.words) {
        if (!word.empty())
            words.push_back(word);
    }
    std::uint8_t levels[5] = {};
    if (words.size() == 5) {
        // All five levels are parsed before the card is opened, so a bad fifth level does not
        // leave the first four written.
        for (int i = 0; i < 5; ++i)
            levels[i] =
                static_cast<std::uint8_t>(parse_integer("level " + std::to_string(i + 1), words[i], 0, 255));
        // The opened card is a temporary that lives until the end of this statement, so it is
        // still open while set_lights uses it.
        set_lights(opener.open(g.one_card(), Access::kWrite), levels, a.no_confirm);
        return;
    }
    if (words.size() == 2) {
        const int channel = static_cast<int>(parse_integer("channel", words[0], 1, 5));
        const auto level = static_cast<std::uint8_t>(parse_integer("level", words[1], 0, 255));
        const Card card = opener.open(g.one_card(), Access::kWrite);
        // The confirmed form has a call for a single channel. The unconfirmed form below has to
        // build the full set itself, since set_lights writes all five.
        if (!a.no_confirm) {
            card.check(sarnel_set_light(card.get(), channel, level), SARNEL_CMD_SET_LIGHTS);
            return;
        }
        // The other four channels must keep their levels, so the present ones are read first and
        // one is replaced. With 10 20 30 40 50 on the card, "light 2 200 --no-confirm" writes 10
        // 200 30 40 50.
        card.check(sarnel_read_lights(card.get(), levels), SARNEL_CMD_READ_LIGHTS);
        // Channels count from 1 and the array from 0.
        levels[channel - 1] = level;
        set_lights(card, levels, true);
        return;
    }
    if (!words.empty())
        throw UsageError("light takes no arguments, CH LEVEL, or five levels");
    if (a.no_confirm)
        throw UsageError("--no-confirm is for a write: light CH LEVEL, or light L1 L2 L3 L4 L5");
    const Card card = opener.open(g.one_card());
    card.check(sarnel_read_lights(card.get(), levels), SARNEL_CMD_READ_LIGHTS);
    if (g.json)
        print_json(Json{{"levels", Json::array({levels[0], levels[1], levels[2], levels[3], levels[4]})}});
    else
        std::printf("%s\n", levels_text(levels).c_str());
}

} // namespace

void add_io_commands(Commands& commands) {
    // The options below write into this object when the command line is parsed, after this
    // function has returned. The copy of the pointer held by the action keeps it alive until then.
    auto out = std::make_shared<OutArguments>();
    CLI::App* c = commands.add("out", "read the outputs 1-8, or set one (N on|off) or all (--port)",
                               [out](const Globals& g, CardOpener& o) { out_command(g, o, *out); });
    c->add_option("N", out->output, "the output to set, 1 to 8")->type_name("");
    c->add_option("on|off", out->level, "its new level")->type_name("");
    c->add_option("--port", out->port, "set all eight outputs at once (bit 0 = output 1)")->type_name("BYTE");
    c->add_flag("--no-confirm", out->no_confirm, "do not read the outputs back to confirm the write");
    c->footer("A write is confirmed by reading the outputs back: exit 1 when the card did not take it.");

    // in takes no arguments of its own, so the function fits Action as it stands and needs no
    // lambda or argument object.
    commands.add("in", "read the 16 inputs", in_command);

    auto light = std::make_shared<LightArguments>();
    // From here on c is the light command, and the options added below belong to it.
    c = commands.add("light", "read the five light levels, or set one channel or all five",
                     [light](const Globals& g, CardOpener& o) { light_command(g, o, *light); });
    // Five positionals of one word each: a channel and its level, or the five levels.
    static const char* const kWords[][2] = {
        {"CH|L1", "a channel, 1 to 5; or the level of channel 1, 0 to 255"},
        {"LEVEL|L2", "that channel's level; or the level of channel 2"},
        {"L3", "the level of channel 3"},
        {"L4", "the level of channel 4"},
        {"L5", "the level of channel 5"}};
    // The loop variable must stay a reference: its distance from kWords is the row number, which
    // picks the element of words to fill. A copy would have an unrelated address. The table may
    // not have more rows than words has elements.
    for (const auto& word : kWords)
        c->add_option(word[0], light->words[&word - kWords], word[1])->type_name("");
    c->add_flag("--no-confirm", light->no_confirm, "do not read the levels back to confirm the write");
    c->footer("A write is confirmed by reading the levels back: exit 1 when the card did not take it.");
}

} // namespace sarnel_cli
