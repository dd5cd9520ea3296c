// The daemon's settings: command line, config file, which wins, and what is refused.
#include <gtest/gtest.h>

#include "options.h"
#include "sarnel_card.h"
#include "scratch_dir.h"

using namespace sarnel_mqtt;

namespace {

// Fixes the host name, which becomes the bridge's id when there are several cards, so that the
// results do not depend on the machine the tests run on.
ParseOutcome Parse(const std::vector<std::string>& args, const std::string& hostName = "localhost") {
    return parse_options(args, hostName);
}

} // namespace

TEST(Options, DefaultsWithTheRequiredOnes) {
    const auto r = Parse({"--name", "line1", "--udp", "127.0.6.9"});
    // Stops here when there are no options, as the lines below dereference them; the usage text
    // then says why. The other tests do the same.
    ASSERT_TRUE(r.options) << r.usage;
    const Options& o = *r.options;
    ASSERT_EQ(o.cards.size(), 1u);
    EXPECT_EQ(o.cards[0].name, "line1");
    EXPECT_EQ(o.cards[0].uri, "udp:127.0.6.9");
    // With a single card and no --id, the bridge takes the card's name as its id.
    EXPECT_EQ(o.id, "line1");
    // 0 means that no timeout was given: as an argument, --reply-timeout 0 is refused.
    EXPECT_EQ(o.reply_timeout_ms, 0);
    EXPECT_EQ(o.retries, 0);
    EXPECT_TRUE(o.confirm);
    EXPECT_FALSE(o.resolution);
    EXPECT_FALSE(o.discovery_prefix);
    EXPECT_EQ(o.broker_host, "localhost");
    EXPECT_EQ(o.broker_port, 1883);
    EXPECT_EQ(o.rate, 50);
    EXPECT_EQ(o.prefix, "sarnel");
    EXPECT_FALSE(o.allow_commands);
    EXPECT_FALSE(o.verbose);
}

// A value may follow its option after '=' or as the next argument, and this command line mixes
// both. The values differ from the defaults of the test above, so an option that is parsed but not
// stored shows up.
TEST(Options, EveryOptionInBothGnuForms) {
    const auto r = Parse({"--name=c2",
                          "--rs485",
                          "/dev/ttyUSB1",
                          "--baud=9600",
                          "--broker",
                          "broker.plant:1999",
                          "--rate=100",
                          "--prefix",
                          "plant/hall 3",
                          "--allow-commands",
                          "--username=u",
                          "--password-file",
                          "/run/pw",
                          "--tls-ca=/etc/ca.pem",
                          "-v",
                          "--reply-timeout=200",
                          "--retries",
                          "3",
                          "--resolution=5",
                          "--no-confirm",
                          "--id",
                          "hall",
                          "--homeassistant-discovery",
                          "--trace",
                          "/var/log/c2.pcapng",
                          "--trace-max=2"});
    ASSERT_TRUE(r.options) << r.usage;
    const Options& o = *r.options;
    ASSERT_EQ(o.cards.size(), 1u);
    EXPECT_EQ(o.cards[0].name, "c2");
    // The link options are folded into one URI, the device and then the baud rate after '@', so
    // that a card given this way looks the same as one given with --card.
    EXPECT_EQ(o.cards[0].uri, "rs485:/dev/ttyUSB1@9600");
    EXPECT_EQ(o.id, "hall");
    EXPECT_EQ(o.reply_timeout_ms, 200);
    EXPECT_EQ(o.retries, 3);
    EXPECT_EQ(o.resolution, 5);
    EXPECT_FALSE(o.confirm);
    // The value of --homeassistant-discovery is optional. The next argument here is --trace, which
    // is an option and not a value, so the default prefix is taken.
    EXPECT_EQ(o.discovery_prefix, "homeassistant");
    EXPECT_EQ(o.trace, "/var/log/c2.pcapng");
    // --trace-max counts in millions of bytes: 2 gives 2000000, not 2 times 1048576.
    EXPECT_EQ(o.trace_max_bytes, 2000000u);
    EXPECT_EQ(o.broker_host, "broker.plant");
    EXPECT_EQ(o.broker_port, 1999);
    EXPECT_EQ(o.rate, 100);
    EXPECT_EQ(o.prefix, "plant/hall 3");
    EXPECT_TRUE(o.allow_commands);
    EXPECT_EQ(o.username, "u");
    EXPECT_EQ(o.password_file, "/run/pw");
    EXPECT_EQ(o.tls_ca, "/etc/ca.pem");
    EXPECT_TRUE(o.verbose);
}

