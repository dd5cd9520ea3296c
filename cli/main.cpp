// sarnel: reads, watches, logs and configures the acquisition card from the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "card_options.h"
#include "commands.h"
#include "layer.h"
#include "sarnel_card.h"

using namespace sarnel_cli;

namespace {

// The command given, or empty: its help is where a usage error after it points.
std::string command_name(const CLI::App& app) {
    const std::vector<CLI::App*> given = app.get_subcommands();
    return given.empty() ? "" : given.front()->get_name();
}

Log program_log("sarnel", false);

int usage_error(const CLI::App& app, const std::string& message) {
    return sarnel_common::usage_hint(program_log, message, command_name(app));
}

void add_global_options(CLI::App& app, Globals& globals) {
    sarnel_common::add_card_option(
        app, globals.card.cards,
        "the card at URI: udp:ADDRESS[:PORT] or rs485:DEVICE[@BAUD]; repeat it for "
        "several cards (read, watch, log), each NAME=URI or named card1, card2, ...");
    app.add_option("--udp", globals.card.udp, "the card at this IPv4 address or host name (UDP port 4000)")
        ->type_name("ADDRESS");
    app.add_option("--rs485", globals.card.rs485, "the card on this serial device (8 data bits, 1 stop bit)")
        ->type_name("DEVICE");
    app.add_option("--baud", globals.card.baud, "RS485 rate in bit/s (default 115200)")->type_name("N");
    sarnel_common::add_reply_options(app, globals.reply);
    sarnel_common::add_lost_after_option(app, globals.reply);
    sarnel_common::add_shared_option(app, globals.reply);
    app.add_option("--trace", globals.trace_path,
                   "write every frame sent and received into FILE (pcapng, for Wireshark or tshark)")
        ->type_name("FILE");
    app.add_option("--trace-max", globals.trace_max_text,
                   "keep each of the trace's two files under MB megabytes (10^6 bytes): FILE.1 holds the "
                   "older part, so at most twice MB on disk")
        ->type_name("MB");
    app.add_flag("--json", globals.json, "one JSON object per result (one per line for streams)");
    app.add_option("--resolution", globals.resolution_text,
                   "one count in 0.0001 mm (50, 20, 10, 5 or 1): positions also in mm")
        ->type_name("R");
}

// Names the first word nobody took, in the words of GNU tools.
int extras_error(const CLI::App& app, const CLI::ExtrasError& e) {
    std::vector<std::string> extras = app.remaining();
    for (const CLI::App* command : app.get_subcommands()) {
        const std::vector<std::string> left = command->remaining();
        extras.insert(extras.end(), left.begin(), left.end());
    }
    for (const std::string& word : extras) {
        if (word.size() > 1 && word[0] == '-' && word != "--")
            return usage_error(app, "unrecognized option '" + word + "'");
        if (word != "--")
            return usage_error(app, "unexpected argument '" + word + "'");
    }
    return usage_error(app, e.what());
}

// No command: names the word that stood where it belongs, if any.
int missing_command_error(const CLI::App& app) {
    for (const std::string& word : app.remaining()) {
        if (word.empty() || word[0] != '-')
            return usage_error(app, "'" + word + "' is not a command");
        if (word != "--")
            return usage_error(app, "unrecognized option '" + word + "'");
    }
    return usage_error(app, "no command given");
}

// Flags take no value: --yes=, --yes=no or --json=0 is a usage error, never read as yes or no.
// CLI11 refuses a value; the empty one it would take as the flag, so the flags' names are kept.
void refuse_flag_values(CLI::App& app, std::set<std::string>& flags) {
    for (CLI::Option* option : app.get_options()) {
        if (option->get_expected_max() != 0)
            continue;
        option->disable_flag_override();
        for (const std::string& name : option->get_lnames())
            flags.insert("--" + name + "=");
    }
    for (CLI::App* command : app.get_subcommands({}))
        refuse_flag_values(*command, flags);
}

// The first word that gives a flag an empty value ("--yes="), before any "--".
std::optional<std::string> empty_flag_value(int argc, char** argv, const std::set<std::string>& flags) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (flags.count(argv[i]))
            return std::string(argv[i], std::strlen(argv[i]) - 1);
    }
    return std::nullopt;
}

// CLI11's words for a value given to a flag, in those of GNU tools.
std::string parse_error_text(const CLI::ParseError& e) {
    const std::string text = e.what();
    const std::string override_text = " was given a disallowed flag override";
    if (text.size() > override_text.size() &&
        text.compare(text.size() - override_text.size(), override_text.size(), override_text) == 0)
        return "option '--" + text.substr(0, text.size() - override_text.size()) +
               "' doesn't allow an argument";
    return text;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app("Reads, watches, logs and configures the three-axis acquisition card.", "sarnel");
    app.set_version_flag("--version", sarnel_common::version_line("sarnel"), "print the version and exit");
    app.set_help_flag("-h,--help", "print this help and exit");
    app.fallthrough(); // the global options also after the command
    app.require_subcommand(1);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.get_formatter()->column_width(34);
    app.footer("Without --card, --udp or --rs485 the card is SARNEL_CARD (udp:ADDRESS[:PORT] or\n"
               "rs485:DEVICE[@BAUD]).\n"
               "Exit status: 0 done, 1 no reply, send failed, write not confirmed or card held by\n"
               "another program, 2 usage error, 3 refused by the card, 4 check error.\n"
               "'sarnel COMMAND --help' describes a command; see also sarnel(1).");
    Globals globals;
    add_global_options(app, globals);
    Commands commands(app);
    add_reading_commands(commands);
    add_io_commands(commands);
    add_setting_commands(commands);
    add_search_commands(commands);
    add_network_commands(commands);
    add_log_command(commands);
    add_watch_command(commands);
    std::set<std::string> flags;
    refuse_flag_values(app, flags);

    try {
        if (const std::optional<std::string> flag = empty_flag_value(argc, argv, flags)) {
            app.parse(argc, argv); // for the command's name in the hint; help and version still win
            return usage_error(app, "option '" + *flag + "' doesn't allow an argument");
        }
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return kExitOk;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return kExitOk;
    } catch (const CLI::RequiredError& e) {
        if (!app.get_subcommands().empty())
            return usage_error(app, e.what());
        return missing_command_error(app);
    } catch (const CLI::ExtrasError& e) {
        return extras_error(app, e);
    } catch (const CLI::ParseError& e) {
        return usage_error(app, parse_error_text(e));
    }

    sarnel_common::ignore_broken_pipes();
    try {
        globals.choose_cards(); // every global value is checked before anything is sent
        globals.resolution();
        sarnel_common::lost_after(globals.reply);
        CardOpener opener(globals.reply_wait(), globals.trace_path, globals.trace_max_bytes(),
                          globals.shared(), program_log);
        commands.run(globals, opener);
        opener.finish();
    } catch (const UsageError& e) {
        return usage_error(app, e.what());
    } catch (const Failure& e) {
        std::fflush(stdout);
        if (*e.what()) // an empty message: the command has said it all (log's summary)
            program_log.warn(e.what());
        return e.status;
    } catch (const std::exception& e) {
        program_log.warn(e.what());
        return kExitFailed;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (errno == EPIPE)
            return kExitOk; // the reader took what it wanted and went
        program_log.warn(std::string("cannot write to standard output: ") + std::strerror(errno));
        return kExitFailed;
    }
    return kExitOk;
}
