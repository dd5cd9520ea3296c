// Chooses the cards from the options or the SARNEL_CARD variable, checking every value.
#include "card_choice.h"

#include "failure.h"
#include "sarnel_card.h"

namespace sarnel_cli {

namespace {

// Turns the command line or the environment value into a list of named uris. choose_cards first
// refuses options that do not go together, then takes its cards from one source only. --udp and
// --rs485 are rewritten as uris, so that every source goes through check_uri. Any mistake ends in
// a UsageError, and no partial list is returned.
constexpr const char* kUdpScheme = "udp:";
constexpr const char* kRs485Scheme = "rs485:";

// True for an empty text as well, which is why valid_name tests for that itself.
bool only_of(const std::string& text, const char* allowed) {
    return text.find_first_not_of(allowed) == std::string::npos;
}

bool valid_name(const std::string& name) {
    return !name.empty() && only_of(name, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");
}

} // namespace

void check_uri(const std::string& what, const std::string& uri) {
    if (sarnel_uri_check(uri.c_str()) == SARNEL_OK)
        return;
    // Asked only after the check has failed, to show the form that fits the scheme the user typed.
    switch (sarnel_uri_link(uri.c_str())) {
    case SARNEL_LINK_UDP:
        throw UsageError(what + ": '" + uri +
                         "' is not udp:ADDRESS[:PORT] (an IPv4 address or a host name that resolves)");
    case SARNEL_LINK_RS485:
        throw UsageError(what + ": '" + uri + "' is not rs485:DEVICE[@BAUD]");
    default:
        throw UsageError(what + ": '" + uri + "' is neither udp:ADDRESS[:PORT] nor rs485:DEVICE[@BAUD]");
    }
}

CardChoice split_card(const std::string& text, std::size_t position) {
    CardChoice choice{"card" + std::to_string(position + 1), text};
    const auto equals = text.find('=');
    const auto colon = text.find(':');
    // In "left=udp:host" the '=' at 4 comes before the ':' at 8, so the name is "left". In
    // "rs485:a=b" the ':' comes first, so the '=' belongs to the uri and the default name stays.
    if (equals != std::string::npos && (colon == std::string::npos || colon > equals)) {
        choice.name = text.substr(0, equals);
        choice.uri = text.substr(equals + 1);
        if (!valid_name(choice.name))
            throw UsageError("--card: '" + choice.name + "' is not a card name (letters, digits, _ and -)");
    }
    return choice;
}

std::vector<CardChoice> choose_cards(const CardOptions& options, const char* environment) {
    if (options.udp && options.rs485)
        throw UsageError("--udp and --rs485 exclude each other");
    if (!options.cards.empty() && (options.udp || options.rs485))
        throw UsageError("--card excludes --udp and --rs485");
    // This also refuses --baud beside --card or SARNEL_CARD, where the rate belongs in the uri as
    // @BAUD.
    if (options.baud && !options.rs485)
        throw UsageError("--baud needs --rs485 DEVICE");
    std::vector<CardChoice> cards;
    if (options.udp) {
        cards.push_back({"card1", kUdpScheme + *options.udp});
        check_uri("--udp", cards.back().uri);
    } else if (options.rs485) {
        // Device "/dev/ttyS0" with baud "9600" becomes "rs485:/dev/ttyS0@9600".
        cards.push_back({"card1", kRs485Scheme + *options.rs485 + (options.baud ? "@" + *options.baud : "")});
        check_uri(options.baud ? "--rs485 with --baud" : "--rs485", cards.back().uri);
    } else if (!options.cards.empty()) {
        for (std::size_t i = 0; i < options.cards.size(); ++i) {
            cards.push_back(split_card(options.cards[i], i));
            check_uri("--card", cards.back().uri);
            // Compares the new card with the earlier ones, leaving out itself. Default names count
            // too: a first card named card2 clashes with an unnamed second one.
            for (std::size_t j = 0; j + 1 < cards.size(); ++j) {
                if (cards[j].name == cards.back().name)
                    throw UsageError("--card: the name '" + cards.back().name + "' is given twice");
            }
        }
    } else if (environment && *environment) {
        // The value is taken whole as a uri, without a NAME= part. An empty variable counts as not
        // set.
        cards.push_back({"card1", environment});
        check_uri("SARNEL_CARD", cards.back().uri);
    } else {
        throw UsageError("no card given: use --card URI, --udp ADDRESS, --rs485 DEVICE or SARNEL_CARD");
    }
    return cards;
}

} // namespace sarnel_cli
