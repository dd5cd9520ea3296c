// The daemon's settings: command line, config file, which wins, and what is refused.
#include <gtest/gtest.h>

#include "options.h"
#include "scratch_dir.h"

using namespace sarnel_mqtt;

namespace {

// Checks how a list of command line arguments, and a config file named in it, become the daemon's
// settings or a refusal. Parse hands the list straight to parse_options; the lists start with the
// first option, with no program name in front. The outcome either holds options or leaves them
// empty and carries an exit code with text for standard output or standard error. Tests that read
// a config file write it to a ScratchDir first, so the directory has to live until Parse has
// returned. BrokerAddresses calls parse_broker directly instead.
ParseOutcome Parse(const std::vector<std::string>& args) {
    return parse_options(args);
}

} // namespace

// Only the name and one link are given, so every other value checked here is a default. The link
// that was not chosen stays an empty string.
TEST(Options, DefaultsWithTheRequiredOnes) {
    const auto r = Parse({"--name", "line1", "--udp", "127.0.6.9"});
    // ASSERT rather than EXPECT: the next line dereferences the options, which must not happen
    // when parsing was refused. The error text is printed as the reason.
    ASSERT_TRUE(r.options) << r.err;
    const Options& o = *r.options;
    EXPECT_EQ(o.name, "line1");
    EXPECT_EQ(o.udp, "127.0.6.9");
    EXPECT_EQ(o.rs485, "");
    EXPECT_EQ(o.broker_host, "localhost");
    EXPECT_EQ(o.broker_port, 1883);
    EXPECT_EQ(o.rate, 50);
    EXPECT_EQ(o.prefix, "sarnel");
    EXPECT_FALSE(o.allow_commands);
    EXPECT_FALSE(o.verbose);
    EXPECT_EQ(o.baud, 115200u);
}

