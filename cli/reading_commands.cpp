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

struct LatchArguments {
    bool wait = false;
    bool reset = false;
    std::string timeout = "60";
};

struct Reading {
    std::int32_t counts[3] = {};
    std::uint32_t status = 0;
};

void read_command(const Globals& g, CardOpener& opener) {
    const std::optional<int> resolution = g.resolution();
    std::vector<Card> cards;
    for (const CardChoice& choice : g.cards())
        cards.push_back(opener.open(choice));
    std::vector<Reading> readings(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        cards[i].check(sarnel_read_positions(cards[i].get(), readings[i].counts), SARNEL_CMD_READ_POSITIONS);
        cards[i].check(sarnel_read_status(cards[i].get(), &readings[i].status), SARNEL_CMD_READ_STATUS);
    }
    if (g.json) {
        if (cards.size() == 1) {
            print_json(reading_json(readings[0].counts, readings[0].status, resolution));
            return;
        }
        Json all = Json::object();
        for (std::size_t i = 0; i < cards.size(); ++i)
            all[cards[i].name()] = reading_json(readings[i].counts, readings[i].status, resolution);
        print_json(all);
        return;
    }
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (cards.size() > 1)
            std::printf("%s%s %s\n", i ? "\n" : "", cards[i].name().c_str(), cards[i].uri().c_str());
        std::printf("%s\n%s\n", counts_text(readings[i].counts, resolution).c_str(),
                    status_text(readings[i].status).c_str());
    }
}

// Re-arms the latch, then waits for the next probe event and takes its values (the card re-armed again).
void wait_for_event(const Card& card, double timeout, std::int32_t values[6]) {
    const int rearmed = sarnel_rearm_latch(card.get());
    if (rearmed != SARNEL_E_UNCONFIRMED) // still set: the event loop sees it as stale and re-arms it
        card.check(rearmed, SARNEL_CMD_RESET_LATCH);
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
    card.require(SARNEL_CMD_READ_FIRMWARE, "firmware");
    std::uint8_t arm = 0;
    std::uint8_t fpga = 0;
    card.check(sarnel_read_firmware(card.get(), &arm, &fpga), SARNEL_CMD_READ_FIRMWARE);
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
    c->footer("With several --card options: each card's reading, under its name.");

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
