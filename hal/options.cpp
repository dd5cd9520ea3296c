// Command-line parsing for sarnel-hal with range checks and one-line reasons for what it refuses.
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <getopt.h>

#include "sarnel_card.h"

namespace sarnel_hal {

namespace {

bool parse_int(const char* text, long low, long high, int& out) {
    if (!*text) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno || *end || v < low || v > high) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

// HAL names: letters, digits, '_', '-' and '.', neither starting nor ending with a dot.
bool valid_name(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '.' || name.back() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool known_scheme(const std::string& uri) {
    return (uri.rfind("udp:", 0) == 0 && uri.size() > 4) || (uri.rfind("rs485:", 0) == 0 && uri.size() > 6);
}

// NAME=URI when the text before the first '=' holds no ':' (a uri always does); else a bare URI.
bool split_card(const std::string& text, std::size_t index, CardSpec& card, std::string& error) {
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos && text.find(':') > equals) {
        card.name = text.substr(0, equals);
        card.uri = text.substr(equals + 1);
        if (!valid_name(card.name)) {
            error = "bad instance name '" + card.name + "' in --card '" + text + "' (1 to " +
                    std::to_string(kMaxNameLength) +
                    " letters, digits, '_', '-' or '.', not starting or ending with '.')";
            return false;
        }
    } else {
        card.name = "sarnel." + std::to_string(index);
        card.uri = text;
    }
    if (!known_scheme(card.uri)) {
        error = "bad card '" + card.uri + "' in --card '" + text +
                "' (udp:ADDRESS[:PORT] or rs485:DEVICE[@BAUD])";
        return false;
    }
    return true;
}

} // namespace

const char* usage_text() {
    return "usage: sarnel-hal --card [NAME=]URI [--card [NAME=]URI]... [options]\n"
           "Serves acquisition cards as pins of the HAL component 'sarnel', e.g. from a HAL file:\n"
           "  loadusr -Wn sarnel sarnel-hal --card udp:192.168.0.100 --rate 200\n"
           "Options take their value as --opt VALUE or --opt=VALUE.\n"
           "  --card [NAME=]URI   a card, udp:ADDRESS[:PORT] or rs485:DEVICE[@BAUD]; its pins are\n"
           "                      NAME.PIN, or sarnel.N.PIN for the Nth --card (from 0) without a NAME\n"
           "  --rate HZ           polls per second, 1 to 10000 (default 100), capped to what each\n"
           "                      card's link can give\n"
           "  --timeout MS        reply wait, 1 to 60000 ms (default: the link's, 50 ms over UDP)\n"
           "  --retries N         requests sent again after a lost or bad reply, 0 to 100 (default 1)\n"
           "  --queue N           probe events kept per card until shown, 1 to 100000 (default 256)\n"
           "  --outputs-on-exit keep|off\n"
           "                      what the outputs become at a clean end: left as they are (keep,\n"
           "                      the default) or written off\n"
           "  -h, --help          show this text\n"
           "      --version       print the version\n"
           "It ends cleanly on SIGTERM or SIGINT, removing its pins. See sarnel-hal(1) for the pins.\n";
}

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
    enum : int { kVersion = 256, kCard, kRate, kTimeout, kRetries, kQueue, kOutputsOnExit };
    static const option kLongOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {"card", required_argument, nullptr, kCard},
        {"rate", required_argument, nullptr, kRate},
        {"timeout", required_argument, nullptr, kTimeout},
        {"retries", required_argument, nullptr, kRetries},
        {"queue", required_argument, nullptr, kQueue},
        {"outputs-on-exit", required_argument, nullptr, kOutputsOnExit},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    optind = 0; // a fresh scan, also when called more than once
    opterr = 0; // the reasons below replace getopt's own messages
    for (;;) {
        int index = -1;
        const int c = getopt_long(argc, argv, "+:h", kLongOptions, &index);
        if (c == -1) {
            break;
        }
        const std::string name = index >= 0 ? std::string("--") + kLongOptions[index].name
                                            : (optopt > 0 && optopt < 256 ? std::string("-") + char(optopt)
                                                                          : std::string(argv[optind - 1]));
        auto bad = [&](const char* what) {
            error = "bad value for " + name + ": '" + optarg + "' (" + what + ")";
            return std::nullopt;
        };
        switch (c) {
        case 'h':
            o.help = true;
            break;
        case kVersion:
            o.version = true;
            break;
        case kCard: {
            CardSpec card;
            if (!split_card(optarg, o.cards.size(), card, error)) {
                return std::nullopt;
            }
            o.cards.push_back(card);
            break;
        }
        case kRate:
            if (!parse_int(optarg, 1, 10000, o.rate)) {
                return bad("1 to 10000");
            }
            break;
        case kTimeout:
            if (!parse_int(optarg, 1, SARNEL_MAX_TIMEOUT_MS, o.timeout_ms)) {
                return bad("1 to 60000 ms");
            }
            break;
        case kRetries:
            if (!parse_int(optarg, 0, SARNEL_MAX_RETRIES, o.retries)) {
                return bad("0 to 100");
            }
            break;
        case kQueue:
            if (!parse_int(optarg, 1, 100000, o.queue)) {
                return bad("1 to 100000");
            }
            break;
        case kOutputsOnExit:
            if (std::strcmp(optarg, "keep") == 0) {
                o.outputs_on_exit = OutputsOnExit::kKeep;
            } else if (std::strcmp(optarg, "off") == 0) {
                o.outputs_on_exit = OutputsOnExit::kOff;
            } else {
                return bad("keep or off");
            }
            break;
        case ':':
            error = name + " needs a value";
            return std::nullopt;
        default: // '?': unknown, ambiguous, or a value given to an option that takes none
            error = "unknown option '" + std::string(argv[optind - 1]) + "'";
            return std::nullopt;
        }
    }
    if (optind < argc) {
        error = "unexpected argument '" + std::string(argv[optind]) + "'";
        return std::nullopt;
    }
    if (o.help || o.version) {
        return o;
    }
    if (o.cards.empty()) {
        error = "no card: give at least one --card [NAME=]URI";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < o.cards.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (o.cards[i].name == o.cards[j].name) {
                error = "two cards named '" + o.cards[i].name + "'";
                return std::nullopt;
            }
        }
    }
    return o;
}

} // namespace sarnel_hal