// Mixes "--option=value" with "--option value" to show that both reach the same settings. The link
// is --rs485 here because --udp next to it would be refused. The prefix holds a space on purpose:
// it is legal there.
TEST(Options, EveryOptionInBothGnuForms) {
    const auto r = Parse({"--name=c2", "--rs485", "/dev/ttyUSB1", "--baud=9600", "--broker",
                          "broker.plant:1999", "--rate=100", "--prefix", "plant/hall 3", "--allow-commands",
                          "--username=u", "--password-file", "/run/pw", "--tls-ca=/etc/ca.pem", "-v"});
    ASSERT_TRUE(r.options) << r.err;
    const Options& o = *r.options;
    EXPECT_EQ(o.name, "c2");
    EXPECT_EQ(o.rs485, "/dev/ttyUSB1");
    EXPECT_EQ(o.baud, 9600u);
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

// Repeats are not an error, and the two forms override each other: "--rate 10" followed by
// "--rate=20" gives 20.
TEST(Options, TheLastOfARepeatedOptionCounts) {
    const auto r = Parse({"--name", "a", "--udp", "127.0.6.9", "--rate", "10", "--rate=20", "--name", "b"});
    ASSERT_TRUE(r.options) << r.err;
    EXPECT_EQ(r.options->rate, 20);
    EXPECT_EQ(r.options->name, "b");
}

// The default port depends on another option: 1883 without --tls-ca, 8883 with it. The parser must
// therefore know whether a port was given, not just what its value is.
TEST(Options, TlsTakesPort8883UnlessOneIsGiven) {
    auto r = Parse({"--name", "a", "--udp", "127.0.6.9", "--tls-ca", "/ca"});
    ASSERT_TRUE(r.options);
    EXPECT_EQ(r.options->broker_port, 8883);
    // A broker without a port still counts as no port given, so the host changes to "b" and the
    // port stays 8883.
    r = Parse({"--name", "a", "--udp", "127.0.6.9", "--tls-ca", "/ca", "--broker", "b"});
    ASSERT_TRUE(r.options);
    EXPECT_EQ(r.options->broker_host, "b");
    EXPECT_EQ(r.options->broker_port, 8883);
    // An explicit 1883 is kept under TLS although it equals the plain default. Comparing the port
    // with 1883 to detect "not given" would break this case.
    r = Parse({"--name", "a", "--udp", "127.0.6.9", "--tls-ca", "/ca", "--broker", "b:1883"});
    ASSERT_TRUE(r.options);
    EXPECT_EQ(r.options->broker_port, 1883);
}

TEST(Options, ConfigFileWithCommentsAndTheCommandLineWinning) {
    ScratchDir dir;
    // The file covers a comment line, an empty line, spaces around "=" and a quoted value, whose
    // quotes must not end up in the prefix. It also sets name and rate, the two values the command
    // line overrides.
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
    // The file says rate 20 and name "from-file"; the arguments say 30 and "line1", and these must
    // win. Everything else has to come through from the file.
    const auto r = Parse({"--config", file, "--name", "line1", "--rate", "30"});
    ASSERT_TRUE(r.options) << r.err;
    const Options& o = *r.options;
    EXPECT_EQ(o.name, "line1");
    EXPECT_EQ(o.rate, 30);
    EXPECT_EQ(o.udp, "127.0.6.9");
    EXPECT_EQ(o.broker_host, "127.0.6.1");
    EXPECT_EQ(o.broker_port, 1884);
    EXPECT_EQ(o.prefix, "plant/hall3");
    EXPECT_TRUE(o.allow_commands);
    EXPECT_EQ(o.username, "bridge");
    EXPECT_EQ(o.password_file, "/run/credentials/pw");
}

// In a file a flag takes a value, so naming it does not switch it on: "false" must be read, not
// just the key.
TEST(Options, ConfigFlagsCanBeOff) {
    ScratchDir dir;
    const std::string file = dir.Write("c.conf", "allow-commands = false\nverbose = false\n");
    const auto r = Parse({"--config", file, "--name", "a", "--udp", "127.0.6.9"});
    ASSERT_TRUE(r.options) << r.err;
    EXPECT_FALSE(r.options->allow_commands);
    EXPECT_FALSE(r.options->verbose);
}

TEST(Options, BadConfigFilesAreUsageErrors) {
    ScratchDir dir;
    // Each row pairs a file with a word its error must contain, here the key at fault. The link
    // comes from the file, since the arguments below give only the config and the name.
    const struct {
        const char* text;
        const char* part; // of the reason
    } cases[] = {
        {"udp = 127.0.6.9\ncolour = blue\n", "colour"},
        {"udp = 127.0.6.9\npassword = secret\n", "password"}, // a password never sits in a config
        {"udp = 127.0.6.9\nrate = 0\n", "rate"},
        {"udp = 10.0.0\n", "udp"},
        {"udp = 127.0.6.9\nprefix = a/+/b\n", "prefix"},
        {"udp = 127.0.6.9\nrs485 = /dev/ttyUSB0\n", "rs485"},
    };
    // The same file name is written anew for each row, so a row sees only its own text.
    for (const auto& c : cases) {
        const std::string file = dir.Write("bad.conf", c.text);
        const auto r = Parse({"--config", file, "--name", "a"});
        EXPECT_FALSE(r.options) << c.text;
        EXPECT_EQ(r.exit_code, 2) << c.text;
        // rfind with start 0 can match only at the beginning, which makes this a "starts with"
        // test.
        EXPECT_EQ(r.err.rfind("sarnel-mqtt: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.part), std::string::npos) << r.err;
        // Matters for the password row: the message may name the key but must not repeat its
        // value.
        EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    }
    // Adding ".missing" to the path of a file just written gives a path in the scratch directory
    // where nothing exists. Name and link are valid, so the config file is the only thing left to
    // refuse.
    const auto missing =
        Parse({"--config", dir.Write("x", "") + ".missing", "--name", "a", "--udp", "127.0.6.9"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_FALSE(missing.options);
}

TEST(Options, UsageErrorsSayWhyInOneLineAndHowToGetHelp) {
    // Apart from the rows about a missing name or link, each list would be complete without its
    // one bad part, so the refusal can be put down to that part. The rates 0 and 1001 lie outside
    // the range, and 50.5 is not a whole number.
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
        {"--name", "a", "--udp", "localhost"},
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
    };
    for (const auto& args : cases) {
        const auto r = Parse(args);
        // Rebuilds the command line as one string, only to label a failure with the row it belongs
        // to.
        std::string joined;
        for (const auto& a : args) {
            joined += a + " ";
        }
        EXPECT_FALSE(r.options) << joined;
        EXPECT_EQ(r.exit_code, 2) << joined;
        EXPECT_EQ(r.out, "") << joined;
        ASSERT_EQ(r.err.rfind("sarnel-mqtt: ", 0), 0u) << joined << r.err;
        // Everything after the first newline must be exactly the help hint, which limits the
        // reason to one line. With no newline at all, npos + 1 wraps to 0, so the whole text is
        // compared and the check fails without throwing.
        EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "Try 'sarnel-mqtt --help' for more information.\n")
            << r.err;
    }
}

// Both work without the required name and link, end with exit code 0 and leave the options empty.
// A caller must look at the exit code to tell them from a usage error.
TEST(Options, HelpAndVersionGoToStandardOutput) {
    auto r = Parse({"--version"});
    EXPECT_FALSE(r.options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "sarnel-mqtt 1.1.0\n");
    r = Parse({"--help"});
    EXPECT_FALSE(r.options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("--allow-commands"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST(Options, BrokerAddresses) {
    // An IPv6 address needs brackets because ":" also separates the port: "[::1]:8883" passes and
    // the bare "::1" is refused. Ports run from 1 to 65535, and after "]" only ":PORT" or the end
    // may follow.
    const struct {
        const char* text;
        bool ok;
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
        // Marks the output, so that the else branch below can see that a refused text left the
        // host alone.
        std::string host = "unchanged";
        // Starts at the value expected for the two accepted texts without a port, "localhost" and
        // "[::1]".
        int port = 1883;
        EXPECT_EQ(parse_broker(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            EXPECT_EQ(host, "unchanged") << c.text;
        }
    }
}

// Ties the example file to the parser: it must parse with just a name added. Changing its address,
// broker port or command setting means changing the values here as well.
TEST(Options, TheExampleConfigParses) {
    const auto r = Parse({"--config", SARNEL_MQTT_EXAMPLE_CONFIG, "--name", "line1"});
    ASSERT_TRUE(r.options) << r.err;
    EXPECT_EQ(r.options->udp, "192.168.0.100");
    EXPECT_EQ(r.options->broker_port, 1883);
    EXPECT_FALSE(r.options->allow_commands);
}