// The repeats mix the two forms, "--rate 10" and then "--rate=20", since the order on the command
// line decides and not the form. A repeated --name replaces the first and does not add a second
// card.
TEST(Options, TheLastOfARepeatedOptionCounts) {
    const auto r = Parse({"--name", "a", "--udp", "127.0.6.9", "--rate", "10", "--rate=20", "--name", "b"});
    ASSERT_TRUE(r.options) << r.usage;
    EXPECT_EQ(r.options->rate, 20);
    EXPECT_EQ(r.options->cards[0].name, "b");
}

// The default port depends on another option, so it can be settled only once it is known whether
// --tls-ca was given.
TEST(Options, TlsTakesPort8883UnlessOneIsGiven) {
    auto r = Parse({"--name", "a", "--udp", "127.0.6.9", "--tls-ca", "/ca"});
    ASSERT_TRUE(r.options);
    EXPECT_EQ(r.options->broker_port, 8883);
    r = Parse({"--name", "a", "--udp", "127.0.6.9", "--tls-ca", "/ca", "--broker", "b"});
    ASSERT_TRUE(r.options);
    // A broker without a port changes the host and leaves the choice of port to TLS.
    EXPECT_EQ(r.options->broker_host, "b");
    EXPECT_EQ(r.options->broker_port, 8883);
    r = Parse({"--name", "a", "--udp", "127.0.6.9", "--tls-ca", "/ca", "--broker", "b:1883"});
    ASSERT_TRUE(r.options);
    // 1883 is also the default without TLS, so the parser has to keep apart a port that was given
    // and one that was not; comparing the number with the default would wrongly turn this into
    // 8883.
    EXPECT_EQ(r.options->broker_port, 1883);
}

// The file sets name and rate too, and the command line overrides just these two; the other
// settings come from the file. The comment and the empty line at the top are skipped, and the
// quotes around the prefix are not part of its value.
TEST(Options, ConfigFileWithCommentsAndTheCommandLineWinning) {
    ScratchDir dir;
    const std::string file = dir.Write("mqtt-line1.conf", "# the card in hall 3\n"
                                                          "\n"
                                                          "udp = 127.0.6.9\n"
                                                          "broker = 127.0.6.1:1884\n"
                                                          "rate = 20\n"
                                                          "prefix = \"plant/hall3\"\n"
                                                          "allow-commands = true\n"
                                                          "username = bridge\n"
                                                          "password-file = /run/credentials/pw\n"
                                                          "name = from-file\n");
    const auto r = Parse({"--config", file, "--name", "line1", "--rate", "30"});
    ASSERT_TRUE(r.options) << r.usage;
    const Options& o = *r.options;
    EXPECT_EQ(o.cards[0].name, "line1");
    EXPECT_EQ(o.rate, 30);
    EXPECT_EQ(o.cards[0].uri, "udp:127.0.6.9");
    EXPECT_EQ(o.broker_host, "127.0.6.1");
    EXPECT_EQ(o.broker_port, 1884);
    EXPECT_EQ(o.prefix, "plant/hall3");
    EXPECT_TRUE(o.allow_commands);
    EXPECT_EQ(o.username, "bridge");
    EXPECT_EQ(o.password_file, "/run/credentials/pw");
}

// On the command line a flag is on by being there, but in a file it has a value, so "= false" must
// leave it off and not count as a mention of it.
TEST(Options, ConfigFlagsCanBeOff) {
    ScratchDir dir;
    const std::string file = dir.Write("c.conf", "allow-commands = false\nverbose = false\n");
    const auto r = Parse({"--config", file, "--name", "a", "--udp", "127.0.6.9"});
    ASSERT_TRUE(r.options) << r.usage;
    EXPECT_FALSE(r.options->allow_commands);
    EXPECT_FALSE(r.options->verbose);
}

