// Which cards the command line names: uris from each option and SARNEL_CARD, names, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_choice.h"
#include "failure.h"

using namespace sarnel_cli;

namespace {

// Checks how choose_cards turns the card options and the SARNEL_CARD value into a list of named
// uris, or into a UsageError. Both tests run tables of this type: the first compares the list made
// by Choose, the second the text of the exception. One expected field serves both, as the cards in
// order or as a single error text.
struct ChoiceCase {
    // Filled by position: the --card list, then --udp, --rs485 and --baud. {} means not given,
    // which differs from "": an empty --udp is refused as the uri 'udp:'.
    CardOptions options;
    // The value of SARNEL_CARD, or nullptr when it is not set. An empty value counts as not set.
    const char* environment;
    std::vector<std::string> expected; // "NAME URI" per card, or the one error text
    bool refused;
};

// Flattens each card to "NAME URI", so that a row can be compared as a list of strings. A
// UsageError from choose_cards passes through to the caller.
std::vector<std::string> Choose(const ChoiceCase& c) {
    std::vector<std::string> found;
    for (const CardChoice& card : choose_cards(c.options, c.environment)) {
        found.push_back(card.name + " " + card.uri);
    }
    return found;
}

} // namespace

TEST(CardChoice, UrisAndNamesFromEachSource) {
    const std::vector<ChoiceCase> cases = {
        {{{}, "10.0.0.5", {}, {}}, nullptr, {"card1 udp:10.0.0.5"}, false},
        {{{}, "localhost", {}, {}}, nullptr, {"card1 udp:localhost"}, false},
        {{{}, "localhost:4001", {}, {}}, nullptr, {"card1 udp:localhost:4001"}, false},
        {{{}, {}, "/dev/ttyUSB0", {}}, nullptr, {"card1 rs485:/dev/ttyUSB0"}, false},
        {{{}, {}, "/dev/ttyUSB0", "9600"}, nullptr, {"card1 rs485:/dev/ttyUSB0@9600"}, false},
        {{{}, {}, {}, {}}, "rs485:/dev/ttyS1@57600", {"card1 rs485:/dev/ttyS1@57600"}, false},
        {{{"udp:10.0.0.5", "line2=udp:10.0.0.6:4000", "rs485:/dev/ttyUSB0"}, {}, {}, {}},
         "udp:10.9.9.9",
         {"card1 udp:10.0.0.5", "line2 udp:10.0.0.6:4000", "card3 rs485:/dev/ttyUSB0"},
         false},
        // A name is split off only when no ':' comes before the first '='.
        {{{"rs485:/dev/serial/by-id/a=b"}, {}, {}, {}},
         nullptr,
         {"card1 rs485:/dev/serial/by-id/a=b"},
         false},
        {{{"A_1-b=rs485:/dev/x=y"}, {}, {}, {}}, nullptr, {"A_1-b rs485:/dev/x=y"}, false},
        {{{}, "10.0.0.5", {}, {}}, "rs485:/dev/ignored", {"card1 udp:10.0.0.5"}, false},
    };
    for (const ChoiceCase& c : cases) {
        EXPECT_EQ(Choose(c), c.expected);
    }
}

