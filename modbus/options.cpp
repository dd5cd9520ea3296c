// Command-line parsing with CLI11: GNU long options, range checks, one-line reasons.
#include "options.h"

#include <cstring>

#include <CLI/CLI.hpp>

#include "exit_status.h"
#include "log.h"
#include "option_checks.h"
#include "sarnel_card.h"

namespace sarnel_modbus {

// Turns the argument list into checked options, or into a text that ends the program. CLI11 checks
// single values as it parses; rules that span several options follow in the same try block, so
// both kinds of error end up in outcome.usage. The listen addresses are parsed and compared after
// that block. outcome.options is set only in the last step, so when it is empty the caller has
// help or version text to print or a usage error to report.
ParseOutcome parse_options(const std::vector<std::string>& args) {
    ParseOutcome outcome;
    Options o;
    std::string word_order = "big";

    CLI::App app{
        "Serves acquisition cards to Modbus TCP clients (PLCs, HMIs, SCADA), one unit id per card: "
        "positions, probe events, status, inputs and outputs from a cache the cards are polled into, "
        "and, with --allow-writes, outputs, light levels, presets, latch and reference searches.",
        "sarnel-modbus"};
    app.set_version_flag("--version", sarnel_common::version_line(kProgram), "show the version and exit");
    app.set_help_flag("-h,--help", "show this text and exit");
    // Options copy these defaults when they are added, so this has to come before the first of
    // them; a repeated option then takes its last value.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.get_formatter()->column_width(30);

    sarnel_common::CardOptions card_options;
    sarnel_common::add_card_option(app, card_options.cards,
                                   "a card and its unit id, 1 to 247 (udp:ADDRESS[:PORT] or "
                                   "rs485:DEVICE[@BAUD]); once per card, at least once",
                                   "UNIT=URI");
    sarnel_common::add_reply_options(app, card_options);
    sarnel_common::add_lost_after_option(app, card_options);
    sarnel_common::add_shared_option(app, card_options);
    // Overrides the take-last default, so each repeat adds an address instead of replacing the one
    // before.
    app.add_option("--listen", o.listen,
                   "where to take connections (default 127.0.0.1:502; [IPV6]:PORT); repeat for more")
        ->type_name("ADDRESS:PORT")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(sarnel_common::listen_address());
    app.add_option("--rate", o.rate, "polls of each card per second, 1 to 1000 (default 100)")
        ->type_name("HZ")
        ->transform(sarnel_common::whole_number(1, 1000));
    app.add_option("--word-order", word_order,
                   "32-bit values high word first (big, the default) or low word first")
        ->type_name("big|little")
        ->check(CLI::IsMember({"big", "little"}));
    app.add_flag("--allow-writes", o.allow_writes,
                 "carry out writes to the cards (else they answer exception 1)");
    app.add_option("--max-clients", o.max_clients,
                   "clients served at once, 1 to 1024 (default 64), within what RLIMIT_NOFILE allows")
        ->type_name("N")
        ->transform(sarnel_common::whole_number(1, 1024));
    app.add_option("--idle-timeout", o.idle_timeout_s,
                   "close a client that sent no whole request for this long, 0 for never (default 60)")
        ->type_name("SECONDS")
        ->transform(sarnel_common::whole_number(0, 86400));
    app.add_flag("-v,--verbose", o.verbose,
                 "log clients by address and port, refused connections and failed writes");
    app.footer("Exit status: 0 stopped by SIGTERM, SIGINT or SIGHUP, 1 failure at run time, 2 usage error.");

    // CLI11's vector overload of parse takes the arguments from the back, so they are handed over
    // in reverse order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
        // The count tells a rate the user gave from the default, even when both are 100.
        if (app.count("--rate") > 0)
            o.rate_option = "--rate";
        // Reached only when parsing succeeded, so --help and --version need no card.
        if (card_options.cards.empty())
            throw sarnel_common::UsageError("at least one --card UNIT=URI is needed");
        for (const sarnel_common::CardChoice& choice :
             sarnel_common::parse_cards(card_options.cards, sarnel_common::unit_id_names()))
            o.cards.push_back(CardOption{std::stoi(choice.name), choice});
        if (card_options.shared && o.allow_writes)
            throw sarnel_common::UsageError(
                "--shared only reads the cards: it cannot go with --allow-writes");
        // Every card's probe events are taken, and its outputs written with --allow-writes.
        o.keeper = sarnel_common::keeper_settings(card_options, o.allow_writes, true);
        // Set after keeper_settings, whose result replaces the whole struct.
        o.keeper.event_queue = 1; // the clients' queue holds them (CardShared)
    } catch (const CLI::CallForHelp&) {
        // Help and version requests are thrown as subclasses of CLI::Error, so they have to be
        // caught before it; otherwise they would be reported as usage errors.
        outcome.out = app.help();
        return outcome;
    } catch (const CLI::CallForVersion&) {
        outcome.out = sarnel_common::version_line(kProgram) + "\n";
        return outcome;
    } catch (const CLI::Error& e) {
        outcome.usage = e.what();
        return outcome;
    } catch (const sarnel_common::UsageError& e) {
        outcome.usage = e.what();
        return outcome;
    }
    // Empty only when --listen was not given, so the default never joins addresses the user chose.
    if (o.listen.empty())
        o.listen.emplace_back("127.0.0.1:502");
    for (const std::string& text : o.listen) {
        sarnel_common::ListenAddress a;
        sarnel_common::parse_listen_address(text, a);
        // Addresses are compared in parsed form, so two spellings that parse to the same address
        // and port count as a repeat. Both lists grow in step, which lets index i find the earlier
        // text for the message.
        for (std::size_t i = 0; i < o.listen_addresses.size(); ++i) {
            if (a.length == o.listen_addresses[i].length &&
                std::memcmp(&a.address, &o.listen_addresses[i].address, a.length) == 0) {
                outcome.usage = "--listen " + o.listen[i] + " is given twice";
                return outcome;
            }
        }
        o.listen_addresses.push_back(a);
    }
    // The IsMember check lets only two texts through, so anything but little means big.
    o.word_order = word_order == "little" ? WordOrder::kLittle : WordOrder::kBig;
    outcome.options = o;
    return outcome;
}

} // namespace sarnel_modbus
