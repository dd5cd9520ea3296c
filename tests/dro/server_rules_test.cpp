// Who may change state, which pages may connect, and how options and the configuration file combine.
#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config_edit.h"
#include "options.h"
#include "peer_rules.h"
#include "tests/support/temp_dir.h"

using namespace sarnel_dro;

// Checks the peer, token and origin rules as plain functions, then the two ways the configuration
// is used: parse_options merges a file with the command line, and save_config writes a file that
// read_config must be able to read back. The tests that need files put them in a TempDir of their
// own. Error wording is part of what is checked, so rewording a message in the server means
// changing it here too.
TEST(ServerRules, OnlyTheMachineItselfChangesWithoutToken) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},  {"::1", true},           {"::ffff:127.0.0.1", true},
        {"127.0.0.2", false}, {"127.1.2.3", false},    {"::ffff:127.0.0.2", false},
        {"10.0.0.5", false},  {"192.168.0.10", false}, {"fe80::1", false},
        {"0.0.0.0", false},
    };
    for (const auto& [text, local] : cases)
        EXPECT_EQ(is_local_peer(boost::asio::ip::make_address(text)), local) << text;
}

TEST(ServerRules, TokenAndOrigin) {
    EXPECT_TRUE(token_matches("abcdef0123456789", "abcdef0123456789"));
    // One character short, then the right length with a wrong last character: neither a prefix nor
    // an equal length is enough.
    EXPECT_FALSE(token_matches("abcdef012345678", "abcdef0123456789"));
    EXPECT_FALSE(token_matches("abcdef0123456788", "abcdef0123456789"));
    // An empty expected token matches nothing, so having no token never turns into accepting
    // requests that carry none.
    EXPECT_FALSE(token_matches("", ""));
    // The part of the origin after the scheme must equal the host, port included: 8081 does not
    // match 8080. Browsers send the text "null" for pages without a usable origin, and it is
    // refused like a foreign page.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"", "127.0.0.1:8080", true}, // not a browser
        {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
        {"http://dro.local", "dro.local", true},
        {"https://dro.local", "dro.local", true},
        {"http://evil.example", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
        {"null", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8080", "", false},
    };
    for (const auto& [origin, host, allowed] : cases)
        EXPECT_EQ(origin_allowed(origin, host), allowed) << origin << " " << host;
}

TEST(ServerRules, CommandLineOverTheFile) {
    sarnel_test::TempDir dir;
    const std::string conf = dir.File("dro.conf");
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // parse_options reads it. Repeated card lines add up to a list.
    std::ofstream(conf) << "# the mill\ncard = mill=udp:127.0.0.1\ncard = quill=udp:127.0.0.2\n"
                           "axes = X=mill.x:0.005,Z=mill.z:0.005+quill.x:0.001\n";
    auto p = parse_options({"--config", conf, "--state", dir.File("s")}, "/www");
    ASSERT_EQ(p.exit_code, -1) << p.usage;
    EXPECT_EQ(p.options.cards.size(), 2u);
    // Z sums inputs of two cards and is still one axis, so X and Z make two.
    EXPECT_EQ(p.options.axes.size(), 2u);
    // Neither the file nor the arguments give an address, so these are the defaults: loopback,
    // port 8080.
    EXPECT_EQ(p.options.listen_host, "127.0.0.1");
    EXPECT_EQ(p.options.listen_port, 8080);
    EXPECT_EQ(p.options.web_root, "/www");

    // A single --card drops the file's whole card list instead of adding to it, while the axes
    // still come from the file.
    p = parse_options({"--config", conf, "--state", dir.File("s"), "--card", "udp:127.0.0.9"}, "/www");
    ASSERT_EQ(p.exit_code, 2); // the file's axes name cards the command line replaced
    EXPECT_NE(p.usage.find("--axes: axis X: no card named 'mill'"), std::string::npos) << p.usage;

    // Overriding both leaves nothing of the file's setup in use. With one unnamed card an axis may
    // name its input without a card, as in X=x.
    p = parse_options(
        {"--config", conf, "--state", dir.File("s"), "--card", "udp:127.0.0.9", "--axes", "X=x"}, "/www");
    ASSERT_EQ(p.exit_code, -1) << p.usage;
    ASSERT_EQ(p.options.cards.size(), 1u);
    EXPECT_EQ(p.options.cards[0].uri, "udp:127.0.0.9");

    std::ofstream(dir.File("bad.conf")) << "card = udp:127.0.0.1\nspeed = 9\n";
    std::ofstream(dir.File("badcard.conf")) << "card = tcp:1.2.3.4\n";
    // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a plain open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(dir.File("fifo.conf").c_str(), 0600), 0);
    // /dev/null is accepted as an empty configuration although it is not a regular file, unlike
    // the FIFO and the directory. The later rows rely on this to test the command line alone.
    const std::pair<std::vector<std::string>, std::string> errors[] = {
        {{"--config", dir.File("missing.conf")}, "no configuration file " + dir.File("missing.conf")},
        {{"--config", dir.File("bad.conf")}, dir.File("bad.conf") + ":2: no key 'speed' (card, axes)"},
        // Refused without waiting for a writer.
        {{"--config", dir.File("fifo.conf")},
         "cannot read " + dir.File("fifo.conf") + ": not a regular file"},
        {{"--config", dir.Path().string()}, "cannot read " + dir.Path().string() + ": not a regular file"},
        {{"--config", "/dev/null"}, "no card: give --card [NAME=]URI or a 'card =' line in /dev/null"},
        // The file's cards are checked as the command line's, the file named.
        {{"--config", dir.File("badcard.conf")}, dir.File("badcard.conf") + ": 'tcp:1.2.3.4'"},
        {{"--config", "/dev/null", "--card", "a=udp:127.0.0.1", "--card", "b=udp:127.0.0.2"},
         "no axes: give --axes with several cards"},
        {{"--config", "/dev/null", "--card", "udp:127.0.0.1", "--max-pages", "0"},
         "--max-pages: '0' is not a whole number from 1 to 1024"},
        {{"--config", "/dev/null", "--card", "udp:127.0.0.1", "--listen", "localhost"},
         "--listen: 'localhost' is not an IPv4 ADDRESS:PORT or [IPV6]:PORT"},
    };
    for (const auto& [args, error] : errors) {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"--state", dir.File("s")});
        p = parse_options(a, "/www");
        EXPECT_EQ(p.exit_code, 2) << error;
        // The usage text may hold more than the error, so the message is searched for and not
        // compared whole.
        EXPECT_NE(p.usage.find(error), std::string::npos) << p.usage;
    }
}

