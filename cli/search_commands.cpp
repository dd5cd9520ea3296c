// The reference search commands: search (and follow it with --wait) and cancel.
#include <cstdio>
#include <memory>

#include "commands.h"
#include "json_format.h"
#include "sarnel_card.h"
#include "status_wait.h"
#include "text_format.h"
#include "values.h"

namespace sarnel_cli {

namespace {

// Starts or cancels a reference search on one axis or on all three. The axis word becomes a target
// number that is sent to the card; with --wait the same target is turned into masks of searching
// and found bits, and the status word is polled until those bits show the end. Progress lines
// appear as the bits change, while JSON output is a single object at the end.
constexpr int kAllAxes = SARNEL_AXIS_ALL;

struct SearchArguments {
    std::string axis;
    bool wait = false;
    std::string timeout = "60";
};

// Only the exact lower-case word "all" selects the three axes; any other text is left to
// parse_axis to accept or refuse.
int parse_target(const std::string& text) {
    return text == "all" ? kAllAxes : parse_axis(text);
}

// The function pointer lets one helper build both masks, from searching_bit or found_bit. The
// all-axes value is handled apart, because it is not an axis number that the bit function could
// take.
std::uint32_t target_bits(int target, std::uint32_t (*bit)(int axis)) {
    if (target != kAllAxes)
        return bit(target);
    return bit(0) | bit(1) | bit(2);
}

void search_command(const Globals& g, CardOpener& opener, const SearchArguments& a) {
    const int target = parse_target(a.axis);
    // Parsed before the card is opened, so a bad time stops the command before a search has begun.
    const double timeout = parse_decimal("--timeout", a.timeout, 0.01, 1e6);
    const Card card = opener.open(g.one_card(), Access::kWrite);
    card.check(sarnel_search(card.get(), target), SARNEL_CMD_SEARCH);
    if (!a.wait)
        return;
    const std::uint32_t searching = target_bits(target, searching_bit);
    const std::uint32_t found = target_bits(target, found_bit);
    // All ones cannot match a state masked down to a few bits, so the first status read is always
    // printed.
    std::uint32_t shown = ~0u;
    // The wait ends when every wanted found bit is set and no wanted searching bit remains: with
    // all axes, two found and one still searching goes on. The second callback runs before this
    // test, so the final state is printed too.
    const std::uint32_t status = wait_for_status(
        card, timeout, "reference mark found",
        [&](std::uint32_t s) { return (s & found) == found && (s & searching) == 0; },
        [&](std::uint32_t s) {
            // Bits outside the target are dropped, so a change elsewhere in the status word prints
            // no repeated line.
            const std::uint32_t state = s & (searching | found);
            if (g.json || state == shown)
                return;
            shown = state;
            std::printf("searching %s  found %s\n", axes_text(s & searching, searching_bit).c_str(),
                        axes_text(s & found, found_bit).c_str());
            // Standard output to a pipe or file is buffered in blocks; without the flush the
            // progress would only show up late.
            std::fflush(stdout);
        });
    if (g.json) {
        // The array has three entries in axis order even for a single target; the other axes show
        // whatever the same status word says of them.
        Json flags = Json::array();
        for (int axis = 0; axis < 3; ++axis)
            flags.push_back((status & found_bit(axis)) != 0);
        print_json(Json{{"found", flags}});
    }
}

void cancel_command(const Globals& g, CardOpener& opener, const std::string& axis) {
    const int target = parse_target(axis);
    const Card card = opener.open(g.one_card(), Access::kWrite);
    card.require(SARNEL_CMD_CANCEL_SEARCH, "cancel");
    card.check(sarnel_cancel_search(card.get(), target), SARNEL_CMD_CANCEL_SEARCH);
}

} // namespace

void add_search_commands(Commands& commands) {
    auto search = std::make_shared<SearchArguments>();
    CLI::App* c = commands.add("search", "start the reference search of AXIS (x, y, z, 0-2) or all",
                               [search](const Globals& g, CardOpener& o) { search_command(g, o, *search); });
    c->add_option("AXIS|all", search->axis, "x, y, z, 0 to 2, or all three")->type_name("")->required();
    CLI::Option* wait = c->add_flag("--wait", search->wait, "follow the search until the mark is found");
    c->add_option("--timeout", search->timeout, "give up waiting after S seconds (default 60)")
        ->type_name("S")
        ->needs(wait);

    auto cancel = std::make_shared<std::string>();
    c = commands.add("cancel", "cancel the reference search of AXIS or all (UDP only)",
                     [cancel](const Globals& g, CardOpener& o) { cancel_command(g, o, *cancel); });
    c->add_option("AXIS|all", *cancel, "x, y, z, 0 to 2, or all three")->type_name("")->required();
}

} // namespace sarnel_cli
