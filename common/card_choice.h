// Which cards a program keeps: --card [NAME=]URI (repeatable), or --udp/--rs485/--baud, or SARNEL_CARD,
// each card text checked with the library, each card's name by the program's rule.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sarnel_common {

// One card as the command line names it.
struct CardChoice {
    std::string name; // NAME=, or the program's default for it (card1, card2, ...)
    std::string uri;  // udp:ADDRESS[:PORT] or rs485:DEVICE[@BAUD], checked
    int link = 0;     // the link it is on: SARNEL_LINK_UDP or SARNEL_LINK_RS485
};

// A program's rule for NAME in --card NAME=URI.
struct CardNaming {
    // A card without NAME= is a usage error ("--card: 'URI' has no NAME= (...)").
    bool required = false;
    // Without NAME=, the card at position p (0 first) is named prefix + (first + p): card1, card2, ...
    std::string prefix = "card";
    // What NAME must be, for the texts: "letters, digits, _ and -".
    std::string what = "letters, digits, _ and -";
    // True for a NAME the program takes.
    std::function<bool(const std::string&)> valid;
    // The number of the first card without NAME= (sarnel-hal's instances count from 0: sarnel.0).
    std::size_t first = 1;
};

// The CLI's rule: NAME optional (card1, card2, ...), made of letters, digits, '_' and '-'.
CardNaming numbered_names();
// Modbus: NAME required, a unit id 1 to 247 written in decimal without leading zeros.
CardNaming unit_id_names();
// NAME required, made of letters, digits, '_' and '-' (a program with a stricter rule sets `valid`).
CardNaming required_names();

// What is wrong with a card text, in words: "" when sarnel_uri_check takes it (a host name is looked
// up), else e.g. "is not udp:ADDRESS[:PORT] (an IPv4 address or a host name that resolves): 300 is
// above 255". The text follows the quoted uri in the usage error.
std::string uri_problem(const std::string& uri);

// Throws UsageError "WHAT: 'URI' PROBLEM" when uri_problem finds one; `what` names the option or
// variable the text came from ("--card", "SARNEL_CARD").
void check_uri(const std::string& what, const std::string& uri);

// The link the card text `uri` is on, SARNEL_LINK_UDP or SARNEL_LINK_RS485, once check_uri took it
// (throws its UsageError otherwise): the rule for every program, also one given bare card texts.
int card_link(const std::string& what, const std::string& uri);

// Splits "[NAME=]URI" (NAME only when no ':' comes before the first '='), names it by `naming` for
// position `position` (0 first), checks the uri and finds its link. Throws UsageError naming `what`
// and the text.
CardChoice parse_card(const std::string& text, std::size_t position, const CardNaming& naming,
                      const std::string& what = "--card");

// Every --card text in order, as parse_card; a name given twice is a usage error, and so is one card
// given twice ("--card: udp:127.0.0.1 is given twice"), told as the card lock tells cards apart: by
// the resolved address and port, or the device's real path.
std::vector<CardChoice> parse_cards(const std::vector<std::string>& texts, const CardNaming& naming,
                                    const std::string& what = "--card");

// The card options of the CLI (and of any program that takes one card by link): empty ones were
// not given.
struct CardSources {
    std::vector<std::string> cards;   // each --card, in order
    std::optional<std::string> udp;   // --udp ADDRESS[:PORT]
    std::optional<std::string> rs485; // --rs485 DEVICE
    std::optional<std::string> baud;  // --baud N, with --rs485 only
};

// The cards of `sources` first, then `environment` (the SARNEL_CARD value; may be null). Without
// either there is no card: a usage error, never a built-in address. --udp and --rs485 exclude each
// other and --card; the one card they give is named by `naming`'s prefix (card1).
std::vector<CardChoice> choose_cards(const CardSources& sources, const char* environment,
                                     const CardNaming& naming = numbered_names());

} // namespace sarnel_common
