// sarnel: reads, watches, logs and configures the acquisition card from the command line.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "failure.h"
#include "sarnel.h"

using namespace sarnel_cli;

namespace {

constexpr const char* kHint = "Try 'sarnel --help'.\n";

int usage_error(const char* message) {
    std::fprintf(stderr, "sarnel: %s\n%s", message, kHint);
    return kExitUsage;
}

void add_global_options(CLI::App& app, Globals& globals) {
    app.add_option("--udp", globals.link.udp, "the card at this IPv4 address (UDP port 4000)")
        ->type_name("ADDRESS");
    app.add_option("--rs485", globals.link.rs485, "the card on this serial device (8 data bits, 1 stop bit)")
        ->type_name("DEVICE");
    app.add_option("--baud", globals.link.baud, "RS485 rate in bit/s (default 115200)")->type_name("N");
    app.add_flag("--json", globals.json, "one JSON object per result (one per line for streams)");
    app.add_option("--resolution", globals.resolution_text,
                   "one count in 0.0001 mm (50, 20, 10, 5 or 1): positions also in mm")
        ->type_name("R");
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app("Reads, watches, logs and configures the three-axis acquisition card.", "sarnel");
    app.set_version_flag("--version", "sarnel " SARNEL_VERSION, "print the version and exit");
    app.set_help_flag("-h,--help", "print this help and exit");
    app.fallthrough(); // the global options also after the command
    app.require_subcommand(1);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.footer("Without --udp or --rs485 the card is SARNEL_CARD (udp:ADDRESS or rs485:DEVICE[@BAUD]).\n"
               "Exit status: 0 done, 1 no reply or send failed, 2 usage error, 3 refused by the card,\n"
               "4 check error. 'sarnel COMMAND --help' describes a command; see also sarnel(1).");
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

    try {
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
            return usage_error(e.what());
        // No command: name the word that stood where it belongs, if any.
        for (const std::string& word : app.remaining()) {
            if (word.empty() || word[0] != '-')
                return usage_error(("'" + word + "' is not a command").c_str());
            if (word != "--")
                return usage_error(("unrecognized option '" + word + "'").c_str());
        }
        return usage_error("no command given");
    } catch (const CLI::ExtrasError& e) {
        // Name the first word nobody took, in the words of GNU tools.
        std::vector<std::string> extras = app.remaining();
        for (const CLI::App* command : app.get_subcommands()) {
            const std::vector<std::string> left = command->remaining();
            extras.insert(extras.end(), left.begin(), left.end());
        }
        for (const std::string& word : extras) {
            if (word.size() > 1 && word[0] == '-' && word != "--")
                return usage_error(("unrecognized option '" + word + "'").c_str());
            if (word != "--")
                return usage_error(("unexpected argument '" + word + "'").c_str());
        }
        return usage_error(e.what());
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }

    std::signal(SIGPIPE, SIG_IGN); // a reader that went away is a failed write, seen where it happens
    try {
        globals.link_choice(); // every global value is checked before anything is sent
        globals.resolution();
        commands.run(globals);
    } catch (const UsageError& e) {
        return usage_error(e.what());
    } catch (const Failure& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "sarnel: %s\n", e.what());
        return e.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sarnel: %s\n", e.what());
        return kExitFailed;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (errno == EPIPE)
            return kExitOk; // the reader took what it wanted and went
        std::fprintf(stderr, "sarnel: cannot write to standard output: %s\n", std::strerror(errno));
        return kExitFailed;
    }
    return kExitOk;
}
