// The shared options and the command table.
#include "commands.h"

#include <cstdlib>

#include "failure.h"
#include "values.h"

namespace sarnel_cli {

LinkChoice Globals::link_choice() const {
    return choose_link(link, std::getenv("SARNEL_CARD"));
}

std::optional<int> Globals::resolution() const {
    if (!resolution_text)
        return std::nullopt;
    const long long r = parse_integer("--resolution", *resolution_text, 1, 50);
    if (r != 50 && r != 20 && r != 10 && r != 5 && r != 1)
        throw UsageError("--resolution: '" + *resolution_text +
                         "' is not 50, 20, 10, 5 or 1 (units of 0.0001 mm)");
    return static_cast<int>(r);
}

CLI::App* Commands::add(const std::string& name, const std::string& description, Action action) {
    CLI::App* command = app_.add_subcommand(name, description);
    command->group("Commands");
    actions_[command] = std::move(action);
    return command;
}

void Commands::run(const Globals& globals) const {
    for (const CLI::App* command : app_.get_subcommands()) {
        const auto found = actions_.find(command);
        if (found != actions_.end()) {
            found->second(globals);
            return;
        }
    }
}

} // namespace sarnel_cli
