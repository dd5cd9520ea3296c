// Card texts and names: the table of texts each link takes and refuses with what is wrong, each
// program's rule for NAME, and the sources of the CLI's cards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_choice.h"
#include "exit_status.h"
#include "sarnel_card.h"

using namespace sarnel_common;

namespace {

// The text uri_problem gives for a udp text it refuses: this form first, then ": " and the detail.
// Both parts are compared whole, so a change of wording in the library has to be made here too.
constexpr const char* kUdpForm = "is not udp:ADDRESS[:PORT] (an IPv4 address or a host name that resolves)";
constexpr const char* kRs485Form = "is not rs485:DEVICE[@BAUD]";

// Turns a refusal into a value the tables can compare: the message of the UsageError, or "" when
// the action ends normally. Only UsageError is caught, so an exception of another kind fails the
// test instead of passing for a refusal.
std::string Refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const UsageError& e) {
        return e.what();
    }
    return "";
}

// One string per card, "NAME URI LINK" with the link as its number, so that a single comparison of
// vectors checks the names, the texts, the links and the order of the cards.
std::vector<std::string> Names(const std::vector<CardChoice>& cards) {
    std::vector<std::string> found;
    for (const CardChoice& card : cards) {
        found.push_back(card.name + " " + card.uri + " " + std::to_string(card.link));
    }
    return found;
}

} // namespace

