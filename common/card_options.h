// The card options every program takes (--card, --reply-timeout, --retries, --lost-after, --shared):
// one meaning, one default and one help text, for CLI11 and for a hand-made parser.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "program_log.h"
#include "result_text.h"

namespace sarnel_common {

// The help texts, for a program that writes its own --help.
inline constexpr const char* kReplyTimeoutHelp =
    "wait up to MS ms for each reply, 1 to 60000 (default: the link's, 50 ms over UDP)";
inline constexpr const char* kRetriesHelp =
    "send a request that got no reply up to N times again, 0 to 100 (default 0)";
inline constexpr const char* kLostAfterHelp =
    "call a card lost after N failed polls in a row, 1 to 1000 (default 3)";
inline constexpr const char* kSharedHelp =
    "use a card another program holds, only reading it: no outputs written, no probe events taken";

inline constexpr int kDefaultLostAfter = 3;
inline constexpr int kMostLostAfter = 1000;

// The card options as given (texts: checked by the functions below); empty ones were not given.
struct CardOptions {
    std::vector<std::string> cards; // each --card [NAME=]URI, in order
    std::optional<std::string> reply_timeout;
    std::optional<std::string> retries;
    std::optional<std::string> lost_after;
    bool shared = false;
};

// --reply-timeout (1 to SARNEL_MAX_TIMEOUT_MS) and --retries (0 to SARNEL_MAX_RETRIES) checked;
// throws UsageError naming the option and the range. Not given: 0 (the link's own wait), 0.
ReplyWait reply_wait(const CardOptions& options);
// --lost-after checked (1 to kMostLostAfter); kDefaultLostAfter when not given. Throws UsageError.
int lost_after(const CardOptions& options);

// --card [NAME=]URI, repeatable, into `cards` (CardOptions::cards, CardSources::cards); `help` says
// what NAME is in this program.
CLI::Option* add_card_option(CLI::App& app, std::vector<std::string>& cards, const std::string& help,
                             const std::string& type_name = "[NAME=]URI");
// --reply-timeout MS and --retries N.
void add_reply_options(CLI::App& app, CardOptions& options);
// --lost-after N.
CLI::Option* add_lost_after_option(CLI::App& app, CardOptions& options);
// --shared.
CLI::Option* add_shared_option(CLI::App& app, CardOptions& options);
// --timeout MS, the old name of --reply-timeout kept for sarnel-hal: sets options.reply_timeout
// and warns once through `log` (see kTimeoutAliasWarning). `log` must outlive the parse.
CLI::Option* add_timeout_alias(CLI::App& app, CardOptions& options, Log& log);

inline constexpr const char* kTimeoutAliasWarning = "warning: --timeout is the old name of --reply-timeout; "
                                                    "use --reply-timeout";

// For a hand-made parser (getopt_long): takes the option `name` (without its dashes) with `value`
// when it is one of card, reply-timeout, retries, lost-after or timeout (the alias: warns once
// through `log`), and returns true; false for any other option. `shared` takes no value: pass "".
bool take_card_option(CardOptions& options, const std::string& name, const std::string& value, Log& log);

} // namespace sarnel_common