TEST(Options, BadConfigFilesAreUsageErrors) {
    ScratchDir dir;
    const struct {
        const char* text;
        // A word that the reason has to contain, here the name of the setting at fault. In the
        // last row it is the second of the two links, as a card has only one.
        const char* part; // of the reason
    } cases[] = {
        {"udp = 127.0.6.9\ncolour = blue\n", "colour"},
        {"udp = 127.0.6.9\npassword = secret\n", "password"}, // a password never sits in a config
        {"udp = 127.0.6.9\nrate = 0\n", "rate"},
        {"rs485 = /dev/ttyUSB0\nbaud = 12\n", "baud"},
        {"udp = 127.0.6.9\nprefix = a/+/b\n", "prefix"},
        {"udp = 127.0.6.9\nrs485 = /dev/ttyUSB0\n", "rs485"},
    };
    for (const auto& c : cases) {
        const std::string file = dir.Write("bad.conf", c.text);
        // The name comes from the command line, so that a missing one cannot be the reason and the
        // file alone is at fault.
        const auto r = Parse({"--config", file, "--name", "a"});
        EXPECT_FALSE(r.options) << c.text;
        EXPECT_NE(r.usage, "") << c.text;
        EXPECT_NE(r.usage.find(c.part), std::string::npos) << r.usage;
        // The reason may name the setting "password" but must not repeat its value, because
        // messages end up in logs and on terminals.
        EXPECT_EQ(r.usage.find("secret"), std::string::npos) << r.usage;
        // Position 0 means that the message begins with the file's path, which is stronger than
        // containing it somewhere.
        EXPECT_EQ(r.usage.find(file + ":"), 0u) << r.usage; // the file and its line
    }
    // The path is that of a written file with a suffix added, so its folder exists and the file
    // does not. A config that was asked for but cannot be found is an error and not an empty
    // config.
    const auto missing =
        Parse({"--config", dir.Write("x", "") + ".missing", "--name", "a", "--udp", "127.0.6.9"});
    EXPECT_NE(missing.usage, "");
    EXPECT_FALSE(missing.options);
}

TEST(Options, UsageErrorsSayWhyInOneLine) {
    // Where a row begins with a valid name and UDP link, what follows them is the cause of the
    // refusal. Numbers are mostly tried just outside their range: --lost-after takes 1 to 1000, so
    // 0 and 1001 are refused. Names and prefixes are refused for what MQTT topics reserve, such as
    // the wildcards '+' and '#', a slash within a name, and a leading '$'.
    const std::vector<std::vector<std::string>> cases = {
        {"--udp", "127.0.6.9"},                                 // no name
        {"--name", "a"},                                        // no link
        {"--name", "a", "--udp", "127.0.6.9", "--rs485", "/x"}, // both links
        {"--name", "a/b", "--udp", "127.0.6.9"},
        {"--name", "a+", "--udp", "127.0.6.9"},
        {"--name", "#", "--udp", "127.0.6.9"},
        {"--name", "", "--udp", "127.0.6.9"},
        {"--name", "a\tb", "--udp", "127.0.6.9"},
        {"--name", "\xff", "--udp", "127.0.6.9"},
        {"--name", "a", "--udp", "127.0.6.9", "--rate", "0"},
        {"--name", "a", "--udp", "127.0.6.9", "--rate", "1001"},
        {"--name", "a", "--udp", "127.0.6.9", "--rate", "50.5"},
        {"--name", "a", "--rs485", "/x", "--baud", "12"},
        {"--name", "a", "--udp", "127.0.6.9", "--broker", "h:0"},
        {"--name", "a", "--udp", "127.0.6.9", "--prefix", "/sarnel"},
        {"--name", "a", "--udp", "127.0.6.9", "--prefix", "a//b"},
        {"--name", "a", "--udp", "127.0.6.9", "--password-file", "/pw"}, // needs --username
        {"--name", "a", "--udp", "127.0.6.9", "--password", "secret"},   // no such option
        {"--name", "a", "--udp", "127.0.6.9", "extra"},
        {"--name", "a", "--udp", "127.0.6.9", "--prefix", "$SYS"},
        {"--name", "a", "--udp", "127.0.6.9", "--prefix", "$share/x"},
        {"--name", "a", "--udp", "127.0.6.9", "--prefix", "a/+"},
        {"--name", "a", "--udp", "127.0.6.9", "--prefix", "#"},
        {"--name", "a", "--udp", "127.0.6.9", "--reply-timeout", "0"},
        {"--name", "a", "--udp", "127.0.6.9", "--reply-timeout", "60001"},
        {"--name", "a", "--udp", "127.0.6.9", "--retries", "101"},
        {"--name", "a", "--udp", "127.0.6.9", "--retries", "-1"},
        {"--name", "a", "--udp", "127.0.6.9", "--resolution", "3"},
        {"--name", "a", "--udp", "127.0.6.9", "--trace-max", "0"},
        {"--name", "a", "--udp", "127.0.6.9", "--homeassistant-discovery", "$SYS"},
        {"--name", "_bridge", "--udp", "127.0.6.9"},
        {"--card", "a=udp:127.0.6.9", "--udp", "127.0.6.9", "--name", "b"},
        {"--card", "a=udp:127.0.6.9", "--card", "a=udp:127.0.6.10"}, // two cards, one name
        {"--card", "udp:127.0.6.9"},                                 // no name
        {"--card", "a=tcp:127.0.6.9"},
        {"--card", "a=udp:"},
        {"--card", "a=rs485:"},
        {"--card", "a/b=udp:127.0.6.9"},
        {"--udp", "127.0.6.9", "--baud", "9600", "--name", "a"}, // --baud is for RS485
        {"--name", "a", "--udp", "300.1.1.1"},                   // checked when read
        {"--name", "a", "--udp", "127.0.6.9:0"},
        {"--name", "a", "--udp", "127.0.6.9", "--lost-after", "0"},
        {"--name", "a", "--udp", "127.0.6.9", "--lost-after", "1001"},
        {"--name", "a", "--udp", "127.0.6.9", "--homeassistant-rate", "0"},
        {"--name", "a", "--udp", "127.0.6.9", "--homeassistant-rate", "fast"},
        {"--name", "a", "--udp", "127.0.6.9", "--homeassistant-url", "ftp://plc"},
        {"--name", "a", "--udp", "127.0.6.9", "--homeassistant-manufacturer", ""},
        {"--card", "a"}, // a name alone only with --homeassistant-remove
    };
    for (const auto& args : cases) {
        const auto r = Parse(args);
        // The rows have no names of their own, so the arguments joined with blanks tell in a
        // failure message which one it was.
        std::string joined;
        for (const auto& a : args) {
            joined += a + " ";
        }
        EXPECT_FALSE(r.options) << joined;
        EXPECT_NE(r.usage, "") << joined;
        // out is for --help and --version alone; a usage error leaves it empty.
        EXPECT_EQ(r.out, "") << joined;
        EXPECT_EQ(r.usage.find('\n'), std::string::npos) << joined << r.usage; // one line, for the hint
    }
}

