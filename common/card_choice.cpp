// Card texts and names from the command line, checked with the library before any card is opened.
#include "card_choice.h"

#include <arpa/inet.h>

#include "card_lock.h"
#include "exit_status.h"
#include "sarnel_card.h"

namespace sarnel_common {

namespace {

// Turns the card texts of the command line or the environment into names, checked uris and links.
// choose_cards picks the one source that counts, and each text then passes through check_uri,
// directly or by way of parse_cards and parse_card. The library alone decides whether a uri is
// valid; the checks written here run after it has refused one, to find words for the reason. The
// problem helpers return an empty text when they find nothing, and the functions above them turn a
// problem into a UsageError.
constexpr const char* kUdpScheme = "udp:";
constexpr const char* kRs485Scheme = "rs485:";
constexpr const char* kUdpForm = "is not udp:ADDRESS[:PORT] (an IPv4 address or a host name that resolves)";
constexpr const char* kRs485Form = "is not rs485:DEVICE[@BAUD]";
constexpr int kLastUnitId = 247;

// True for an empty text as well, so callers that need at least one character test for that
// themselves.
bool only_of(const std::string& text, const char* allowed) {
    return text.find_first_not_of(allowed) == std::string::npos;
}

bool plain_name(const std::string& name) {
    return !name.empty() && only_of(name, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");
}

bool digits(const std::string& text) {
    return !text.empty() && only_of(text, "0123456789");
}

// The number of a text of digits, or -1 when it is above `most`.
long number_up_to(const std::string& text, long most) {
    long n = 0;
    for (const char c : text) {
        // The text must hold digits only. Stopping as soon as n passes `most` keeps the sum small
        // however long the text is: for a port, n gets no higher than 655359.
        n = n * 10 + (c - '0');
        if (n > most)
            return -1;
    }
    return n;
}

// The library takes a port or a line rate of at most 10 digits.
constexpr std::size_t kMostDigits = 10;

// Why `text` (after `mark` in the uri) is no number from 1 to `most`, or "" when it is one.
std::string number_problem(const std::string& what, const std::string& text, char mark, long most,
                           const std::string& unit) {
    if (text.empty())
        return std::string("no ") + what + " after '" + mark + "'";
    const std::string range = " is not 1 to " + std::to_string(most) + unit;
    // The digit test comes first because number_up_to does not check its characters. Below 1
    // covers both 0 and the -1 for too large: 70000 as a port gives -1.
    if (!digits(text) || number_up_to(text, most) < 1)
        return "the " + what + " '" + text + "'" + range;
    // Reached only by values in range, so it catches leading zeros: 00000000080 is 80, but has 11
    // digits.
    if (text.size() > kMostDigits)
        return "the " + what + " '" + text + "' has more than " + std::to_string(kMostDigits) + " digits";
    return "";
}

// Why an address of digits and dots is no dotted-decimal IPv4 address (as inet_pton reads one).
std::string dotted_problem(const std::string& address) {
    // Starts with one empty part and opens another at each dot, so "1..2" and "1.2." both leave an
    // empty part for the check below.
    std::vector<std::string> parts(1);
    for (const char c : address) {
        if (c == '.')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    for (const std::string& part : parts) {
        if (part.empty())
            return address + " has an empty number";
    }
    // Checked after the empty parts, so "1.2.3" is told that it has 3 numbers, while "1.2.3." is
    // told of the empty one.
    if (parts.size() != 4)
        return address + " has " + std::to_string(parts.size()) +
               (parts.size() == 1 ? " number" : " numbers") + ", not four";
    for (const std::string& part : parts) {
        if (number_up_to(part, 255) < 0)
            return part + " is above 255";
        // "010" is refused although its value is in range, because some readers take a leading
        // zero for octal. A single "0" passes.
        if (part.size() > 1 && part[0] == '0')
            return part + " has a leading zero (each number is 0 to 255 in decimal, as 127.0.0.1)";
    }
    return address + " is not four numbers 0 to 255";
}

// Why `host` is no host name the library looks up, or "" when it is one: labels of letters, digits
// and '-' (not first or last), 1 to 63 each, 253 in all with one trailing dot allowed, and not a
// number in a form other than dotted decimal.
std::string host_problem(const std::string& host) {
    constexpr std::size_t kMostName = 253;
    constexpr std::size_t kMostLabel = 63;
    if (host.size() > kMostName)
        return "the host name is " + std::to_string(host.size()) + " characters long, above " +
               std::to_string(kMostName);
    const std::size_t bad =
        host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.");
    if (bad != std::string::npos)
        return "the host " + host + " holds '" + host[bad] + "': a host name is letters, digits, '-' and '.'";
    // Needs a host that is not empty, which udp_problem makes sure of. Only one final dot is taken
    // off, so "a.." still ends in an empty label and is refused.
    const std::string body = host.back() == '.' ? host.substr(0, host.size() - 1) : host;
    std::size_t start = 0;
    // Goes from dot to dot, and the label after the last dot ends the loop: "a.b-" passes "a" and
    // is refused at "b-".
    for (;;) {
        const std::size_t dot = body.find('.', start);
        const std::string label =
            body.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (label.empty())
            return "the host " + host + " has an empty label (two dots, or a dot first)";
        if (label.size() > kMostLabel)
            return "the host " + host + " has a label of " + std::to_string(label.size()) +
                   " characters, above " + std::to_string(kMostLabel);
        if (label.front() == '-' || label.back() == '-')
            return "the host " + host + " has a label that begins or ends with '-': " + label;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    in_addr numeric{};
    // inet_aton also reads forms such as 0x7f.1, which pass as labels of letters and digits.
    // Without this test they would be reported as names that do not resolve.
    if (inet_aton(host.c_str(), &numeric) != 0)
        return host + " is an address in another form than dotted decimal (hexadecimal, octal or fewer "
                      "than four numbers): write it as four decimal numbers 0 to 255";
    return "";
}

std::string udp_problem(const std::string& rest) {
    const std::size_t colon = rest.find(':');
    const std::string address = rest.substr(0, colon);
    // The port is judged before the address, so a text with both wrong is told about the port.
    // Everything after the first colon counts as port: "80:90" fails as no number.
    if (colon != std::string::npos) {
        const std::string problem = number_problem("port", rest.substr(colon + 1), ':', 65535, "");
        if (!problem.empty())
            return problem;
    }
    if (address.empty())
        return "no address";
    // A text of digits and dots is meant as an address, so it gets the IPv4 wording and not that
    // of a host name.
    if (only_of(address, "0123456789."))
        return dotted_problem(address);
    const std::string problem = host_problem(address);
    // With the port and the form of the name in order, the lookup is what remains as the reason
    // for the library's refusal.
    return problem.empty() ? "the host " + address + " does not resolve to an IPv4 address" : problem;
}

std::string rs485_problem(const std::string& rest) {
    // The last '@' marks the line rate, so an earlier one stays part of the device path.
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        const std::string problem =
            number_problem("line rate", rest.substr(at + 1), '@', 100'000'000, " bits per second");
        if (!problem.empty())
            return problem;
    }
    return "no device";
}

} // namespace

CardNaming numbered_names() {
    return CardNaming{false, "card", "letters, digits, _ and -", plain_name};
}

CardNaming unit_id_names() {
    return CardNaming{true, "", "a unit id, 1 to 247", [](const std::string& name) {
                          // digits() also refuses an empty name, so name[0] exists. "07" and "0"
                          // fail on the first digit, and 248 fails because number_up_to gives -1.
                          return digits(name) && name[0] != '0' && number_up_to(name, kLastUnitId) >= 1;
                      }};
}

CardNaming required_names() {
    return CardNaming{true, "", "letters, digits, _ and -", plain_name};
}

std::string uri_problem(const std::string& uri) {
    // A uri the library takes is never second-guessed here, so these rules cannot refuse what the
    // library would open.
    if (sarnel_uri_check(uri.c_str()) == SARNEL_OK)
        return "";
    std::string detail;
    std::string form;
    switch (sarnel_uri_link(uri.c_str())) {
    case SARNEL_LINK_UDP:
        form = kUdpForm;
        detail = udp_problem(uri.substr(std::string(kUdpScheme).size()));
        break;
    case SARNEL_LINK_RS485:
        form = kRs485Form;
        detail = rs485_problem(uri.substr(std::string(kRs485Scheme).size()));
        break;
    default:
        return "is neither udp:ADDRESS[:PORT] nor rs485:DEVICE[@BAUD]";
    }
    return form + ": " + detail;
}

void check_uri(const std::string& what, const std::string& uri) {
    const std::string problem = uri_problem(uri);
    if (!problem.empty())
        throw UsageError(what + ": '" + uri + "' " + problem);
}

int card_link(const std::string& what, const std::string& uri) {
    check_uri(what, uri);
    return sarnel_uri_link(uri.c_str());
}

CardChoice parse_card(const std::string& text, std::size_t position, const CardNaming& naming,
                      const std::string& what) {
    // The default name counts all positions, not just the unnamed cards: with "a=URI" first, an
    // unnamed second card is card2, not card1.
    CardChoice choice{naming.prefix + std::to_string(naming.first + position), text, 0};
    const std::size_t equals = text.find('=');
    const std::size_t colon = text.find(':');
    // An '=' after the first colon belongs to the uri, so "rs485:/dev/x=1" is a bare uri and not a
    // card with a name.
    if (equals != std::string::npos && (colon == std::string::npos || colon > equals)) {
        choice.name = text.substr(0, equals);
        choice.uri = text.substr(equals + 1);
        // A naming without a `valid` function refuses every NAME, since calling an empty
        // std::function would throw another exception. "=URI" gives an empty name, which
        // plain_name refuses.
        if (!naming.valid || !naming.valid(choice.name))
            throw UsageError(what + ": '" + choice.name + "' is not a card name (" + naming.what + ")");
    } else if (naming.required) {
        throw UsageError(what + ": '" + text + "' has no NAME= (" + naming.what + ")");
    }
    choice.link = card_link(what, choice.uri);
    return choice;
}

std::vector<CardChoice> parse_cards(const std::vector<std::string>& texts, const CardNaming& naming,
                                    const std::string& what) {
    std::vector<CardChoice> cards;
    std::vector<std::string> keys; // each card's lock file name: its resolved address and port or real path
    for (std::size_t i = 0; i < texts.size(); ++i) {
        cards.push_back(parse_card(texts[i], i, naming, what));
        const CardChoice& card = cards.back();
        // Added in step with the card, so keys[j] belongs to cards[j] in the comparison below.
        keys.push_back(CardLock::file_name(card.uri));
        // Compares with earlier cards only, stopping before the one just added: for the third
        // card, j is 0 and 1.
        for (std::size_t j = 0; j + 1 < cards.size(); ++j) {
            // Default names take part too: "card2=URI" followed by an unnamed card clashes,
            // because the second is card2 by its position.
            if (cards[j].name == card.name)
                throw UsageError(what + ": the name '" + card.name + "' is given twice");
            // An empty key identifies no card, so two of them do not count as the same one.
            if (!keys.back().empty() && keys[j] == keys.back())
                throw UsageError(what + ": " + card.uri + " is given twice" +
                                 (cards[j].uri == card.uri ? "" : " (first as " + cards[j].uri + ")"));
        }
    }
    return cards;
}

std::vector<CardChoice> choose_cards(const CardSources& sources, const char* environment,
                                     const CardNaming& naming) {
    // Options that contradict each other are refused before a source is chosen, so none is
    // silently ignored.
    if (sources.udp && sources.rs485)
        throw UsageError("--udp and --rs485 exclude each other");
    if (!sources.cards.empty() && (sources.udp || sources.rs485))
        throw UsageError("--card excludes --udp and --rs485");
    if (sources.baud && !sources.rs485)
        throw UsageError("--baud needs --rs485 DEVICE");
    const std::string first = naming.prefix + std::to_string(naming.first);
    std::string what;
    std::string uri;
    if (sources.udp) {
        what = "--udp";
        uri = kUdpScheme + *sources.udp;
    } else if (sources.rs485) {
        // The options are put together as a uri so that the same check applies to them: --rs485
        // /dev/ttyS0 with --baud 9600 becomes rs485:/dev/ttyS0@9600.
        what = sources.baud ? "--rs485 with --baud" : "--rs485";
        uri = kRs485Scheme + *sources.rs485 + (sources.baud ? "@" + *sources.baud : "");
    } else if (!sources.cards.empty()) {
        // Cards given by option win, and the environment is then not looked at, not even for
        // errors.
        return parse_cards(sources.cards, naming);
    } else if (environment && *environment) {
        what = "SARNEL_CARD";
        uri = environment;
    } else {
        throw UsageError("no card given: use --card URI, --udp ADDRESS, --rs485 DEVICE or SARNEL_CARD");
    }
    check_uri(what, uri);
    // The single card gets the default name without a look at the naming's `required` or `valid`,
    // as there is no place for a NAME in these sources.
    return {CardChoice{first, uri, sarnel_uri_link(uri.c_str())}};
}

} // namespace sarnel_common
