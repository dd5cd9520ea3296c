// The shared card options: their texts, their checks and their CLI11 definitions.
#include "card_options.h"

#include "number_text.h"
#include "sarnel_card.h"

namespace sarnel_common {

ReplyWait reply_wait(const CardOptions& options) {
    ReplyWait wait;
    // The test is whether the option was given, not whether its text is empty: a given "" still
    // goes to parse_integer. When it was not given, the default in ReplyWait stands.
    if (options.reply_timeout)
        wait.timeout_ms = static_cast<int>(
            parse_integer("--reply-timeout", *options.reply_timeout, 1, SARNEL_MAX_TIMEOUT_MS));
    if (options.retries)
        wait.retries = static_cast<int>(parse_integer("--retries", *options.retries, 0, SARNEL_MAX_RETRIES));
    return wait;
}

int lost_after(const CardOptions& options) {
    if (!options.lost_after)
        return kDefaultLostAfter;
    // The upper bound of 1000 fits an int, so the cast loses nothing.
    return static_cast<int>(parse_integer("--lost-after", *options.lost_after, 1, kMostLostAfter));
}

CLI::Option* add_card_option(CLI::App& app, std::vector<std::string>& cards, const std::string& help,
                             const std::string& type_name) {
    // expected(1) gives each --card one value, so the argument after it is not swallowed into the
    // list; TakeAll keeps the repeats. "--card A=x --card y" gives two entries. CLI11 writes into
    // `cards` during the parse, so it must still exist then.
    return app.add_option("--card", cards, help)
        ->type_name(type_name)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void add_reply_options(CLI::App& app, CardOptions& options) {
    // Stored as text without a range check here; a bad number shows up when reply_wait is called
    // after the parse.
    app.add_option("--reply-timeout", options.reply_timeout, kReplyTimeoutHelp)->type_name("MS");
    app.add_option("--retries", options.retries, kRetriesHelp)->type_name("N");
}

CLI::Option* add_lost_after_option(CLI::App& app, CardOptions& options) {
    return app.add_option("--lost-after", options.lost_after, kLostAfterHelp)->type_name("N");
}

CLI::Option* add_shared_option(CLI::App& app, CardOptions& options) {
    return app.add_flag("--shared", options.shared, kSharedHelp);
}

CLI::Option* add_timeout_alias(CLI::App& app, CardOptions& options, Log& log) {
    // Goes through take_card_option, so the alias behaves the same under CLI11 and a hand-made
    // parser. The lambda holds references, so `options` must outlive the parse too.
    return app
        .add_option_function<std::string>(
            "--timeout",
            [&options, &log](const std::string& value) { take_card_option(options, "timeout", value, log); },
            "the old name of --reply-timeout")
        ->type_name("MS");
}

// Cards add up, while for the other values a later call replaces the earlier one. Nothing is
// checked here: reply_wait and lost_after do that.
bool take_card_option(CardOptions& options, const std::string& name, const std::string& value, Log& log) {
    if (name == "card") {
        options.cards.push_back(value);
    } else if (name == "reply-timeout") {
        options.reply_timeout = value;
    } else if (name == "timeout") {
        static bool warned = false; // once per process, however often it is given
        if (!warned)
            log.warn(kTimeoutAliasWarning);
        warned = true;
        options.reply_timeout = value;
    } else if (name == "retries") {
        options.retries = value;
    } else if (name == "lost-after") {
        options.lost_after = value;
    } else if (name == "shared") {
        options.shared = true;
    } else {
        // Nothing in `options` has changed, so the caller can try the name against its own
        // options.
        return false;
    }
    return true;
}

} // namespace sarnel_common