TEST(Options, HomeAssistantAndCardKeeperOptions) {
    const auto r =
        Parse({"--name", "a", "--udp", "127.0.6.9", "--homeassistant-discovery", "ha", "--homeassistant-rate",
               "0.5", "--homeassistant-legacy-ids", "--homeassistant-manufacturer", "ACME",
               "--homeassistant-url", "https://plc.local/", "--lost-after", "7", "--shared"});
    ASSERT_TRUE(r.options) << r.usage;
    // Here the next argument is not an option, so it is taken as the optional value, in place of
    // the default prefix.
    EXPECT_EQ(r.options->discovery_prefix, "ha");
    // 0.5 has an exact binary form, so comparing for equality is sound here; a rate such as 0.1
    // would depend on how both sides round.
    EXPECT_EQ(r.options->ha_rate, 0.5);
    EXPECT_TRUE(r.options->legacy_ids);
    EXPECT_EQ(r.options->manufacturer, "ACME");
    EXPECT_EQ(r.options->configuration_url, "https://plc.local/");
    EXPECT_EQ(r.options->lost_after, 7);
    EXPECT_TRUE(r.options->shared);
    EXPECT_FALSE(r.options->remove);
    // Removal: a name alone picks a card; the default discovery prefix holds.
    const auto remove = Parse({"--homeassistant-remove", "--card", "line 2", "--card", "b=udp:127.0.6.9"});
    ASSERT_TRUE(remove.options) << remove.usage;
    EXPECT_TRUE(remove.options->remove);
    // Only the card given as a bare name is listed for removal; card b, which comes with a link,
    // is not in this list.
    EXPECT_EQ(remove.options->remove_cards, std::vector<std::string>{"line 2"});
    EXPECT_EQ(remove.options->discovery_prefix, "homeassistant");
    const auto bad = Parse({"--name", "a", "--udp", "127.0.6.9", "--lost-after", "0"});
    // The whole message is compared up to the range: the option, the refused text in quotes and
    // the limits.
    EXPECT_NE(bad.usage.find("--lost-after: '0' is not a whole number from 1 to 1000"), std::string::npos)
        << bad.usage;
}

