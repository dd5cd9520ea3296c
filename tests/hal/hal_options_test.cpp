// sarnel-hal's command line: cards and their instance names, ranges, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exit_status.h"
#include "options.h"

namespace {

// The outcome of one parse. A refusal leaves options empty and puts its text in error; a success
// fills options and leaves error empty, so tests print error when options is unexpectedly missing.
struct Parsed {
    std::optional<sarnel_hal::Options> options;
    std::string error;
};

// Runs the real parser on the given words as main would. The words are taken by value because argv
// needs writable char pointers, and these point straight into the strings of this copy.
Parsed Parse(std::vector<std::string> words) {
    // The program name has to go in before any pointer is taken: inserting at the front moves the
    // strings, and pointers gathered earlier would dangle.
    words.insert(words.begin(), "sarnel-hal");
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    // As in main, argv ends with a null pointer that argc does not count, which is why
    // words.size() is passed below and not argv.size().
    argv.push_back(nullptr);
    Parsed p;
    sarnel_common::Log log("sarnel-hal", false);
    try {
        p.options = sarnel_hal::parse_options(static_cast<int>(words.size()), argv.data(), log);
    } catch (const sarnel_common::UsageError& e) {
        // Only a usage error counts as a refusal. Another exception type leaves Parse and fails
        // the test that called it.
        p.error = e.what();
    }
    return p;
}

TEST(HalOptions, CardsAreNumberedByTheirPlaceUnlessNamed) {
    // Mixes "--card value" with "--card=value". In the second card the first '=' ends the option
    // and the next one ends the name, giving "dro" and the uri after it. The named card still
    // takes place 1, so the third is sarnel.2, not sarnel.1.
    const Parsed p = Parse({"--card", "udp:192.168.0.100", "--card=dro=rs485:/dev/ttyUSB0@57600", "--card",
                            "rs485:/dev/serial/by-id/a=b"});
    // ASSERT, not EXPECT: the lines below dereference options and must not run on an empty one.
    ASSERT_TRUE(p.options) << p.error;
    ASSERT_EQ(p.options->cards.size(), 3u);
    EXPECT_EQ(p.options->cards[0].name, "sarnel.0");
    EXPECT_EQ(p.options->cards[0].uri, "udp:192.168.0.100");
    EXPECT_EQ(p.options->cards[1].name, "dro");
    EXPECT_EQ(p.options->cards[1].uri, "rs485:/dev/ttyUSB0@57600");
    // An '=' after the scheme's ':' belongs to the uri.
    EXPECT_EQ(p.options->cards[2].name, "sarnel.2");
    EXPECT_EQ(p.options->cards[2].uri, "rs485:/dev/serial/by-id/a=b");
}

TEST(HalOptions, DefaultsAndValues) {
    Parsed p = Parse({"--card", "udp:10.0.0.1"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->rate, 100);
    EXPECT_EQ(p.options->rate_option, "");           // the cap's warning says "the default rate"
    EXPECT_EQ(p.options->keeper.wait.timeout_ms, 0); // the link's own
    EXPECT_EQ(p.options->keeper.wait.retries, 0);
    EXPECT_EQ(p.options->keeper.lost_after, 3);
    EXPECT_FALSE(p.options->keeper.shared);
    EXPECT_TRUE(p.options->keeper.writes);
    EXPECT_TRUE(p.options->keeper.probe_events);
    EXPECT_EQ(p.options->keeper.event_queue, 256u);
    EXPECT_EQ(p.options->outputs_on_exit, sarnel_hal::OutputsOnExit::kKeep);
    // For --lost-after and --queue, 1 is the smallest value taken; Refusals shows 0 turned down
    // for both.
    p = Parse({"--rate", "1000", "--reply-timeout=20", "--retries", "2", "--lost-after", "1", "--queue", "1",
               "--outputs-on-exit", "off", "--card", "udp:10.0.0.1"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->rate, 1000);
    EXPECT_EQ(p.options->rate_option, "--rate");
    EXPECT_EQ(p.options->keeper.wait.timeout_ms, 20);
    EXPECT_EQ(p.options->keeper.wait.retries, 2);
    EXPECT_EQ(p.options->keeper.lost_after, 1);
    EXPECT_EQ(p.options->keeper.event_queue, 1u);
    EXPECT_EQ(p.options->outputs_on_exit, sarnel_hal::OutputsOnExit::kOff);
    p = Parse({"--outputs-on-exit=off", "--outputs-on-exit=keep", "--card", "udp:10.0.0.1"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->outputs_on_exit, sarnel_hal::OutputsOnExit::kKeep); // the last one given
    // --timeout, the old name, still sets the reply wait; --shared only reads.
    p = Parse({"--timeout", "30", "--shared", "--card", "udp:10.0.0.1"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->keeper.wait.timeout_ms, 30);
    EXPECT_TRUE(p.options->keeper.shared);
}

// The same lack of a card is an error in Refusals, so these options must be honoured before the
// check for cards.
TEST(HalOptions, HelpAndVersionNeedNoCard) {
    EXPECT_TRUE(Parse({"--help"}).options->help);
    EXPECT_TRUE(Parse({"-h"}).options->help);
    EXPECT_TRUE(Parse({"--version"}).options->version);
}

TEST(HalOptions, Refusals) {
    const struct {
        std::vector<std::string> words;
        // Matched as a substring: a short one such as "--rate" proves only that the error names
        // the option, while a longer one also pins the wording.
        const char* reason; // a part of the error text
    } kCases[] = {
        {{}, "no card"},
        {{"--rate", "100"}, "no card"},
        {{"--card"}, "--card needs a value"},
        // Card texts, checked by the library as every program checks them.
        {{"--card", "tcp:1.2.3.4"}, "--card: 'tcp:1.2.3.4' is neither udp:"},
        {{"--card", "udp:"}, "--card: 'udp:' is not udp:ADDRESS"},
        {{"--card", "udp:300.1.1.1"}, "--card: 'udp:300.1.1.1' is not udp:ADDRESS"},
        {{"--card", "udp:10.0.0.5:0"}, "--card: 'udp:10.0.0.5:0' is not udp:ADDRESS"},
        {{"--card", "rs485:/dev/x@0"}, "--card: 'rs485:/dev/x@0' is not rs485:DEVICE"},
        {{"--card", "192.168.0.100"}, "--card: '192.168.0.100' is neither"},
        {{"--card", "dro=udp:300.1.1.1"}, "--card: 'udp:300.1.1.1'"},
        // Instance names, by HAL's rule.
        {{"--card", "=udp:1.2.3.4"}, "'' is not a card name (1 to 30 letters"},
        {{"--card", "a b=udp:1.2.3.4"}, "'a b' is not a card name"},
        {{"--card", ".x=udp:1.2.3.4"}, "'.x' is not a card name"},
        {{"--card", "x.=udp:1.2.3.4"}, "'x.' is not a card name"},
        {{"--card", std::string(31, 'n') + "=udp:1.2.3.4"}, "is not a card name"},
        {{"--card", "a=udp:1.2.3.4", "--card", "a=udp:1.2.3.5"}, "the name 'a' is given twice"},
        {{"--card", "udp:1.2.3.4", "--card", "sarnel.0=udp:1.2.3.5"}, "the name 'sarnel.0' is given twice"},
        {{"--card", "udp:1.2.3.4", "--rate", "0"}, "--rate: '0' is not a whole number from 1 to 10000"},
        {{"--card", "udp:1.2.3.4", "--rate", "10001"}, "--rate"},
        {{"--card", "udp:1.2.3.4", "--rate", "1e3"}, "--rate"},
        {{"--card", "udp:1.2.3.4", "--reply-timeout", "0"}, "--reply-timeout: '0'"},
        {{"--card", "udp:1.2.3.4", "--reply-timeout", "60001"}, "--reply-timeout"},
        {{"--card", "udp:1.2.3.4", "--timeout", "0"}, "--reply-timeout: '0'"},
        {{"--card", "udp:1.2.3.4", "--retries", "-1"}, "--retries"},
        {{"--card", "udp:1.2.3.4", "--retries", "101"}, "--retries"},
        {{"--card", "udp:1.2.3.4", "--lost-after", "0"}, "--lost-after"},
        {{"--card", "udp:1.2.3.4", "--queue", "0"}, "--queue"},
        {{"--card", "udp:1.2.3.4", "--outputs-on-exit", "Off"},
         "bad value for --outputs-on-exit: 'Off' (keep or off)"},
        {{"--card", "udp:1.2.3.4", "--outputs-on-exit"}, "--outputs-on-exit needs a value"},
        {{"--card", "udp:1.2.3.4", "--shared", "--outputs-on-exit", "off"}, "--shared never does"},
        {{"--card", "udp:1.2.3.4", "--shared=yes"}, "unknown option"},
        {{"--card", "udp:1.2.3.4", "--bogus"}, "unknown option '--bogus'"},
        {{"--card", "udp:1.2.3.4", "extra"}, "unexpected argument 'extra'"},
        {{"--help=yes"}, "unknown option"},
    };
    // The checks are EXPECTs, so one failing case does not hide those after it; the reason printed
    // tells which case failed.
    for (const auto& c : kCases) {
        const Parsed p = Parse(c.words);
        EXPECT_FALSE(p.options) << c.reason;
        EXPECT_NE(p.error.find(c.reason), std::string::npos)
            << "error: " << p.error << "\nwanted: " << c.reason;
    }
}

TEST(HalOptions, LongestNameFitsHalNames) {
    // Parentheses are needed here: with braces, the string would be made of two characters, the
    // length taken as one and 'n' as the other.
    const std::string name(sarnel_hal::kMaxNameLength, 'n');
    const Parsed p = Parse({"--card", name + "=udp:1.2.3.4"});
    ASSERT_TRUE(p.options) << p.error;
    // The longest pin, NAME.position-scale-x, within HAL_NAME_LEN (47).
    EXPECT_LE((name + ".position-scale-x").size(), 47u);
}

} // namespace
