// Chooses the cards from the options or the SARNEL_CARD variable, checking every value.
#include "card_choice.h"

#include <arpa/inet.h>

#include "failure.h"
#include "values.h"

namespace sarnel_cli {

namespace {

constexpr long long kLowestBaud = 50;
constexpr long long kHighestBaud = 4000000;
constexpr std::size_t kLongestHostName = 253;
constexpr const char* kUdpScheme = "udp:";
constexpr const char* kRs485Scheme = "rs485:";

bool starts_with(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool only_of(const std::string& text, const char* allowed) {
    return text.find_first_not_of(allowed) == std::string::npos;
}

void check_address(const std::string& address) {
    if (!address.empty() && only_of(address, "0123456789.")) {
        in_addr a{};
        if (inet_pton(AF_INET, address.c_str(), &a) != 1)
            throw UsageError("'" + address + "' is not an IPv4 address");
        return;
    }
    const bool name = !address.empty() && address.size() <= kLongestHostName && address.front() != '-' &&
                      address.front() != '.' &&
                      only_of(address, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.");
    if (!name)
        throw UsageError("'" + address + "' is neither an IPv4 address nor a host name");
}

void check_udp(const std::string& what, const std::string& rest) {
    const auto colon = rest.rfind(':');
    check_address(rest.substr(0, colon));
    if (colon != std::string::npos)
        parse_integer(what + " port", rest.substr(colon + 1), 1, 65535);
}

void check_rs485(const std::string& what, const std::string& rest) {
    const auto at = rest.rfind('@');
    if (rest.substr(0, at).empty())
        throw UsageError(what + ": the RS485 device is empty");
    if (at != std::string::npos)
        parse_integer(what + " baud rate", rest.substr(at + 1), kLowestBaud, kHighestBaud);
}

bool valid_name(const std::string& name) {
    return !name.empty() && only_of(name, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");
}

} // namespace

void check_uri(const std::string& what, const std::string& uri) {
    if (starts_with(uri, kUdpScheme))
        return check_udp(what, uri.substr(std::char_traits<char>::length(kUdpScheme)));
    if (starts_with(uri, kRs485Scheme))
        return check_rs485(what, uri.substr(std::char_traits<char>::length(kRs485Scheme)));
    throw UsageError(what + "='" + uri + "' is neither udp:ADDRESS[:PORT] nor rs485:DEVICE[@BAUD]");
}

CardChoice split_card(const std::string& text, std::size_t position) {
    CardChoice choice{"card" + std::to_string(position + 1), text};
    const auto equals = text.find('=');
    const auto colon = text.find(':');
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
    if (options.baud && !options.rs485)
        throw UsageError("--baud needs --rs485 DEVICE");
    std::vector<CardChoice> cards;
    if (options.udp) {
        if (options.udp->empty())
            throw UsageError("--udp: the address is empty");
        cards.push_back({"card1", kUdpScheme + *options.udp});
        check_uri("--udp", cards.back().uri);
    } else if (options.rs485) {
        if (options.rs485->empty())
            throw UsageError("--rs485: the RS485 device is empty");
        if (options.baud)
            parse_integer("--baud", *options.baud, kLowestBaud, kHighestBaud);
        cards.push_back({"card1", kRs485Scheme + *options.rs485 + (options.baud ? "@" + *options.baud : "")});
    } else if (!options.cards.empty()) {
        for (std::size_t i = 0; i < options.cards.size(); ++i) {
            cards.push_back(split_card(options.cards[i], i));
            check_uri("--card", cards.back().uri);
            for (std::size_t j = 0; j + 1 < cards.size(); ++j) {
                if (cards[j].name == cards.back().name)
                    throw UsageError("--card: the name '" + cards.back().name + "' is given twice");
            }
        }
    } else if (environment && *environment) {
        cards.push_back({"card1", environment});
        check_uri("SARNEL_CARD", cards.back().uri);
    } else {
        throw UsageError("no card given: use --card URI, --udp ADDRESS, --rs485 DEVICE or SARNEL_CARD");
    }
    return cards;
}

} // namespace sarnel_cli