TEST(ServerRules, SettingsScreenWritesTheConfigurationChecked) {
    sarnel_test::TempDir dir;
    // The file does not exist yet, so the first save has to create it.
    const ConfigFile config{dir.File("dro.conf"), {"mill=udp:127.0.0.1"}, "X=mill.x"};
    const nlohmann::json good = {{"cards", {"mill=udp:127.0.0.1", "quill=udp:127.0.0.2"}},
                                 {"axes", "X=mill.x:0.005,Z=mill.z:0.005+quill.x:0.001"}};
    ASSERT_EQ(save_config(config, good), "");
    std::vector<std::string> cards;
    std::string axes;
    std::ifstream in(config.path);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Reading back with the server's own parser ties the written format to the read one; an empty
    // string means success for both functions.
    ASSERT_EQ(read_config(text, config.path, cards, axes), "");
    EXPECT_EQ(cards, (std::vector<std::string>{"mill=udp:127.0.0.1", "quill=udp:127.0.0.2"}));
    EXPECT_EQ(axes, "X=mill.x:0.005,Z=mill.z:0.005+quill.x:0.001");

    // A line break inside a text would become a line of its own in the file: the third request
    // would smuggle in a second card. The empty list is spelled json::array() because bare braces
    // would not make an empty array.
    const std::pair<nlohmann::json, std::string> refused[] = {
        {{{"cards", {"mill=udp:127.0.0.1"}}, {"axes", "X=lathe.x"}}, "axes: axis X: no card named 'lathe'"},
        {{{"cards", nlohmann::json::array()}, {"axes", "X=x"}}, "at least one card is needed"},
        {{{"cards", {"mill=udp:127.0.0.1\ncard = udp:1.2.3.4"}}, {"axes", "X=mill.x"}}, "a card is one line"},
        {{{"cards", {"mill=udp:127.0.0.1"}}, {"axes", "X=mill.x\naxes = Y=y"}}, "the axes are one line"},
        {{{"cards", "mill=udp:127.0.0.1"}, {"axes", "X=mill.x"}},
         "'cards' (a list of texts) and 'axes' (a text) are needed"},
    };
    for (const auto& [request, error] : refused) {
        // Each request must be judged before the file is touched, since its contents are compared
        // with the first save after every refusal.
        EXPECT_EQ(save_config(config, request), error) << request.dump();
        std::ifstream again(config.path);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), text); // left as it was
    }
    // A device given as --config is never replaced.
    EXPECT_EQ(save_config({"/dev/null", {}, ""}, good), "/dev/null is not a plain file: it is not replaced");
    // The request itself is good, so the refusal comes from the empty path alone.
    EXPECT_EQ(save_config({"", {}, ""}, good),
              "there is no configuration file to write (give --config FILE)");
}
