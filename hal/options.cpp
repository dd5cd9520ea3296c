// Command-line parsing for sarnel-hal: the layer's card options, and the component's own with their ranges.
#include "options.h"

#include <cstring>

#include <getopt.h>

#include "exit_status.h"
#include "number_text.h"

namespace sarnel_hal {

namespace {

using sarnel_common::UsageError;

// HAL names: letters, digits, '_', '-' and '.', neither starting nor ending with a dot.
bool valid_name(const std::string& name) {
    // The test for empty comes first, since front() and back() need at least one character.
    // "sarnel.0" passes, ".x" and "x." do not.
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '.' || name.back() == '.') {
        return false;
    }
    for (const char c : name) {
        // The ranges are compared directly, so the locale has no say and bytes above 127 are
        // refused, whether char is signed or not. A dot may stand anywhere inside, even twice in a
        // row.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Instances without NAME= are sarnel.0, sarnel.1, ...: the Nth --card, from 0.
sarnel_common::CardNaming instance_names() {
    sarnel_common::CardNaming naming;
    naming.prefix = "sarnel.";
    naming.first = 0;
    naming.what = "1 to " + std::to_string(kMaxNameLength) +
                  " letters, digits, '_', '-' or '.', not starting or ending with '.'";
    naming.valid = valid_name;
    return naming;
}

// The bounds have to fit an int, or the cast could change the value; the largest one used here is
// 100000.
int integer(const char* option, const char* text, long long low, long long high) {
    return static_cast<int>(sarnel_common::parse_integer(option, text, low, high));
}

} // namespace

// The ranges and defaults of --rate and --queue are written out in this text, so a change to them
// in parse_options() or to kDefaultQueue has to be repeated here.
std::string usage_text() {
    using namespace sarnel_common;
    return std::string(
               "usage: sarnel-hal --card [NAME=]URI [--card [NAME=]URI]... [options]\n"
               "Serves acquisition cards as pins of the HAL component 'sarnel', e.g. from a HAL file:\n"
               "  loadusr -Wn sarnel sarnel-hal --card udp:192.168.0.100 --rate 200\n"
               "Options take their value as --opt VALUE or --opt=VALUE.\n"
               "  --card [NAME=]URI   a card, udp:ADDRESS[:PORT] or rs485:DEVICE[@BAUD]; its pins are\n"
               "                      NAME.PIN, or sarnel.N.PIN for the Nth --card (from 0) without a NAME\n"
               "  --rate HZ           polls per second, 1 to 10000 (default 100), capped to what each\n"
               "                      card's link can give\n"
               "  --reply-timeout MS  ") +
           kReplyTimeoutHelp + "\n  --retries N         " + kRetriesHelp + "\n  --lost-after N      " +
           kLostAfterHelp + "\n  --shared            " + kSharedHelp +
           "\n"
           "  --queue N           probe events kept per card until shown, 1 to 100000 (default 256)\n"
           "  --outputs-on-exit keep|off\n"
           "                      what the outputs become at a clean end: left as they are (keep,\n"
           "                      the default) or written off\n"
           "  --timeout MS        the old name of --reply-timeout\n"
           "  -h, --help          show this text\n"
           "      --version       print the version\n"
           "It ends cleanly on SIGTERM, SIGINT or SIGHUP, removing its pins. See sarnel-hal(1) for the "
           "pins.\n";
}

// Options are gathered in the loop, and what depends on several of them is checked after it, so
// their order on the command line does not matter: --shared may stand before or after
// --outputs-on-exit. A bad value or an unknown option throws at once, even next to --help.
Options parse_options(int argc, char** argv, sarnel_common::Log& log) {
    // The codes start at 256, above any character, so none can be mistaken for a short option such
    // as 'h'.
    enum : int { kVersion = 256, kRate, kQueue, kOutputsOnExit, kCardOption };
    static const option kLongOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {"rate", required_argument, nullptr, kRate},
        {"queue", required_argument, nullptr, kQueue},
        {"outputs-on-exit", required_argument, nullptr, kOutputsOnExit},
        // The layer's card options, taken by their names.
        {"card", required_argument, nullptr, kCardOption},
        {"reply-timeout", required_argument, nullptr, kCardOption},
        {"retries", required_argument, nullptr, kCardOption},
        {"lost-after", required_argument, nullptr, kCardOption},
        {"shared", no_argument, nullptr, kCardOption},
        {"timeout", required_argument, nullptr, kCardOption},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    sarnel_common::CardOptions cards;
    // Kept apart from o during the loop, because o.keeper is assigned as a whole afterwards and
    // would overwrite a size stored in it earlier.
    int queue = kDefaultQueue;
    optind = 0; // a fresh scan, also when called more than once
    opterr = 0; // the reasons below replace getopt's own messages
    for (;;) {
        // Set anew for each option: getopt_long() leaves it alone for a short one, so -1 tells
        // that no row of the table was reported.
        int index = -1;
        // The '+' stops the scan at the first argument that is no option, and the ':' makes a
        // missing value return ':' instead of '?', which gives it a message of its own.
        const int c = getopt_long(argc, argv, "+:h", kLongOptions, &index);
        if (c == -1) {
            break;
        }
        // Used for the message about a missing value. If no index was reported for a long option,
        // optopt holds its code, 256 or more, and the argument itself is taken: a final --rate
        // gives optopt 257, and argv[optind - 1] is "--rate".
        const std::string name = index >= 0 ? std::string("--") + kLongOptions[index].name
                                            : (optopt > 0 && optopt < 256 ? std::string("-") + char(optopt)
                                                                          : std::string(argv[optind - 1]));
        switch (c) {
        case 'h':
            o.help = true;
            break;
        case kVersion:
            o.version = true;
            break;
        case kCardOption:
            // All the layer's options share one code, so the name from the table tells them apart.
            // optarg is null for --shared, which takes no value, and becomes "".
            sarnel_common::take_card_option(cards, kLongOptions[index].name, optarg ? optarg : "", log);
            break;
        case kRate:
            o.rate = integer("--rate", optarg, 1, 10000);
            o.rate_option = "--rate";
            break;
        case kQueue:
            queue = integer("--queue", optarg, 1, 100000);
            break;
        case kOutputsOnExit:
            if (std::strcmp(optarg, "keep") == 0) {
                o.outputs_on_exit = OutputsOnExit::kKeep;
            } else if (std::strcmp(optarg, "off") == 0) {
                o.outputs_on_exit = OutputsOnExit::kOff;
            } else {
                throw UsageError("bad value for --outputs-on-exit: '" + std::string(optarg) +
                                 "' (keep or off)");
            }
            break;
        case ':':
            throw UsageError(name + " needs a value");
        default: // '?': unknown, ambiguous, or a value given to an option that takes none
            throw UsageError("unknown option '" + std::string(argv[optind - 1]) + "'");
        }
    }
    if (optind < argc) {
        throw UsageError("unexpected argument '" + std::string(argv[optind]) + "'");
    }
    // Returns before the cards are checked, so --help and --version work without a --card. The
    // cards and keeper settings in o are not filled in then.
    if (o.help || o.version) {
        return o;
    }
    if (cards.cards.empty()) {
        throw UsageError("no card: give at least one --card [NAME=]URI");
    }
    o.cards = sarnel_common::parse_cards(cards.cards, instance_names());
    // Outputs and presets are written, probe events taken: the cards' locks, unless --shared.
    o.keeper = sarnel_common::keeper_settings(cards, /*writes=*/true, /*probe_events=*/true);
    // Has to follow the assignment above, which replaces all of o.keeper.
    o.keeper.event_queue = static_cast<std::size_t>(queue);
    // finish() returns without a word when the card is not writable, so this pair of options is
    // refused at the start instead of leaving the outputs on unnoticed at the end.
    if (o.keeper.shared && o.outputs_on_exit == OutputsOnExit::kOff) {
        throw UsageError("--outputs-on-exit off writes the outputs, which --shared never does");
    }
    return o;
}

} // namespace sarnel_hal
