// The reading commands: read (counts and status, of one card or several), latch (latched values), firmware.
#include <cstdio>
#include <memory>
#include <vector>

#include "commands.h"
#include "json_format.h"
#include "layer.h"
#include "sarnel_card.h"
#include "status_wait.h"
#include "text_format.h"
#include "values.h"

namespace sarnel_cli {

namespace {

constexpr const char* kMmKeys[] = {"x_mm", "y_mm", "z_mm"};

// The timeout is kept as text so that the default and a typed value go through the same range
// check in latch_command().
struct LatchArguments {
    bool wait = false;
    bool reset = false;
    std::string timeout = "60";
};

struct Reading {
    std::int32_t counts[3] = {};
    std::uint32_t status = 0;
};

// One card's reading: its counts and status, or what went wrong ("" when it answered).
Reading read_card(const Card& card) {
    Reading r;
    card.check(sarnel_read_positions(card.get(), r.counts), SARNEL_CMD_READ_POSITIONS);
    card.check(sarnel_read_status(card.get(), &r.status), SARNEL_CMD_READ_STATUS);
    return r;
}

void read_command(const Globals& g, CardOpener& opener) {
    const std::optional<int> resolution = g.resolution();
    const std::vector<CardChoice>& choices = g.cards();
    if (choices.size() == 1) {
        const Reading r = read_card(opener.open(choices.front()));
        if (g.json)
            print_json(reading_json(r.counts, r.status, resolution));
        else
            std::printf("%s\n%s\n", counts_text(r.counts, resolution).c_str(), status_text(r.status).c_str());
        return;
    }
    // Several cards: each that answers is shown; one that does not is said on standard error, and the
    // exit status is that of the first that failed.
    std::vector<std::optional<Reading>> readings(choices.size());
    std::optional<Failure> first_failure;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        try {
            readings[i] = read_card(opener.open(choices[i]));
        } catch (const Failure& e) {
            opener.log().warn(e.what());
            if (!first_failure)
                first_failure.emplace(e.status, "");
        }
    }
    if (g.json) {
        Json all = Json::object();
        for (std::size_t i = 0; i < choices.size(); ++i)
            all[choices[i].name] = readings[i]
                                       ? reading_json(readings[i]->counts, readings[i]->status, resolution)
                                       : Json(nullptr);
        print_json(all);
    } else {
        bool first = true;
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if (!readings[i])
                continue;
            std::printf("%s%s %s\n%s\n%s\n", first ? "" : "\n", choices[i].name.c_str(),
                        choices[i].uri.c_str(), counts_text(readings[i]->counts, resolution).c_str(),
                        status_text(readings[i]->status).c_str());
            first = false;
        }
    }
    if (first_failure)
        throw *first_failure; // said already, card by card
}

// Re-arms the latch, then waits for the next probe event and takes its values (the card re-armed again).
void wait_for_event(const Card& card, double timeout, std::int32_t values[6]) {
    // Re-arming first keeps an event latched before the command from being taken for the new one.
    const int rearmed = sarnel_rearm_latch(card.get());
    if (rearmed != SARNEL_E_UNCONFIRMED) // still set: the event loop sees it as stale and re-arms it
        card.check(rearmed, SARNEL_CMD_RESET_LATCH);
    // Looks at each status until an event has been taken. An error other than an unconfirmed
    // re-arm goes to check(), and values hold an event only once taken is set.
    wait_for_status(card, timeout, "probe event", [&](std::uint32_t status) {
        int taken = 0;
        const int result = sarnel_take_probe_event(card.get(), status, values, &taken);
        if (result != SARNEL_E_UNCONFIRMED) // a re-arm not confirmed takes nothing: the next look tries again
            card.check(result, SARNEL_CMD_READ_LATCH);
        return taken != 0;
    });
}

void latch_command(const Globals& g, CardOpener& opener, const LatchArguments& a) {
    const std::optional<int> resolution = g.resolution();
    const double timeout = parse_decimal("--timeout", a.timeout, 0.01, 1e6);
    // Waiting re-arms the latch and takes the event, and --reset re-arms it: both write to the card.
    const Card card = opener.open(g.one_card(), a.wait || a.reset ? Access::kWrite : Access::kRead);
    std::int32_t values[6];
    if (a.wait) {
        wait_for_event(card, timeout, values);
    } else {
        card.check(sarnel_read_latch(card.get(), values), SARNEL_CMD_READ_LATCH);
        if (a.reset)
            card.check(sarnel_rearm_latch(card.get()), SARNEL_CMD_RESET_LATCH);
    }
    if (g.json) {
        Json o = Json::object();
        o["x"] = values[0];
        o["y"] = values[1];
        o["z"] = values[2];
        o["extra"] = Json::array({values[3], values[4], values[5]});
        if (resolution) {
            for (int axis = 0; axis < 3; ++axis)
                o[kMmKeys[axis]] = mm_value(values[axis], *resolution);
        }
        print_json(o);
        return;
    }
    std::printf("%s\n", counts_text(values, resolution).c_str());
}

void firmware_command(const Globals& g, CardOpener& opener) {
    const Card card = opener.open(g.one_card());
    // Asked before the read, so a card that cannot do this is reported under the command's name.
    card.require(SARNEL_CMD_READ_FIRMWARE, "firmware");
    std::uint8_t arm = 0;
    std::uint8_t fpga = 0;
    card.check(sarnel_read_firmware(card.get(), &arm, &fpga), SARNEL_CMD_READ_FIRMWARE);
    // JSON carries both the raw byte and its version text for each part; the plain output is a
    // single line.
    if (g.json)
        print_json(Json{{"arm", arm},
                        {"fpga", fpga},
                        {"arm_version", version_text(arm)},
                        {"fpga_version", version_text(fpga)}});
    else
        std::printf("%s\n", firmware_text(arm, fpga).c_str());
}

} // namespace

void add_reading_commands(Commands& commands) {
    CLI::App* c = commands.add("read", "read the three counts and the status word", read_command);
    c->footer("With several --card options: each card's reading, under its name; a card that does not\n"
              "answer is said on standard error (null in JSON) and the exit status is then 1.");

    auto latch = std::make_shared<LatchArguments>();
    c = commands.add("latch", "read the values latched by the probe",
                     [latch](const Globals& g, CardOpener& o) { latch_command(g, o, *latch); });
    CLI::Option* wait = c->add_flag(
        "--wait", latch->wait, "re-arm the latch, then wait for the next probe event and read its values");
    c->add_option("--timeout", latch->timeout, "give up waiting after S seconds (default 60)")
        ->type_name("S")
        ->needs(wait);
    c->add_flag("--reset", latch->reset, "re-arm the latch after reading (--wait always does)");

    commands.add("firmware", "read the firmware versions (UDP only)", firmware_command);
}

} // namespace sarnel_cli