// Asks the card API about each number from 0 to 100 and expects the parser to agree, so the two
// lists cannot drift apart unnoticed. The unit is 0.0001 mm, so a resolution of 5 stands for
// 0.0005 mm.
TEST(Options, ResolutionsAreTheCardApisOnes) {
    for (int r = 0; r <= 100; ++r) {
        const auto parsed = Parse({"--name", "a", "--udp", "127.0.6.9", "--resolution", std::to_string(r)});
        // The API's answer is compared with 1 to make it a bool, the same type as has_value().
        EXPECT_EQ(parsed.options.has_value(), sarnel_resolution_valid(r) == 1) << r;
    }
    const auto refused = Parse({"--name", "a", "--udp", "127.0.6.9", "--resolution", "3"});
    EXPECT_NE(refused.usage.find("'3' is not 50, 20, 10, 5 or 1 (units of 0.0001 mm)"), std::string::npos)
        << refused.usage;
    // The help text names the accepted values as well, and has to change along with the message
    // above when the API's list does.
    EXPECT_NE(Parse({"--help"}).out.find("(50, 20, 10, 5 or 1)"), std::string::npos);
}

// Neither option yields settings, yet neither is an error: options and usage are both empty and
// the text is in out. A caller that takes missing options alone for a failure would be wrong here.
TEST(Options, HelpAndVersionGoToStandardOutput) {
    auto r = Parse({"--version"});
    EXPECT_FALSE(r.options);
    EXPECT_EQ(r.usage, "");
    // Compared whole, line ending included, so a new version number has to be entered here too.
    // The help text is only searched for one option, as its wording changes more often.
    EXPECT_EQ(r.out, "sarnel-mqtt 1.1.0\n");
    r = Parse({"--help"});
    EXPECT_FALSE(r.options);
    EXPECT_EQ(r.usage, "");
    EXPECT_NE(r.out.find("--allow-commands"), std::string::npos);
}

