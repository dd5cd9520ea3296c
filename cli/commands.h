// The options every command shares, and the table of commands with the action of each.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "card_options.h"
#include "card_session.h"

namespace sarnel_cli {

// The global options, which may stand before or after the command.
struct Globals {
    CardSources card;                 // --card, --udp, --rs485, --baud
    sarnel_common::CardOptions reply; // --reply-timeout, --retries, --lost-after, --shared
    bool json = false;
    std::optional<std::string> resolution_text;
    std::optional<std::string> trace_path;
    std::optional<std::string> trace_max_text;

    // Chooses the cards from the options or SARNEL_CARD and checks each uri, once, before any card
    // is opened; throws UsageError.
    void choose_cards();
    // The cards chosen.
    const std::vector<CardChoice>& cards() const { return chosen_cards_; }
    // The one card of a command that takes one; throws UsageError for several.
    CardChoice one_card() const;
    // --resolution checked (50, 20, 10, 5 or 1); throws UsageError.
    std::optional<int> resolution() const;
    // --reply-timeout (1 to 60000 ms) and --retries (0 to 100) checked; throws UsageError.
    ReplyWait reply_wait() const;
    // --trace-max in bytes (1 to 1000000 MB, needs --trace); 0 without it. Throws UsageError.
    std::uint64_t trace_max_bytes() const;
    // --shared: the card is only read, and its lock not taken.
    bool shared() const { return reply.shared; }

private:
    std::vector<CardChoice> chosen_cards_;
};

using Action = std::function<void(const Globals&, CardOpener&)>;

class Commands {
public:
    explicit Commands(CLI::App& app) : app_(app) {}
    // Adds a command; its action runs once the whole command line has parsed.
    CLI::App* add(const std::string& name, const std::string& description, Action action);
    // Runs the action of the command that was given.
    void run(const Globals& globals, CardOpener& opener) const;

private:
    CLI::App& app_;
    std::map<const CLI::App*, Action> actions_;
};

// One function per group of commands, each in a file of its own.
void add_reading_commands(Commands& commands); // read, latch, firmware
void add_io_commands(Commands& commands);      // out, in, light
void add_setting_commands(Commands& commands); // preset, led, probe-logic, ez, debounce, trigger-mode
void add_search_commands(Commands& commands);  // search, cancel
void add_network_commands(Commands& commands); // set-ip, reset
void add_log_command(Commands& commands);      // log
void add_watch_command(Commands& commands);    // watch

} // namespace sarnel_cli
