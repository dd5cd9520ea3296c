// Command-line parsing with CLI11 (GNU long options, one-line reasons) and the configuration file.
#include "options.h"

#include <cstdlib>
#include <sstream>

#include <CLI/CLI.hpp>

#include "card_options.h"
#include "exit_status.h"
#include "listen_address.h"
#include "option_checks.h"
#include "state_file.h"

namespace sarnel_dro {

namespace {

// An unset variable and an empty one give the same "", so callers test only for empty.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Carriage returns are cut too, so a file with CRLF line ends reads like any other. A text of
// blanks alone gives "", which also keeps substr from being called with npos.
std::string trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

} // namespace

// Stops at the first bad line and names it as path:number. What was read before that line is
// already in `cards` and `axes`, so a caller must not use them after an error.
std::string read_config(const std::string& text, const std::string& path, std::vector<std::string>& cards,
                        std::string& axes) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        // Only the first '=' separates key and value, since values contain more of them: "card =
        // mill=rs485:DEVICE" gives the key "card" and the value "mill=rs485:DEVICE".
        const std::size_t eq = t.find('=');
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (eq == std::string::npos)
            return where + "'" + t + "' is not KEY = VALUE";
        const std::string key = trim(t.substr(0, eq));
        const std::string value = trim(t.substr(eq + 1));
        // Card lines add up in the order of the file, while a later axes line replaces an earlier
        // one.
        if (key == "card")
            cards.push_back(value);
        else if (key == "axes")
            axes = value;
        else
            return where + "no key '" + key + "' (card, axes)";
    }
    return "";
}