TEST(Options, BrokerAddresses) {
    const struct {
        // An IPv6 address needs brackets, which are not part of the host: "[::1]:8883" gives "::1"
        // and 8883. Without them "::1" is refused, since its colons cannot be told from the one
        // before a port.
        const char* text;
        bool ok;
        // The host and port of a refused row are placeholders and are not compared.
        const char* host;
        int port;
    } cases[] = {
        {"localhost", true, "localhost", 1883},
        {"127.0.6.1:1884", true, "127.0.6.1", 1884},
        {"broker.example:65535", true, "broker.example", 65535},
        {"[::1]", true, "::1", 1883},
        {"[::1]:8883", true, "::1", 8883},
        {"", false, "", 0},
        {":1883", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:12ab", false, "", 0},
        {"host:-1", false, "", 0},
        {"::1", false, "", 0},
        {"[::1", false, "", 0},
        {"[]:1883", false, "", 0},
        {"[nonsense]:1883", false, "", 0},
        {"[::1]x", false, "", 0},
        {"a b", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string host = "unchanged";
        // Set beforehand, as rows without a port expect 1883 back.
        int port = 1883;
        EXPECT_EQ(parse_broker(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            // A refused address must leave the caller's host as it was, so the function may store
            // it only after the whole text has been checked. The port is not checked in this case.
            EXPECT_EQ(host, "unchanged") << c.text;
        }
    }
}

TEST(Options, TheExampleConfigParses) {
    // The path is a macro that the build has to define. The name is given here, as the installed
    // unit does with its instance, and the link comes from the file.
    const auto r = Parse({"--config", SARNEL_MQTT_EXAMPLE_CONFIG, "--name", "line1"});
    ASSERT_TRUE(r.options) << r.usage;
    EXPECT_EQ(r.options->cards[0].uri, "udp:192.168.0.100");
    EXPECT_EQ(r.options->broker_port, 1883);
    // The example must leave commands off, so that someone who copies it does not let MQTT clients
    // switch outputs without having chosen to.
    EXPECT_FALSE(r.options->allow_commands);
}

TEST(Options, SeveralCardsOnTheCommandLine) {
    // Only the first '=' after --card ends the option and only the next one ends the name:
    // "--card=line2=rs485:..." is the card line2, and the rest is its URI, with baud rate or port
    // inside it.
    const auto r = Parse({"--card", "line1=udp:127.0.6.9", "--card=line2=rs485:/dev/ttyUSB0@9600", "--card",
                          "a-b_c=udp:localhost:4001"},
                         "plant-pc");
    ASSERT_TRUE(r.options) << r.usage;
    const Options& o = *r.options;
    // Stops here on a wrong count, as the lines below index the cards. They keep the order of the
    // command line.
    ASSERT_EQ(o.cards.size(), 3u);
    EXPECT_EQ(o.cards[0].name, "line1");
    EXPECT_EQ(o.cards[0].uri, "udp:127.0.6.9");
    EXPECT_EQ(o.cards[1].name, "line2");
    EXPECT_EQ(o.cards[1].uri, "rs485:/dev/ttyUSB0@9600");
    EXPECT_EQ(o.cards[2].uri, "udp:localhost:4001");
    EXPECT_EQ(o.id, "plant-pc"); // several cards: the host name

    const auto one = Parse({"--card", "line1=udp:127.0.6.9"});
    ASSERT_TRUE(one.options) << one.usage;
    EXPECT_EQ(one.options->id, "line1"); // one card: its name
    const auto named = Parse({"--card", "a=udp:127.0.6.9", "--card", "b=udp:127.0.6.10", "--id", "hall3"});
    ASSERT_TRUE(named.options) << named.usage;
    // An --id that is given wins over the host name, just as it wins over the name of a single
    // card.
    EXPECT_EQ(named.options->id, "hall3");
    // The host name becomes part of MQTT topics, where '+' is a wildcard, so this one cannot serve
    // as the id. The reason points to --id, which is the way out for a user who cannot rename the
    // machine.
    const auto badHost = Parse({"--card", "a=udp:127.0.6.9", "--card", "b=udp:127.0.6.10"}, "bad+host");
    EXPECT_NE(badHost.usage, "");
    EXPECT_NE(badHost.usage.find("--id"), std::string::npos) << badHost.usage;
}

TEST(Options, OneSectionPerCardAndTheUnitsName) {
    ScratchDir dir;
    // Settings above the first section hold for the whole bridge, those below a [card NAME] line
    // for that card. The name runs up to the closing bracket, blanks included, and a comment may
    // follow it.
    const std::string file = dir.Write("mqtt-hall.conf", "broker = 127.0.6.1\n"
                                                         "resolution = 5\n"
                                                         "[card line1]\n"
                                                         "uri = udp:127.0.6.9\n"
                                                         "\n"
                                                         "[card line 2]   # a name with a blank\n"
                                                         "uri = rs485:/dev/ttyUSB0\n"
                                                         "resolution = 1\n");
    // The installed unit runs --config FILE --name INSTANCE: the instance is then the bridge's id.
    const auto r = Parse({"--config", file, "--name", "hall"});
    // With card sections in the file, --name does not add or rename a card, and it is no clash
    // with them either: it becomes the bridge's id, "hall".
    ASSERT_TRUE(r.options) << r.usage;
    const Options& o = *r.options;
    ASSERT_EQ(o.cards.size(), 2u);
    EXPECT_EQ(o.cards[0].name, "line1");
    EXPECT_EQ(o.cards[0].uri, "udp:127.0.6.9");
    EXPECT_EQ(o.resolution_of("line1"), 5); // --resolution's
    EXPECT_EQ(o.cards[1].name, "line 2");
    EXPECT_EQ(o.cards[1].uri, "rs485:/dev/ttyUSB0");
    EXPECT_EQ(o.cards[0].link, SARNEL_LINK_UDP); // the layer's answer, for the rate cap per link
    EXPECT_EQ(o.cards[1].link, SARNEL_LINK_RS485);
    EXPECT_EQ(o.resolution_of("line 2"), 1); // its section's
    EXPECT_EQ(o.resolution, 5);
    EXPECT_EQ(o.id, "hall");
    EXPECT_EQ(o.broker_host, "127.0.6.1");

    // Cards on the command line replace the file's.
    const auto replaced = Parse({"--config", file, "--card", "x=udp:127.0.6.20"});
    ASSERT_TRUE(replaced.options) << replaced.usage;
    // One card and not three: --card does not add to the sections of the file.
    ASSERT_EQ(replaced.options->cards.size(), 1u);
    EXPECT_EQ(replaced.options->cards[0].name, "x");
}

TEST(Options, ConfigValuesAreTakenWholeOrRefusedWithFileAndLine) {
    ScratchDir dir;
    const struct {
        const char* line;
        bool ok;
        // Compared whole when the line is accepted, but only searched for in the message when it
        // is refused.
        const char* value; // what the setting holds, or a part of the reason
    } cases[] = {
        {"username = line one", true, "line one"},
        {"username = line one   # the hall", true, "line one"},
        {"username = \"line # one\"", true, "line # one"},
        {"username = \"line one\" # quoted", true, "line one"},
        {"username = line#one", true, "line#one"}, // '#' starts a comment only after a blank
        {"username = \"line one", false, "closing quote"},
        {"username = \"line\" one", false, "after the closing quote"},
        {"username =", false, "username: must not be empty"},
        {"name = a/b", false, "name: 'a/b'"},
        {"username line", false, "key = value"},
        {"[line1]", false, "[card NAME]"},
        {"Username = x", false, "setting name"},
    };
    for (const auto& c : cases) {
        // The row's text is always the third line, after the link and a comment, which is why the
        // reasons below begin with the path and ":3: ". The comment line shows that skipped lines
        // are counted too.
        const std::string file =
            dir.Write("c.conf", std::string("udp = 127.0.6.9\n# comment\n") + c.line + "\nname = n\n");
        // The name comes from the file's last line. In the row "name = a/b" that later valid name
        // would win, yet the file is refused, so a value is checked where it stands and not only
        // when it is used.
        const auto r = Parse({"--config", file});
        if (c.ok) {
            ASSERT_TRUE(r.options) << c.line << ": " << r.usage;
            EXPECT_EQ(r.options->username, c.value) << c.line;
        } else {
            EXPECT_FALSE(r.options) << c.line;
            EXPECT_NE(r.usage, "") << c.line;
            EXPECT_EQ(r.usage.find(file + ":3: "), 0u) << c.line << ": " << r.usage;
            EXPECT_NE(r.usage.find(c.value), std::string::npos) << c.line << ": " << r.usage;
        }
    }
    // Values with blanks reach the other settings whole too.
    const std::string file = dir.Write("d.conf", "udp = 127.0.6.9\nname = line one\nprefix = plant a\n"
                                                 "password-file = /etc/sarnel/my secret\nusername = u\n");
    const auto r = Parse({"--config", file});
    ASSERT_TRUE(r.options) << r.usage;
    EXPECT_EQ(r.options->cards[0].name, "line one");
    EXPECT_EQ(r.options->prefix, "plant a");
    // A path with a blank would otherwise be cut at "my" and point to another file.
    EXPECT_EQ(r.options->password_file, "/etc/sarnel/my secret");
    const auto broker = Parse({"--config", dir.Write("e.conf", "udp = 127.0.6.9\nname = a\nbroker = a b\n")});
    EXPECT_NE(broker.usage, "");
    // The broker is read by a check of its own, and its reason carries the file, the line and the
    // setting in the same way.
    EXPECT_NE(broker.usage.find("e.conf:3: broker"), std::string::npos) << broker.usage;
}

TEST(Options, AConfigThatIsNotARegularFileIsRefusedAtOnce) {
    ScratchDir dir;
    // Built on the path of a written file, so that the FIFO lies in the scratch folder under a
    // name not yet in use.
    const std::string fifo = dir.Write("x", "") + ".fifo";
    // Without the FIFO the loop would merely try a missing file, so a failure here ends the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string file = dir.Write("y", "");
    // The folder is the written file's path up to its last slash.
    const std::string folder = file.substr(0, file.rfind('/'));
    // Opening a FIFO to read normally waits until someone opens it to write, and nobody does here,
    // so a parser that simply opened the path would hang. A folder is the other case: it can be
    // opened but holds no lines to read.
    for (const std::string& path : {fifo, folder}) {
        const auto r =
            Parse({"--config", path, "--name", "a", "--udp", "127.0.6.9"}); // returns: no wait on the FIFO
        EXPECT_NE(r.usage, "") << path;
        // The message names the path, so that the user can see which file was meant.
        EXPECT_NE(r.usage.find(path), std::string::npos) << r.usage;
    }
}
