// Which cards the tool opens: --card [NAME=]URI (repeatable), --udp, --rs485 with --baud, or SARNEL_CARD.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sarnel_cli {

// One card as the command line names it.
struct CardChoice {
    std::string name; // given with NAME=, else card1, card2, ...
    std::string uri;  // udp:ADDRESS[:PORT] or rs485:DEVICE[@BAUD]
};

// The card options as given; empty ones were not given.
struct CardOptions {
    std::vector<std::string> cards; // each --card, in order
    std::optional<std::string> udp;
    std::optional<std::string> rs485;
    std::optional<std::string> baud;
};

// Checks a card uri with the library (sarnel_uri_check, which looks a host name up), so that a bad
// one among several is refused before any card is opened; throws UsageError naming `what` (the
// option or variable it came from).
void check_uri(const std::string& what, const std::string& uri);

// Splits "[NAME=]URI": NAME ([A-Za-z0-9_-]+) only when no ':' comes before the first '='.
CardChoice split_card(const std::string& text, std::size_t position);

// The options first, then the SARNEL_CARD value (may be null). Without either there is no card:
// a usage error, never a built-in address. Names are unique.
std::vector<CardChoice> choose_cards(const CardOptions& options, const char* environment);

} // namespace sarnel_cli