// The message starts with the source of the bad value, such as --udp, --card or SARNEL_CARD, so
// the user knows where to look.
TEST(CardChoice, RefusalsNameTheProblem) {
    // Default names take part in the check for duplicates: the first card is "card1" by its place,
    // so a second one named "card1" is refused. The uri scheme is case-sensitive, hence "UDP:"
    // fails.
    const std::vector<ChoiceCase> cases = {
        {{}, nullptr, {"no card given: use --card URI, --udp ADDRESS, --rs485 DEVICE or SARNEL_CARD"}, true},
        {{}, "", {"no card given: use --card URI, --udp ADDRESS, --rs485 DEVICE or SARNEL_CARD"}, true},
        // The library's check of the uri (sarnel_uri_check); dotted numbers are never looked up.
        {{{}, "300.1.1.1", {}, {}},
         nullptr,
         {"--udp: 'udp:300.1.1.1' is not udp:ADDRESS[:PORT] (an IPv4 address or a host name that resolves)"},
         true},
        {{{}, "1.2.3", {}, {}},
         nullptr,
         {"--udp: 'udp:1.2.3' is not udp:ADDRESS[:PORT] (an IPv4 address or a host name that resolves)"},
         true},
        {{{}, "", {}, {}},
         nullptr,
         {"--udp: 'udp:' is not udp:ADDRESS[:PORT] (an IPv4 address or a host name that resolves)"},
         true},
        {{{}, "10.0.0.5:0", {}, {}},
         nullptr,
         {"--udp: 'udp:10.0.0.5:0' is not udp:ADDRESS[:PORT] (an IPv4 address or a host name that resolves)"},
         true},
        {{{}, "10.0.0.5", "/dev/x", {}}, nullptr, {"--udp and --rs485 exclude each other"}, true},
        {{{}, "10.0.0.5", {}, "9600"}, nullptr, {"--baud needs --rs485 DEVICE"}, true},
        {{{}, {}, "/dev/x", "fast"},
         nullptr,
         {"--rs485 with --baud: 'rs485:/dev/x@fast' is not rs485:DEVICE[@BAUD]"},
         true},
        {{{}, {}, "", {}}, nullptr, {"--rs485: 'rs485:' is not rs485:DEVICE[@BAUD]"}, true},
        {{{"udp:10.0.0.5"}, "10.0.0.6", {}, {}}, nullptr, {"--card excludes --udp and --rs485"}, true},
        {{{"tcp:10.0.0.5"}, {}, {}, {}},
         nullptr,
         {"--card: 'tcp:10.0.0.5' is neither udp:ADDRESS[:PORT] nor rs485:DEVICE[@BAUD]"},
         true},
        {{{"a=udp:10.0.0.5", "a=udp:10.0.0.6"}, {}, {}, {}},
         nullptr,
         {"--card: the name 'a' is given twice"},
         true},
        {{{"udp:10.0.0.5", "card1=udp:10.0.0.6"}, {}, {}, {}},
         nullptr,
         {"--card: the name 'card1' is given twice"},
         true},
        {{{"a b=udp:10.0.0.5"}, {}, {}, {}},
         nullptr,
         {"--card: 'a b' is not a card name (letters, digits, _ and -)"},
         true},
        {{{"=udp:10.0.0.5"}, {}, {}, {}},
         nullptr,
         {"--card: '' is not a card name (letters, digits, _ and -)"},
         true},
        {{{"rs485:@9600"}, {}, {}, {}}, nullptr, {"--card: 'rs485:@9600' is not rs485:DEVICE[@BAUD]"}, true},
        {{{"udp:10.0.0.5", "b=udp:10.0.0.6:x"}, {}, {}, {}},
         nullptr,
         {"--card: 'udp:10.0.0.6:x' is not udp:ADDRESS[:PORT] (an IPv4 address or a host name that "
          "resolves)"},
         true},
        {{}, "rs485:/dev/x@0", {"SARNEL_CARD: 'rs485:/dev/x@0' is not rs485:DEVICE[@BAUD]"}, true},
        {{},
         "UDP:10.0.0.5",
         {"SARNEL_CARD: 'UDP:10.0.0.5' is neither udp:ADDRESS[:PORT] nor rs485:DEVICE[@BAUD]"},
         true},
    };
    for (const ChoiceCase& c : cases) {
        try {
            // The list is dropped; only the exception matters here.
            Choose(c);
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << "accepted: " << c.expected.front();
        } catch (const UsageError& e) {
            // The full text must match, not just a part. With a std::string on one side the
            // characters are compared, not pointers.
            EXPECT_EQ(e.what(), c.expected.front());
        }
    }
}