TEST(CardText, EachTextIsTakenOrRefusedWithWhatIsWrong) {
    struct Case {
        std::string uri;
        // Holds only what uri_problem returns. The option name and the quoted text that check_uri
        // puts in front are added in the loop.
        std::string problem; // "" for a text that is taken
    };
    const std::string udp = std::string(kUdpForm) + ": ";
    const std::string rs485 = std::string(kRs485Form) + ": ";
    // A label at the limit of 63 characters. With one more 'a' it has 64 and is refused for the
    // label alone.
    const std::string label63(63, 'a');
    // Three labels of 63, three dots and a last label of 61 make 189 + 3 + 61 = 253 characters,
    // the longest name taken. One more 'b' makes 254 while the last label, at 62, is still within
    // its own limit, so the total length is the only thing wrong.
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    const std::vector<Case> cases = {
        {"udp:10.0.0.5", ""},
        {"udp:0.0.0.0", ""},
        {"udp:10.0.0.5:1", ""},
        {"udp:10.0.0.5:65535", ""},
        {"udp:10.0.0.5:0004000", ""},
        {"udp:localhost", ""},
        {"udp:localhost:4001", ""},
        {"rs485:/dev/ttyUSB0", ""},
        {"rs485:/dev/ttyUSB0@9600", ""},
        {"rs485:/dev/serial/by-id/usb-a@b@9600", ""},
        // Dotted decimal, as inet_pton reads it: never looked up.
        {"udp:300.1.1.1", udp + "300 is above 255"},
        {"udp:999.1.1.1", udp + "999 is above 255"},
        {"udp:1.2.3", udp + "1.2.3 has 3 numbers, not four"},
        {"udp:1.2.3.4.5", udp + "1.2.3.4.5 has 5 numbers, not four"},
        {"udp:2130706433", udp + "2130706433 has 1 number, not four"},
        {"udp:1..2.3", udp + "1..2.3 has an empty number"},
        {"udp:1.2.3.4.", udp + "1.2.3.4. has an empty number"},
        {"udp:127.000.210.001",
         udp + "000 has a leading zero (each number is 0 to 255 in decimal, as 127.0.0.1)"},
        {"udp:127.0.210.01",
         udp + "01 has a leading zero (each number is 0 to 255 in decimal, as 127.0.0.1)"},
        // Numbers in another form the resolver would take are no host names.
        {"udp:0x7f.0.210.1",
         udp + "0x7f.0.210.1 is an address in another form than dotted decimal (hexadecimal, octal or fewer "
               "than four numbers): write it as four decimal numbers 0 to 255"},
        {"udp:0x7f000001:4000",
         udp + "0x7f000001 is an address in another form than dotted decimal (hexadecimal, octal or fewer "
               "than four numbers): write it as four decimal numbers 0 to 255"},
        // Host names: what DNS takes, else no lookup (none of these is looked up).
        {"udp:no_such.host",
         udp + "the host no_such.host holds '_': a host name is letters, digits, '-' and '.'"},
        {"udp:a b", udp + "the host a b holds ' ': a host name is letters, digits, '-' and '.'"},
        {"udp:a..invalid", udp + "the host a..invalid has an empty label (two dots, or a dot first)"},
        {"udp:.invalid", udp + "the host .invalid has an empty label (two dots, or a dot first)"},
        {"udp:-a.invalid", udp + "the host -a.invalid has a label that begins or ends with '-': -a"},
        {"udp:a-.invalid", udp + "the host a-.invalid has a label that begins or ends with '-': a-"},
        {"udp:" + label63 + "a.invalid",
         udp + "the host " + label63 + "a.invalid has a label of 64 characters, above 63"},
        {"udp:" + name253 + "b", udp + "the host name is 254 characters long, above 253"},
        // Ports.
        {"udp:", udp + "no address"},
        {"udp::4000", udp + "no address"},
        {"udp:10.0.0.5:0", udp + "the port '0' is not 1 to 65535"},
        {"udp:10.0.0.5:65536", udp + "the port '65536' is not 1 to 65535"},
        {"udp:10.0.0.5:4000:1", udp + "the port '4000:1' is not 1 to 65535"},
        {"udp:10.0.0.5:-1", udp + "the port '-1' is not 1 to 65535"},
        {"udp:10.0.0.5:", udp + "no port after ':'"},
        {"udp:10.0.0.5:00000004000", udp + "the port '00000004000' has more than 10 digits"},
        // Serial devices.
        {"rs485:", rs485 + "no device"},
        {"rs485:@9600", rs485 + "no device"},
        {"rs485:/dev/x@", rs485 + "no line rate after '@'"},
        {"rs485:/dev/x@0", rs485 + "the line rate '0' is not 1 to 100000000 bits per second"},
        {"rs485:/dev/x@100000001", rs485 + "the line rate '100000001' is not 1 to 100000000 bits per second"},
        {"rs485:/dev/x@fast", rs485 + "the line rate 'fast' is not 1 to 100000000 bits per second"},
        {"rs485:/dev/x@00000009600", rs485 + "the line rate '00000009600' has more than 10 digits"},
        {"tcp:10.0.0.5", "is neither udp:ADDRESS[:PORT] nor rs485:DEVICE[@BAUD]"},
        {"10.0.0.5", "is neither udp:ADDRESS[:PORT] nor rs485:DEVICE[@BAUD]"},
        {"", "is neither udp:ADDRESS[:PORT] nor rs485:DEVICE[@BAUD]"},
    };
    for (const Case& c : cases) {
        // The verdict is the library's; the layer only says why.
        EXPECT_EQ(c.problem.empty(), sarnel_uri_check(c.uri.c_str()) == SARNEL_OK) << c.uri;
        // Compared for taken texts as well, where it must be "": a reason given for a text the
        // library takes would be as wrong as a missing one.
        EXPECT_EQ(uri_problem(c.uri), c.problem) << c.uri;
        const std::string refusal = Refusal([&] { check_uri("--card", c.uri); });
        EXPECT_EQ(refusal, c.problem.empty() ? "" : "--card: '" + c.uri + "' " + c.problem);
    }
}

