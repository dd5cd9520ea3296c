// The reading commands: read (counts and status), latch (latched values), firmware.
#include <cstdio>
#include <memory>

#include "card.h"
#include "commands.h"
#include "json_format.h"
#include "sarnel.h"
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

void read_command(const Globals& g) {
    const std::optional<int> resolution = g.resolution();
    Card card(g.link_choice());
    std::int32_t counts[3];
    std::uint32_t status = 0;
    card.check(card.get_encoder(counts), "position request");
    card.check(card.read_status(status), "status request");
    if (g.json) {
        print_json(reading_json(counts, status, resolution));
        return;
    }
    std::printf("%s\n%s\n", counts_text(counts, resolution).c_str(), status_text(status).c_str());
}

void latch_command(const Globals& g, const LatchArguments& a) {
    const std::optional<int> resolution = g.resolution();
    const double timeout = parse_decimal("--timeout", a.timeout, 0.01, 1e6);
    Card card(g.link_choice());
    if (a.wait) {
        wait_for_status(card, timeout, "probe event", [](std::uint32_t status) {
            return (status & SARNEL_STATUS_LATCHED_ALL) == SARNEL_STATUS_LATCHED_ALL;
        });
    }
    std::int32_t values[6];
    card.check(card.get_latch(values), "latch request");
    if (a.reset)
        card.check(card.reset_latch(), "latch reset");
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

void firmware_command(const Globals& g) {
    const LinkChoice link = g.link_choice();
    require_udp(link, "firmware");
    Card card(link);
    std::uint8_t arm = 0;
    std::uint8_t fpga = 0;
    card.check(card.firmware(arm, fpga), "firmware request");
    if (g.json)
        print_json(Json{{"arm", arm}, {"fpga", fpga}});
    else
        std::printf("%s\n", firmware_text(arm, fpga).c_str());
}

} // namespace

void add_reading_commands(Commands& commands) {
    commands.add("read", "read the three counts and the status word", read_command);

    auto latch = std::make_shared<LatchArguments>();
    CLI::App* c = commands.add("latch", "read the values latched by the probe",
                               [latch](const Globals& g) { latch_command(g, *latch); });
    CLI::Option* wait =
        c->add_flag("--wait", latch->wait, "wait for a probe event (all three latch flags set)");
    c->add_option("--timeout", latch->timeout, "give up waiting after S seconds (default 60)")
        ->type_name("S")
        ->needs(wait);
    c->add_flag("--reset", latch->reset, "re-arm the latch after reading");

    commands.add("firmware", "read the firmware versions (UDP only)", firmware_command);
}

} // namespace sarnel_cli
