// The shared options and the command table.
#include "commands.h"

#include <cstdlib>

#include "layer.h"
#include "sarnel_card.h"
#include "values.h"

namespace sarnel_cli {

// Passes on what getenv returns, which is null when the variable is unset. cards() and one_card()
// read the list stored here, so this has to run before any command's action.
void Globals::choose_cards() {
    chosen_cards_ = sarnel_common::choose_cards(card, std::getenv("SARNEL_CARD"));
}

// Only a list of exactly one card passes; the error is thrown before the caller has opened
// anything.
CardChoice Globals::one_card() const {
    const std::vector<CardChoice>& all = cards();
    if (all.size() != 1)
        throw UsageError("several cards (--card given " + std::to_string(all.size()) +
                         " times) are for read, watch and log only");
    return all.front();
}

std::optional<int> Globals::resolution() const {
    if (!resolution_text)
        return std::nullopt;
    // The range check comes first, so the casts to int below cannot lose digits. A value such as 3
    // passes it and is then turned down by sarnel_resolution_valid.
    const long long r = parse_integer("--resolution", *resolution_text, 1, 50);
    if (!sarnel_resolution_valid(static_cast<int>(r)))
        throw UsageError("--resolution: '" + *resolution_text +
                         "' is not 50, 20, 10, 5 or 1 (units of 0.0001 mm)");
    return static_cast<int>(r);
}

// Megabytes are decimal: 5 gives 5,000,000 bytes. The smallest accepted value is 1, so a result of
// 0 can only mean that the option was not given.
std::uint64_t Globals::trace_max_bytes() const {
    constexpr long long kBytesPerMb = 1'000'000;
    if (!trace_max_text)
        return 0;
    if (!trace_path)
        throw UsageError("--trace-max needs --trace FILE");
    return static_cast<std::uint64_t>(parse_integer("--trace-max", *trace_max_text, 1, 1'000'000)) *
           kBytesPerMb;
}

ReplyWait Globals::reply_wait() const {
    return sarnel_common::reply_wait(reply);
}

CLI::App* Commands::add(const std::string& name, const std::string& description, Action action) {
    CLI::App* command = app_.add_subcommand(name, description);
    command->group("Commands");
    actions_[command] = std::move(action);
    return command;
}

void Commands::run(const Globals& globals, CardOpener& opener) const {
    // get_subcommands() lists the subcommands found on the command line; the first with an entry
    // in actions_ runs and the rest are skipped.
    for (const CLI::App* command : app_.get_subcommands()) {
        const auto found = actions_.find(command);
        if (found != actions_.end()) {
            found->second(globals, opener);
            return;
        }
    }
}

} // namespace sarnel_cli