TEST(CardText, NamesFollowEachProgramsRule) {
    struct Case {
        // The rule for names: numbered_names fills in a missing name, required_names refuses a
        // text without one, and unit_id_names also limits the name to a number from 1 to 247.
        CardNaming naming;
        std::vector<std::string> texts;
        // A refusal stands for the whole list: when one text is wrong no card is returned, so such
        // a case has exactly one string here, however many texts it gives.
        std::vector<std::string> expected; // "NAME URI LINK" per card, or the one refusal
    };
    // The links as Names prints them, taken from the constants so that the table does not depend
    // on their values.
    const std::string udp = std::to_string(SARNEL_LINK_UDP);
    const std::string rs485 = std::to_string(SARNEL_LINK_RS485);
    const std::vector<Case> cases = {
        {numbered_names(),
         {"udp:10.0.0.5", "line2=udp:10.0.0.6:4000", "rs485:/dev/ttyUSB0"},
         {"card1 udp:10.0.0.5 " + udp, "line2 udp:10.0.0.6:4000 " + udp,
          "card3 rs485:/dev/ttyUSB0 " + rs485}},
        // NAME= only when no ':' comes before the first '='.
        {numbered_names(), {"rs485:/dev/serial/by-id/a=b"}, {"card1 rs485:/dev/serial/by-id/a=b " + rs485}},
        {numbered_names(), {"A_1-b=rs485:/dev/x=y"}, {"A_1-b rs485:/dev/x=y " + rs485}},
        {numbered_names(),
         {"a.b=udp:10.0.0.5"},
         {"--card: 'a.b' is not a card name (letters, digits, _ and -)"}},
        {numbered_names(), {"=udp:10.0.0.5"}, {"--card: '' is not a card name (letters, digits, _ and -)"}},
        {numbered_names(), {"a=udp:10.0.0.5", "a=udp:10.0.0.6"}, {"--card: the name 'a' is given twice"}},
        // One card twice, told apart as its lock tells cards: by address and port, or the real path.
        {numbered_names(), {"udp:127.0.87.1", "udp:127.0.87.1"}, {"--card: udp:127.0.87.1 is given twice"}},
        {numbered_names(),
         {"a=udp:127.0.87.1", "b=udp:127.0.87.2", "c=udp:127.0.87.1:4000"},
         {"--card: udp:127.0.87.1:4000 is given twice (first as udp:127.0.87.1)"}},
        {numbered_names(),
         {"udp:127.0.87.1:4001", "udp:127.0.87.1:4002"},
         {"card1 udp:127.0.87.1:4001 " + udp, "card2 udp:127.0.87.1:4002 " + udp}},
        {numbered_names(),
         {"rs485:/dev/null@9600", "rs485:/dev/../dev/null"},
         {"--card: rs485:/dev/../dev/null is given twice (first as rs485:/dev/null@9600)"}},
        {unit_id_names(),
         {"1=udp:127.0.87.1", "2=udp:127.0.87.1"},
         {"--card: udp:127.0.87.1 is given twice"}},
        {numbered_names(),
         {"a=udp:300.0.0.1"},
         {"--card: 'udp:300.0.0.1' " + std::string(kUdpForm) + ": 300 is above 255"}},
        {unit_id_names(),
         {"1=udp:10.0.0.5", "247=rs485:/dev/x"},
         {"1 udp:10.0.0.5 " + udp, "247 rs485:/dev/x " + rs485}},
        {unit_id_names(), {"udp:10.0.0.5"}, {"--card: 'udp:10.0.0.5' has no NAME= (a unit id, 1 to 247)"}},
        {unit_id_names(), {"0=udp:10.0.0.5"}, {"--card: '0' is not a card name (a unit id, 1 to 247)"}},
        {unit_id_names(), {"248=udp:10.0.0.5"}, {"--card: '248' is not a card name (a unit id, 1 to 247)"}},
        {unit_id_names(), {"01=udp:10.0.0.5"}, {"--card: '01' is not a card name (a unit id, 1 to 247)"}},
        {unit_id_names(), {"7=udp:10.0.0.5", "7=udp:10.0.0.6"}, {"--card: the name '7' is given twice"}},
        {required_names(), {"press=udp:10.0.0.5"}, {"press udp:10.0.0.5 " + udp}},
        {required_names(),
         {"udp:10.0.0.5"},
         {"--card: 'udp:10.0.0.5' has no NAME= (letters, digits, _ and -)"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        // The assignment is inside the action, so when parse_cards throws, found stays empty and
        // only the refusal is compared.
        const std::string refusal = Refusal([&] { found = Names(parse_cards(c.texts, c.naming)); });
        // The refusal is wrapped in a vector of one, which lets taken and refused lists share the
        // same expected field.
        EXPECT_EQ(refusal.empty() ? found : std::vector<std::string>{refusal}, c.expected) << c.texts.front();
    }
}

TEST(CardText, TheCliSourcesInTheirOrder) {
    struct Case {
        // Filled in the order --card texts, --udp, --rs485, --baud, with {} for an option that was
        // not given.
        CardSources sources;
        // The value of SARNEL_CARD, handed in as an argument so that the test need not change its
        // own environment. nullptr and "" both count as no card given.
        const char* environment;
        std::string expected; // "NAME URI" of the first card, or the refusal
    };
    // An option wins over the environment, which is why rs485:/dev/ignored never shows up. The
    // short options are made into a full text before the check: --rs485 /dev/x with --baud fast
    // becomes rs485:/dev/x@fast, and the refusal quotes that joined text after the name of its
    // source. Options that contradict each other are refused, not ranked.
    const std::vector<Case> cases = {
        {{{}, "10.0.0.5", {}, {}}, nullptr, "card1 udp:10.0.0.5"},
        {{{}, "localhost:4001", {}, {}}, nullptr, "card1 udp:localhost:4001"},
        {{{}, {}, "/dev/ttyUSB0", "9600"}, nullptr, "card1 rs485:/dev/ttyUSB0@9600"},
        {{{}, {}, {}, {}}, "rs485:/dev/ttyS1@57600", "card1 rs485:/dev/ttyS1@57600"},
        {{{}, "10.0.0.5", {}, {}}, "rs485:/dev/ignored", "card1 udp:10.0.0.5"},
        {{{"x=udp:10.0.0.7"}, {}, {}, {}}, "udp:10.9.9.9", "x udp:10.0.0.7"},
        {{}, nullptr, "no card given: use --card URI, --udp ADDRESS, --rs485 DEVICE or SARNEL_CARD"},
        {{}, "", "no card given: use --card URI, --udp ADDRESS, --rs485 DEVICE or SARNEL_CARD"},
        {{{}, "999.1.1.1", {}, {}},
         nullptr,
         "--udp: 'udp:999.1.1.1' " + std::string(kUdpForm) + ": 999 is above 255"},
        {{{}, {}, "/dev/x", "fast"},
         nullptr,
         "--rs485 with --baud: 'rs485:/dev/x@fast' " + std::string(kRs485Form) +
             ": the line rate 'fast' is not 1 to 100000000 bits per second"},
        {{{}, {}, {}, {}},
         "tcp:10.0.0.5",
         "SARNEL_CARD: 'tcp:10.0.0.5' is neither udp:ADDRESS[:PORT] nor rs485:DEVICE[@BAUD]"},
        {{{}, "10.0.0.5", "/dev/x", {}}, nullptr, "--udp and --rs485 exclude each other"},
        {{{"udp:10.0.0.5"}, "10.0.0.6", {}, {}}, nullptr, "--card excludes --udp and --rs485"},
        {{{}, "10.0.0.5", {}, "9600"}, nullptr, "--baud needs --rs485 DEVICE"},
    };
    for (const Case& c : cases) {
        std::string found;
        const std::string refusal = Refusal([&] {
            const std::vector<CardChoice> cards = choose_cards(c.sources, c.environment);
            // Reading front() relies on choose_cards throwing when there is no card at all: an
            // empty vector has no first element to read.
            found = cards.front().name + " " + cards.front().uri;
        });
        EXPECT_EQ(refusal.empty() ? found : refusal, c.expected);
    }
}