ParseOutcome parse_options(const std::vector<std::string>& args, const std::string& default_web_root) {
    ParseOutcome outcome;
    Options o;
    o.web_root = default_web_root;
    sarnel_common::CardOptions card_options;
    std::string axes;

    CLI::App app{
        "Shows the axes of acquisition cards as a digital readout in any browser: zero, set, half, "
        "ABS/INC, mm/inch, points and hole patterns, and edges, centres and circles found from the "
        "card's probe latch. Serves the page over HTTP and keeps every open page in step over WebSocket.",
        "sarnel-dro"};
    app.set_version_flag("--version", sarnel_common::version_line("sarnel-dro"), "Show the version and exit");
    app.set_help_flag("-h,--help", "Show this text and exit");
    // Options copy these defaults when they are added, so this has to stand before the add_option
    // calls. With TakeLast a repeated option is no error and its last value wins.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.get_formatter()->column_width(30);
    sarnel_common::add_card_option(
        app, card_options.cards,
        "A card (udp:ADDRESS[:PORT] or rs485:DEVICE[@BAUD]) and the name --axes "
        "gives it (default card1, card2, ...); once per card, replacing the file's");
    app.add_option("--axes", axes,
                   "The readouts, e.g. X=mill.x:0.005,Y=mill.y:0.005,Z=mill.z:0.005+quill.x:0.001 "
                   "(a scale in mm per count or COUNTS/rev, :reverse, :diameter); replaces the file's")
        ->type_name("AXES");
    // The check only accepts or refuses the text; it is split into host and port further down.
    app.add_option("--listen", o.listen, "Where pages connect (default 127.0.0.1:8080; [IPV6]:PORT)")
        ->type_name("ADDRESS:PORT")
        ->check(sarnel_common::listen_address(0));
    app.add_option("--config", o.config_path,
                   "The configuration file (default $XDG_CONFIG_HOME/sarnel/dro.conf)")
        ->type_name("FILE");
    app.add_option(
           "--state", o.state_dir,
           "Where origins, points, settings and the token are kept (default $XDG_STATE_HOME/sarnel-dro)")
        ->type_name("DIR");
    app.add_option("--max-pages", o.max_pages, "Pages open at once, 1 to 1024 (default 32)")
        ->type_name("N")
        ->transform(sarnel_common::whole_number(1, 1024));
    app.add_option("--rate", o.rate_hz,
                   "Polls of the cards per second, 1 to 1000 (default 100, capped by the link)")
        ->type_name("HZ")
        ->transform(sarnel_common::whole_number(1, 1000));
    sarnel_common::add_reply_options(app, card_options);
    sarnel_common::add_lost_after_option(app, card_options);
    sarnel_common::add_shared_option(app, card_options);
    app.add_option("--web-root", o.web_root, "The page's files (default " + default_web_root + ")")
        ->type_name("DIR");
    app.add_flag("-v,--verbose", o.verbose, "Log pages, probe events and refused connections");
    app.footer("Exit status: 0 stopped by SIGTERM, SIGINT or SIGHUP, 1 failure at run time (a card in use by "
               "another program included), 2 usage error.");

    // CLI11 takes a vector of arguments from its back, so they are handed over in reverse order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
        // rate_hz alone cannot tell a given 100 from the default 100, so the option's name is
        // noted only when it was on the command line.
        if (app.count("--rate") > 0)
            o.rate_option = "--rate";
    } catch (const CLI::CallForHelp&) {
        outcome.exit_code = 0;
        outcome.out = app.help();
        return outcome;
    } catch (const CLI::CallForVersion&) {
        outcome.exit_code = 0;
        outcome.out = sarnel_common::version_line("sarnel-dro") + "\n";
        return outcome;
    } catch (const CLI::Error& e) {
        outcome.exit_code = sarnel_common::kExitUsage;
        outcome.usage = e.what();
        return outcome;
    }
    // Fills in the outcome and returns a copy, so each check below can refuse in a single return.
    // The options in it are still the defaults, as they are assigned only at the very end.
    auto usage = [&outcome](const std::string& why) {
        outcome.exit_code = sarnel_common::kExitUsage;
        outcome.usage = why;
        return outcome;
    };

    // Has to be read before the default path is filled in, since afterwards the path no longer
    // tells who chose it. A missing file is an error only when --config named it.
    const bool config_given = !o.config_path.empty();
    if (!config_given) {
        const std::string xdg = env("XDG_CONFIG_HOME");
        const std::string home = env("HOME");
        // XDG_CONFIG_HOME goes before HOME. With neither set the path stays empty and no file is
        // read, which is fine as long as --card is given.
        if (!xdg.empty())
            o.config_path = xdg + "/sarnel/dro.conf";
        else if (!home.empty())
            o.config_path = home + "/.config/sarnel/dro.conf";
    }
    std::vector<std::string> file_cards;
    std::string file_axes;
    if (!o.config_path.empty()) {
        const Loaded l = read_file(o.config_path, kConfigFileLimit);
        if (!l.error.empty())
            return usage(l.error);
        if (!l.found && config_given)
            return usage("no configuration file " + o.config_path);
        const std::string why = read_config(l.text, o.config_path, file_cards, file_axes);
        if (!why.empty())
            return usage(why);
    }
    try {
        // Cards are not merged: a single --card sets aside every card line of the file. Its axes
        // line still counts unless --axes is given too.
        if (!card_options.cards.empty())
            o.cards = sarnel_common::parse_cards(card_options.cards, sarnel_common::numbered_names());
        else
            o.cards = sarnel_common::parse_cards(file_cards, sarnel_common::numbered_names(), o.config_path);
        // The DRO writes nothing to a card, but takes its probe events: the card's lock unless --shared.
        o.keeper = sarnel_common::keeper_settings(card_options, false, true);
    } catch (const sarnel_common::UsageError& e) {
        return usage(e.what());
    }
    if (axes.empty())
        axes = file_axes;
    // Checked before the axes, because the default axes below depend on there being exactly one
    // card.
    if (o.cards.empty())
        return usage("no card: give --card [NAME=]URI or a 'card =' line in " +
                     (o.config_path.empty() ? std::string("the configuration file") : o.config_path));
    if (axes.empty()) {
        if (o.cards.size() != 1)
            return usage("no axes: give --axes with several cards");
        // These axes name no card, which is clear only with a single one; with two or more the
        // user has to say which card each axis reads.
        axes = "X=x,Y=y,Z=z";
    }
    std::vector<std::string> names;
    for (const auto& c : o.cards)
        names.push_back(c.name);
    // Parsed last because an axis refers to its card by name, and the names are known only once
    // command line and file have been weighed against each other.
    const ParsedAxes p = parse_axes(axes, names);
    if (!p.error.empty())
        return usage("--axes: " + p.error);
    o.axes = p.axes;
    sarnel_common::ListenAddress at;
    // Runs for the default address as well, which no option check has seen, and yields the host
    // and port the server listens on.
    if (!sarnel_common::parse_listen_address(o.listen, at, 0))
        return usage("--listen: " + sarnel_common::listen_address_problem(o.listen));
    o.listen_host = at.host;
    o.listen_port = at.port;
    // Unlike the configuration file, the state folder is a must: without --state, XDG_STATE_HOME
    // and HOME the start is refused, as there would be nowhere to keep origins and token.
    if (o.state_dir.empty()) {
        const std::string xdg = env("XDG_STATE_HOME");
        const std::string home = env("HOME");
        if (!xdg.empty())
            o.state_dir = xdg + "/sarnel-dro";
        else if (!home.empty())
            o.state_dir = home + "/.local/state/sarnel-dro";
        else
            return usage("no state folder: give --state DIR (neither XDG_STATE_HOME nor HOME is set)");
    }
    // exit_code is still -1 here, which tells main to run.
    outcome.options = o;
    return outcome;
}

} // namespace sarnel_dro
