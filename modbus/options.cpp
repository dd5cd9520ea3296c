// Command-line parsing with CLI11: GNU long options, range checks, one-line reasons.
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include <CLI/CLI.hpp>

#include "sarnel_card.h"

namespace sarnel_modbus {

namespace {

const char* const kHint = "Try 'sarnel-modbus --help' for more information.\n";

CLI::Validator whole_number(long low, long high) {
    return CLI::Validator(
        [low, high](std::string& v) -> std::string {
            errno = 0;
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || errno || n < low || n > high)
                return "'" + v + "' is not a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high);
            return "";
        },
        "");
}

} // namespace

bool parse_card(const std::string& text, CardOption& out) {
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq > 3)
        return false;
    const std::string unit = text.substr(0, eq);
    if (unit.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int n = std::atoi(unit.c_str());
    const std::string uri = text.substr(eq + 1);
    const bool udp = uri.rfind("udp:", 0) == 0 && uri.size() > 4;
    const bool rs485 = uri.rfind("rs485:", 0) == 0 && uri.size() > 6;
    if (n < 1 || n > 247 || (!udp && !rs485))
        return false;
    out.unit = n;
    out.uri = uri;
    return true;
}

ParseOutcome parse_options(const std::vector<std::string>& args) {
    ParseOutcome outcome;
    Options o;
    std::vector<std::string> cards;
    std::string word_order = "big";

    CLI::App app{
        "Serves acquisition cards to Modbus TCP clients (PLCs, HMIs, SCADA), one unit id per card: "
        "positions, probe events, status, inputs and outputs from a cache the cards are polled into, "
        "and, with --allow-writes, outputs, light levels, presets, latch and reference searches.",
        "sarnel-modbus"};
    app.set_version_flag("--version", std::string("sarnel-modbus ") + SARNEL_VERSION,
                         "Show the version and exit");
    app.set_help_flag("-h,--help", "Show this text and exit");
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.get_formatter()->column_width(30);

    app.add_option("--card", cards,
                   "A card and its unit id, 1 to 247 (udp:ADDRESS[:PORT] or rs485:DEVICE[@BAUD]); "
                   "once per card, at least once")
        ->type_name("UNIT=URI")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                CardOption c;
                return parse_card(v, c)
                           ? ""
                           : "'" + v + "' is not UNIT=udp:ADDRESS or UNIT=rs485:DEVICE, UNIT 1 to 247";
            },
            ""));
    app.add_option("--listen", o.listen,
                   "Where to take connections (default 127.0.0.1:502; [IPV6]:PORT); repeat for more")
        ->type_name("ADDRESS:PORT")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                ListenAddress a;
                return parse_listen_address(v, a) ? ""
                                                  : "'" + v + "' is not an IPv4 ADDRESS:PORT or [IPV6]:PORT";
            },
            ""));
    app.add_option("--rate", o.rate, "Polls of each card per second, 1 to 1000 (default 100)")
        ->type_name("HZ")
        ->check(whole_number(1, 1000));
    app.add_option("--word-order", word_order,
                   "32-bit values high word first (big, the default) or low word first")
        ->type_name("big|little")
        ->check(CLI::IsMember({"big", "little"}));
    app.add_flag("--allow-writes", o.allow_writes,
                 "Carry out writes to the cards (else they answer exception 1)");
    app.add_option("--max-clients", o.max_clients,
                   "Clients served at once, 1 to 1024 (default 64), within what RLIMIT_NOFILE allows")
        ->type_name("N")
        ->check(whole_number(1, 1024));
    app.add_option("--idle-timeout", o.idle_timeout_s,
                   "Close a client that sent no whole request for this long, 0 for never (default 60)")
        ->type_name("SECONDS")
        ->check(whole_number(0, 86400));
    app.add_flag("-v,--verbose", o.verbose,
                 "Log clients by address and port, refused connections and failed writes");
    app.footer("Exit status: 0 stopped by SIGTERM or SIGINT, 1 failure at run time, 2 usage error.");

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        outcome.out = app.help();
        return outcome;
    } catch (const CLI::CallForVersion&) {
        outcome.out = std::string("sarnel-modbus ") + SARNEL_VERSION + "\n";
        return outcome;
    } catch (const CLI::Error& e) {
        outcome.exit_code = 2;
        outcome.err = std::string("sarnel-modbus: ") + e.what() + "\n" + kHint;
        return outcome;
    }
    if (cards.empty()) {
        outcome.exit_code = 2;
        outcome.err = std::string("sarnel-modbus: at least one --card UNIT=URI is needed\n") + kHint;
        return outcome;
    }
    std::set<int> units;
    for (const std::string& text : cards) {
        CardOption c;
        parse_card(text, c);
        if (!units.insert(c.unit).second) {
            outcome.exit_code = 2;
            outcome.err = "sarnel-modbus: unit " + std::to_string(c.unit) + " is given twice\n" + kHint;
            return outcome;
        }
        o.cards.push_back(c);
    }
    if (o.listen.empty())
        o.listen.emplace_back("127.0.0.1:502");
    for (const std::string& text : o.listen) {
        ListenAddress a;
        parse_listen_address(text, a);
        for (std::size_t i = 0; i < o.listen_addresses.size(); ++i) {
            if (a.length == o.listen_addresses[i].length &&
                std::memcmp(&a.address, &o.listen_addresses[i].address, a.length) == 0) {
                outcome.exit_code = 2;
                outcome.err = "sarnel-modbus: --listen " + o.listen[i] + " is given twice\n" + kHint;
                return outcome;
            }
        }
        o.listen_addresses.push_back(a);
    }
    o.word_order = word_order == "little" ? WordOrder::kLittle : WordOrder::kBig;
    outcome.options = o;
    return outcome;
}

} // namespace sarnel_modbus
