// Command-line parsing with CLI11 and the settings file: each setting checked by one rule, with
// the option or the file and line it came from in the message; the command line wins.
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <mosquitto.h>

#include "card_choice.h"
#include "card_options.h"
#include "config_file.h"
#include "exit_status.h"
#include "number_text.h"
#include "sarnel_card.h"

namespace sarnel_mqtt {

namespace {

// Carries a finished message out of any helper to the outer catch in parse_options(), which copies
// it to the outcome. It is a different type from sarnel_common::UsageError, which that catch does
// not match, so the helpers catch the library's error and throw this one in its place.
struct UsageError {
    std::string reason;
};

bool parse_port(const std::string& text, int& port) {
    // With at most five characters, all digits, the number cannot pass 99999, so atoi() cannot
    // overflow. Signs and blanks are refused here too, while leading zeros pass: "00080" is port
    // 80.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int v = std::atoi(text.c_str());
    if (v < 1 || v > 65535)
        return false;
    port = v;
    return true;
}

// A whole number from `low` to `high` as the layer reads one; empty reason when it is one.
std::string whole_number(const std::string& v, long low, long high, long& out) {
    try {
        // When the library throws, the assignment does not happen and `out` keeps the caller's
        // value.
        out = static_cast<long>(sarnel_common::parse_integer("", v, low, high));
        return "";
    } catch (const sarnel_common::UsageError& e) {
        return std::string(e.what()).substr(2); // without the empty WHAT's ": "
    }
}

std::string boolean(const std::string& text, bool& out) {
    std::string v = text;
    // Lower-cased by hand for ASCII letters, so the result does not depend on the locale: "Yes"
    // and "YES" both match "yes". `out` is written only for a word that is recognised.
    for (char& c : v) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (v == "true" || v == "yes" || v == "on" || v == "1") {
        out = true;
        return "";
    }
    if (v == "false" || v == "no" || v == "off" || v == "0") {
        out = false;
        return "";
    }
    return "'" + v + "' is not true or false";
}

std::string check_name(const std::string& v) {
    // Asked before the general rule, so the reserved level gets its own message. The comparison is
    // exact, letter case included.
    if (v == kBridgeLevel)
        return "'" + v + "' is the bridge's own topic level";
    return valid_topic_level(v) ? ""
                                : "'" + v + "' is not a name without '/', '+', '#' or control characters";
}

std::string check_prefix(const std::string& v) {
    return valid_topic_prefix(v)
               ? ""
               : "'" + v + "' is not topic levels joined by '/' (no '+', '#', empty levels or leading '$')";
}

// The card `name` at `uri`, its text checked and its link found by the program layer (a device
// that is not there yet is the keeper's to try again); a wrong text is refused as "WHAT: 'URI' ...".
sarnel_common::CardChoice card_at(const std::string& name, const std::string& uri, const std::string& what) {
    try {
        // `what` becomes the start of the library's message, so the callers pass the place the
        // address came from, such as the option or the file's line.
        return sarnel_common::CardChoice{name, uri, sarnel_common::card_link(what, uri)};
    } catch (const sarnel_common::UsageError& e) {
        throw UsageError{e.what()};
    }
}

// One of the card options the program layer checks: its reason without the option's name.
template <typename Check> std::string card_option(const std::string& key, Check check) {
    // Runs the check for its exception alone. The library names the option in its message, and the
    // callers of apply() put the place in front again, so without the cut a wrong --retries would
    // be reported as "--retries: --retries: ...". A message that starts differently is passed on
    // whole.
    try {
        check();
    } catch (const sarnel_common::UsageError& e) {
        const std::string why = e.what();
        const std::string named = "--" + key + ": ";
        return why.rfind(named, 0) == 0 ? why.substr(named.size()) : why;
    }
    return "";
}

// An empty text stands for "not given" in later tests, such as those on the card address, the
// password file and the CA file. Refusing it here keeps an explicit empty value from being taken
// for a missing one.
std::string check_not_empty(const std::string& v) {
    return v.empty() ? "must not be empty" : "";
}

// The resolutions the card API takes, coarsest first: "50, 20, 10, 5 or 1".
std::string resolutions() {
    std::vector<int> valid;
    // The card library is asked about each number, so the help and the error messages follow what
    // it accepts without a second list to maintain.
    for (int r = 10000; r >= 1; --r) {
        if (sarnel_resolution_valid(r))
            valid.push_back(r);
    }
    std::string text;
    // The last value gets " or " and the ones between get ", ". With five values, i = 4 gives i +
    // 1 == 5 and so the " or ". The test for i == 0 comes first, so a single value stands without
    // a separator.
    for (std::size_t i = 0; i < valid.size(); ++i)
        text += (i == 0 ? "" : i + 1 == valid.size() ? " or " : ", ") + std::to_string(valid[i]);
    return text;
}

std::string check_resolution(const std::string& v, std::optional<int>& out) {
    long r = 0;
    // The reason from whole_number() is dropped because the message below, which lists the valid
    // values, suits both failures. The range check runs first, so the cast to int cannot lose
    // anything.
    if (!whole_number(v, 1, 10000, r).empty() || !sarnel_resolution_valid(static_cast<int>(r)))
        return "'" + v + "' is not " + resolutions() + " (units of 0.0001 mm)";
    out = static_cast<int>(r);
    return "";
}

// What the one-card keys gave: --name with --udp or --rs485 (and --baud).
struct OneCard {
    // The texts stay raw until all sources are read, because the address and the line rate may
    // come from different places. An empty text means not given.
    std::string name;
    std::string udp;
    std::string rs485;
    std::string baud;
    // Where each text was given, as an option or a place in the file, so that an error found
    // later, when the parts are combined, can still point there.
    std::string udp_where, rs485_where, baud_where;
};

// Settings that cannot be settled one at a time: the broker's default port depends on whether a CA
// file is set, and a card may be put together from several keys.
struct Pending {
    std::string broker;
    OneCard one;
    std::vector<sarnel_common::CardChoice> cards; // from --card
};

// Checks one setting and stores it; an empty result means accepted. Several branches store the
// value even when the check failed, so a caller must give up on a non-empty reason and not use `o`
// or `p` afterwards. A second call with the same key replaces the first value. `config`, `card`
// and `homeassistant-remove` are not keys here, so in a settings file they are unknown settings.
std::string apply(Options& o, Pending& p, const std::string& key, const std::string& v,
                  const std::string& where) {
    long n = 0;
    bool flag = false;
    std::string why;
    if (key == "broker") {
        std::string host;
        int port = 0;
        // Parsed here only to refuse a wrong text while its place is known. The host and port are
        // thrown away, and parse_options() parses the text again once the default port is settled.
        if (!parse_broker(v, host, port))
            return "'" + v + "' is not HOST or HOST:PORT (port 1 to 65535, IPv6 in brackets)";
        p.broker = v;
    } else if (key == "rate") {
        why = whole_number(v, 1, 1000, n);
        o.rate = static_cast<int>(n);
        o.rate_option = "--rate";
    } else if (key == "prefix") {
        why = check_prefix(v);
        o.prefix = v;
    } else if (key == "allow-commands") {
        why = boolean(v, o.allow_commands);
    } else if (key == "no-confirm") {
        why = boolean(v, flag);
        // The option is negative and the field positive, so `no-confirm = false` in a file turns
        // confirmation on.
        o.confirm = !flag;
    } else if (key == "verbose") {
        why = boolean(v, o.verbose);
    } else if (key == "username") {
        why = check_not_empty(v);
        o.username = v;
    } else if (key == "password-file") {
        why = check_not_empty(v);
        o.password_file = v;
    } else if (key == "tls-ca") {
        why = check_not_empty(v);
        o.tls_ca = v;
    } else if (key == "id") {
        why = check_name(v);
        o.id = v;
    } else if (key == "reply-timeout" || key == "retries" || key == "lost-after") {
        // The library checks these settings as a group, so the one value is put into an otherwise
        // empty set of options.
        sarnel_common::CardOptions c;
        (key == "reply-timeout" ? c.reply_timeout : key == "retries" ? c.retries : c.lost_after) = v;
        why = card_option(key, [&] {
            const sarnel_common::ReplyWait wait = sarnel_common::reply_wait(c);
            // Only the field that was given is copied. With `retries` set, `wait` also holds a
            // timeout, and copying that would overwrite a reply-timeout applied earlier.
            if (c.reply_timeout)
                o.reply_timeout_ms = wait.timeout_ms;
            if (c.retries)
                o.retries = wait.retries;
            if (c.lost_after)
                o.lost_after = sarnel_common::lost_after(c);
        });
    } else if (key == "shared") {
        why = boolean(v, o.shared);
    } else if (key == "resolution") {
        why = check_resolution(v, o.resolution);
    } else if (key == "homeassistant-discovery") {
        why = check_prefix(v);
        o.discovery_prefix = v;
    } else if (key == "homeassistant-legacy-ids") {
        why = boolean(v, o.legacy_ids);
    } else if (key == "homeassistant-rate") {
        // strtod() sets errno on a range error but never clears it, so an old value would look
        // like a failure of this number.
        errno = 0;
        char* end = nullptr;
        const double r = std::strtod(v.c_str(), &end);
        // The leading blank is tested because strtod() would skip it, and `*end` catches trailing
        // text as in "2x". The range is written as a negated "inside" test so that NaN, for which
        // both comparisons are false, is refused as well.
        if (v.empty() || v[0] == ' ' || *end || errno || !(r >= 0.1 && r <= 100))
            why = "'" + v + "' is not a rate from 0.1 to 100 per second";
        else
            o.ha_rate = r;
    } else if (key == "homeassistant-manufacturer") {
        why = check_not_empty(v);
        o.manufacturer = v;
    } else if (key == "homeassistant-model") {
        why = check_not_empty(v);
        o.model = v;
    } else if (key == "homeassistant-url") {
        // Only the start of the address is checked, in lower case; the rest is taken as it stands.
        why = v.rfind("http://", 0) == 0 || v.rfind("https://", 0) == 0
                  ? ""
                  : "'" + v + "' is not an http:// or https:// address";
        o.configuration_url = v;
    } else if (key == "trace") {
        why = check_not_empty(v);
        o.trace = v;
    } else if (key == "trace-max") {
        why = whole_number(v, 1, 1000000, n);
        // Widened before multiplying: the largest value, 1000000 MB, is 10^12 bytes, which does
        // not fit in 32 bits.
        o.trace_max_bytes = static_cast<std::uint64_t>(n) * 1000000u;
    } else if (key == "name") {
        why = check_name(v);
        p.one.name = v;
    } else if (key == "udp") {
        why = check_not_empty(v);
        p.one.udp = v;
        p.one.udp_where = where;
    } else if (key == "rs485") {
        why = check_not_empty(v);
        p.one.rs485 = v;
        p.one.rs485_where = where;
    } else if (key == "baud") {
        why = whole_number(v, 50, 4000000, n);
        // The number is only range-checked; the text itself is kept because one_card() appends it
        // to the card's address.
        p.one.baud = v;
        p.one.baud_where = where;
    } else {
        // parse_options() looks for the words "unknown setting" at the start of this reason and
        // then leaves out the key, which is already in it. Change both together.
        return "unknown setting '" + key + "'";
    }
    return why;
}

[[noreturn]] void refuse(const std::string& where, const std::string& why) {
    throw UsageError{where + ": " + why};
}

// The cards of a config file's [card NAME] sections, and the resolutions they give.
std::vector<sarnel_common::CardChoice> section_cards(const ConfigFile& file,
                                                     std::map<std::string, int>& resolutions) {
    std::vector<sarnel_common::CardChoice> cards;
    for (std::size_t i = 0; i < file.sections.size(); ++i) {
        const std::string& name = file.sections[i];
        const std::string& header = file.section_where[i];
        sarnel_common::CardChoice c;
        std::optional<int> resolution;
        // The settings of all sections are in one list, so each section picks its own by name. A
        // later `uri` or `resolution` replaces an earlier one in the list.
        for (const ConfigSetting& s : file.settings) {
            if (s.section != name)
                continue;
            std::string why;
            if (s.key == "uri") {
                // A wrong address throws from here with the line and key in its message, so `why`
                // stays empty for this key.
                c = card_at(name, s.value, s.where + ": uri");
            } else if (s.key == "resolution") {
                why = check_resolution(s.value, resolution);
            } else {
                why = "unknown setting '" + s.key + "' in a card section (uri, resolution)";
            }
            // The reason for an unknown key already names it, while the one for a resolution does
            // not.
            if (!why.empty())
                refuse(s.where, s.key == "resolution" ? s.key + ": " + why : why);
        }
        const std::string why = check_name(name);
        if (!why.empty())
            refuse(header, "card " + why);
        // `c` starts without an address, so it is still empty here when the section had no `uri`
        // line.
        if (c.uri.empty())
            refuse(header, "[card " + name + "] has no uri");
        cards.push_back(c);
        // Sections without a resolution get no entry in the map, which keeps "not given" apart
        // from a value.
        if (resolution)
            resolutions[name] = *resolution;
    }
    return cards;
}

// The card of --name with --udp or --rs485 (and --baud), refused where its address was given.
sarnel_common::CardChoice one_card(const OneCard& one) {
    // Expects a name and exactly one of the two addresses, which parse_options() checks first. A
    // device /dev/ttyS0 with baud 9600 becomes "rs485:/dev/ttyS0@9600"; without a baud there is no
    // "@" part and the rate is left to whoever reads the address.
    if (!one.udp.empty())
        return card_at(one.name, "udp:" + one.udp, one.udp_where);
    return card_at(one.name, "rs485:" + one.rs485 + (one.baud.empty() ? "" : "@" + one.baud),
                   one.rs485_where);
}

} // namespace

bool valid_topic_level(const std::string& text) {
    if (text.empty() ||
        mosquitto_validate_utf8(text.data(), static_cast<int>(text.size())) != MOSQ_ERR_SUCCESS)
        return false;
    // The bytes must be unsigned: the bytes of a non-ASCII UTF-8 character are 0x80 or above, and
    // as a signed char they would be negative and fail the test against 0x20.
    for (const unsigned char c : text) {
        if (c == '/' || c == '+' || c == '#' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool valid_topic_prefix(const std::string& text) {
    // Topics that start with '$' are set apart in MQTT: a subscription that begins with a wildcard
    // does not match them.
    if (!text.empty() && text[0] == '$')
        return false;
    std::size_t start = 0;
    for (;;) {
        // Takes one level per round. For "a/b" it checks "a", then "b" with no slash left, and
        // accepts. For "a/" the second round gets an empty level, which is refused, as are "/a"
        // and "a//b". With no slash left the length is huge and substr() stops at the end of the
        // text.
        const std::size_t slash = text.find('/', start);
        if (!valid_topic_level(text.substr(start, slash - start)))
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

// On entry `port` is the default, kept when the text names none. Both outputs are written only on
// success, so a refused text leaves the caller's values alone.
bool parse_broker(const std::string& text, std::string& host, int& port) {
    std::string h;
    std::string p;
    if (!text.empty() && text[0] == '[') {
        // For "[::1]:8883" the bracket closes at 4, the host is "::1" and the port text starts two
        // characters after it. A close at 1 means "[]". Whatever follows the bracket must be a
        // colon with a port.
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close == 1)
            return false;
        h = text.substr(1, close - 1);
        in6_addr a{};
        if (inet_pton(AF_INET6, h.c_str(), &a) != 1)
            return false;
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':')
                return false;
            p = text.substr(close + 2);
            if (p.empty())
                return false;
        }
    } else {
        // The first colon splits the text, so an IPv6 address without brackets fails: "fe80::1"
        // gives the port text ":1", which is not a number.
        const std::size_t colon = text.find(':');
        h = text.substr(0, colon);
        if (colon != std::string::npos) {
            p = text.substr(colon + 1);
            // An empty port text means "no port given" further down, so "host:" has to be refused
            // here or it would silently get the default.
            if (p.empty())
                return false;
        }
    }
    if (h.empty())
        return false;
    for (const unsigned char c : h) {
        if (c <= 0x20 || c == 0x7f || c == '/' || c == '[' || c == ']' || (c == ':' && text[0] != '['))
            return false;
    }
    int n = port;
    if (!p.empty() && !parse_port(p, n))
        return false;
    host = h;
    port = n;
    return true;
}

// Fills one of three results: the text to print for help and version, the reason of a usage error,
// or the options. CLI11 only splits the arguments; the values are checked by apply(), first those
// of the command line, then those of the file that it left open. Rules that span several settings
// come after both, since either source may supply a part. `args` must not include the program's
// name, as no positional argument is defined. `host_name` matters only when nothing else gives an
// id.
ParseOutcome parse_options(const std::vector<std::string>& args, const std::string& host_name) {
    ParseOutcome outcome;
    Options o;
    Pending pending;

    CLI::App app{"Puts acquisition cards on an MQTT broker: positions, status, inputs, outputs, probe events "
                 "and firmware under PREFIX/NAME/, and, with --allow-commands, takes commands on "
                 "PREFIX/NAME/set/.",
                 "sarnel-mqtt"};
    app.set_version_flag("--version", sarnel_common::version_line("sarnel-mqtt"),
                         "Show the version and exit");
    app.set_help_flag("-h,--help", "Show this text and exit");
    // Must stand before the options are added, because each takes its defaults at that moment.
    // CLI11 would otherwise refuse a repeated option.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast); // GNU: the last one counts
    app.get_formatter()->column_width(34);

    // Each value option is kept as text and checked by apply(), as the settings file's are.
    const std::string resolution_help =
        "One count in 0.0001 mm (" + resolutions() + "): positions also in mm";
    const struct {
        const char* key;
        const char* type;
        const char* help;
    } values[] = {
        {"config", "FILE", "Read settings from FILE: `key = value` lines, `[card NAME]` sections"},
        {"name", "NAME", "The card's name with --udp or --rs485; else the default --id"},
        {"udp", "ADDRESS", "The card's address (Ethernet link): udp:ADDRESS"},
        {"rs485", "DEVICE", "The serial device of the card's RS485 line: rs485:DEVICE"},
        {"baud", "N", "RS485 line rate in bits per second (default 115200)"},
        {"id", "ID",
         "The bridge's id: client id sarnel-mqtt-ID (default: the one card's name, else the host name)"},
        {"reply-timeout", "MS", sarnel_common::kReplyTimeoutHelp},
        {"retries", "N", sarnel_common::kRetriesHelp},
        {"lost-after", "N", sarnel_common::kLostAfterHelp},
        {"resolution", "R", resolution_help.c_str()},
        {"broker", "HOST[:PORT]", "The broker (default localhost:1883, or port 8883 with --tls-ca)"},
        {"rate", "HZ", "Polls and positions messages per second and card, 1 to 1000 (default 50)"},
        {"prefix", "TOPIC", "The first topic levels (default sarnel)"},
        {"username", "U", "User name at the broker"},
        {"password-file", "F", "Read the password from FILE (not readable by others; needs --username)"},
        {"tls-ca", "FILE", "Connect with TLS, checking the broker against the CA certificates in FILE"},
        {"trace", "FILE", "Capture every frame to and from the cards in FILE (pcapng)"},
        {"trace-max", "MB", "Keep the capture below MB megabytes (10^6 bytes): FILE.1 holds the older part"},
        {"homeassistant-rate", "HZ",
         "Home Assistant's state messages per second and card, 0.1 to 100 (default 2)"},
        {"homeassistant-manufacturer", "TEXT", "The cards' manufacturer in Home Assistant (default Sarnel)"},
        {"homeassistant-model", "TEXT", "The cards' model in Home Assistant"},
        {"homeassistant-url", "URL", "The cards' configuration_url in Home Assistant (default none)"},
    };
    // CLI11 keeps a reference to each text and writes to it while parsing, so the texts must not
    // move; the elements of a std::map stay in place as others are added. The map is sorted, so of
    // two wrong options the one first in the alphabet is reported.
    std::map<std::string, std::pair<std::string, CLI::Option*>> given;
    for (const auto& v : values) {
        auto& slot = given[v.key];
        slot.second = app.add_option(std::string("--") + v.key, slot.first, v.help)->type_name(v.type);
    }
    std::vector<std::string> card_texts;
    // Bound to a list, and TakeAll overrides the default set above, under which only the last card
    // would remain.
    app.add_option("--card", card_texts,
                   "A card NAME=URI (udp:ADDRESS[:PORT] or rs485:DEVICE[@BAUD]); repeat for more")
        ->type_name("NAME=URI")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    std::vector<std::string> discovery;
    auto* discovery_option =
        app.add_option("--homeassistant-discovery", discovery,
                       "Publish Home Assistant discovery configs under PREFIX (default homeassistant)")
            ->type_name("[PREFIX]")
            ->expected(0, 1);
    const struct {
        const char* key;
        const char* names;
        const char* help;
    } flags[] = {
        {"allow-commands", "--allow-commands", "Take commands on PREFIX/NAME/set/..."},
        {"no-confirm", "--no-confirm", "Do not read outputs and lights back after a command"},
        {"shared", "--shared", sarnel_common::kSharedHelp},
        {"verbose", "-v,--verbose", "Log every connection step and command on standard error"},
        {"homeassistant-legacy-ids", "--homeassistant-legacy-ids",
         "Name entities with object_id, for Home Assistant before 2025.10"},
    };
    std::map<std::string, CLI::Option*> flag_options;
    for (const auto& f : flags)
        flag_options[f.key] = app.add_flag(f.names, f.help);
    // Kept out of the table of flags because it does not go through apply(): it can be given on
    // the command line but not in the settings file.
    auto* remove_flag = app.add_flag("--homeassistant-remove");
    remove_flag->description("Clear the discovery configs and retained states of the cards (only of "
                             "--card NAME if given) and exit");
    app.footer(
        "Exit status: 0 stopped by a signal with every probe event delivered, 1 failure at run time or "
        "events not delivered, 2 usage error.");

    // CLI11 takes the arguments of a vector from its end, so they are handed over in reverse
    // order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        // The inner try turns CLI11's exceptions into this file's own, and the outer one catches
        // the result. Help and version also derive from CLI::Error, so their handlers must come
        // first or they would be reported as usage errors.
        try {
            app.parse(reversed);
        } catch (const CLI::CallForHelp&) {
            outcome.out = app.help();
            return outcome;
        } catch (const CLI::CallForVersion& e) {
            outcome.out = std::string(e.what()) + "\n";
            return outcome;
        } catch (const CLI::Error& e) {
            throw UsageError{e.what()};
        }
        // The command line first, then what the file adds.
        std::map<std::string, bool> on_command_line;
        for (auto& [key, slot] : given) {
            if (key == "config" || slot.second->count() == 0)
                continue;
            // Recorded so that the same key in the settings file is passed over later.
            on_command_line[key] = true;
            const std::string why = apply(o, pending, key, slot.first, "--" + key);
            if (!why.empty())
                refuse("--" + key, why);
        }
        for (auto& [key, option] : flag_options) {
            if (option->count() == 0)
                continue;
            on_command_line[key] = true;
            // The result can be ignored: every key in the flag table is read by boolean(), which
            // accepts "true".
            apply(o, pending, key, "true", "--" + key);
        }
        if (discovery_option->count() > 0) {
            on_command_line["homeassistant-discovery"] = true;
            // Without a value the option leaves either no text or an empty one, and both stand for
            // the default prefix.
            const std::string prefix =
                discovery.empty() || discovery.back().empty() ? "homeassistant" : discovery.back();
            const std::string why = check_prefix(prefix);
            if (!why.empty())
                refuse("--homeassistant-discovery", why);
            o.discovery_prefix = prefix;
        }
        // Must be known before the cards are read, since it decides whether a bare NAME is
        // allowed.
        o.remove = remove_flag->count() > 0;
        std::vector<std::string> bare_names; // --card NAME, with --homeassistant-remove only
        for (const std::string& text : card_texts) {
            const std::size_t equals = text.find('=');
            const std::size_t colon = text.find(':');
            if (o.remove && equals == std::string::npos && colon == std::string::npos) {
                const std::string why = check_name(text);
                if (!why.empty())
                    refuse("--card", why);
                bare_names.push_back(text);
                continue;
            }
            // The program layer's rule for [NAME=]URI, with the bridge's for NAME (a topic level).
            sarnel_common::CardNaming naming;
            naming.required = true;
            naming.what =
                "a topic level: no '/', '+', '#', control characters or " + std::string(kBridgeLevel);
            naming.valid = [](const std::string& name) { return check_name(name).empty(); };
            try {
                pending.cards.push_back(sarnel_common::parse_card(text, pending.cards.size(), naming));
            } catch (const sarnel_common::UsageError& e) {
                throw UsageError{e.what()};
            }
        }
        // A --baud alone does not count, so it can change the rate of a card whose `rs485` comes
        // from the file.
        const bool cards_on_command_line =
            !pending.cards.empty() || on_command_line.count("udp") || on_command_line.count("rs485");

        ConfigFile file;
        const std::string& config = given["config"].first;
        if (given["config"].second->count() > 0) {
            std::string error;
            if (!read_config_file(config, file, error))
                throw UsageError{error};
            for (const ConfigSetting& s : file.settings) {
                // Section settings are left to section_cards(). A key given on the command line is
                // skipped before it is checked, so a wrong value for it in the file goes
                // unnoticed.
                if (!s.section.empty() || on_command_line.count(s.key))
                    continue;
                const bool card_key = s.key == "udp" || s.key == "rs485" || s.key == "baud";
                // Comes before the check on sections, so cards on the command line also settle a
                // file that mixes both forms.
                if (card_key && cards_on_command_line)
                    continue; // the command line's cards replace the file's
                if (card_key && !file.sections.empty())
                    refuse(s.where, s.key + ": a file with [card NAME] sections names its cards there");
                const std::string why = apply(o, pending, s.key, s.value, s.where);
                if (!why.empty())
                    refuse(s.where, why.rfind("unknown setting", 0) == 0 ? why : s.key + ": " + why);
            }
        }

        const OneCard& one = pending.one;
        if (!one.udp.empty() && !one.rs485.empty())
            refuse(one.rs485_where, "--udp and --rs485 exclude each other");
        if (!one.baud.empty() && one.rs485.empty())
            refuse(one.baud_where, "--baud needs --rs485");
        const bool one_given = !one.udp.empty() || !one.rs485.empty();
        if (one_given && !pending.cards.empty())
            throw UsageError{"--card and --udp or --rs485 exclude each other"};
        // The first source that has a card wins, and the others are not merged in. With cards on
        // the command line the file's sections are not even checked, and the per-card resolutions
        // stay empty.
        if (one_given) {
            if (one.name.empty())
                throw UsageError{"--udp or --rs485 needs --name NAME"};
            o.cards.push_back(one_card(one));
        } else if (!pending.cards.empty()) {
            o.cards = pending.cards;
        } else if (!file.sections.empty()) {
            o.cards = section_cards(file, o.card_resolutions);
        } else if (!bare_names.empty()) {
            for (const std::string& name : bare_names)
                o.cards.push_back(sarnel_common::CardChoice{name, "", 0});
        } else {
            throw UsageError{
                "no card: give --card NAME=URI, --name NAME with --udp ADDRESS or --rs485 DEVICE, "
                "or [card NAME] sections in the config file"};
        }
        for (std::size_t i = 0; i < o.cards.size(); ++i) {
            // A card's name is its level in the topics, so two cards with one name would publish
            // to the same places.
            for (std::size_t j = 0; j < i; ++j) {
                if (o.cards[i].name == o.cards[j].name)
                    throw UsageError{"two cards are named " + o.cards[i].name};
            }
        }
        if (o.id.empty()) {
            if (!one.name.empty())
                o.id = one.name; // the one card's, or the installed unit's --name %i
            else if (o.cards.size() == 1)
                o.id = o.cards[0].name;
            else if (check_name(host_name).empty())
                o.id = host_name;
            else
                throw UsageError{"the host name '" + host_name + "' is not a topic level: give --id"};
        }
        if (!o.password_file.empty() && o.username.empty())
            throw UsageError{"--password-file needs --username"};
        o.remove_cards = bare_names;
        // Done after the file is read, so a prefix set there is kept and the default fills in only
        // when neither source gave one.
        if (o.remove && !o.discovery_prefix)
            o.discovery_prefix = "homeassistant";
    } catch (const UsageError& e) {
        outcome.usage = e.reason;
        return outcome;
    }
    // The default port can be chosen only now, as the CA file may come from either source.
    o.broker_port = o.tls_ca.empty() ? 1883 : 8883;
    if (!pending.broker.empty())
        parse_broker(pending.broker, o.broker_host, o.broker_port);
    outcome.options = o;
    return outcome;
}

} // namespace sarnel_mqtt
