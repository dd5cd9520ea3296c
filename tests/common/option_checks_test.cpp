// The option values more than one program reads: listen addresses and whole numbers, as parsed and
// as CLI11 options refuse or hand them on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "listen_address.h"
#include "option_checks.h"

using namespace sarnel_common;

// Checks the address parser directly, then the two option validators through a real CLI11 parse,
// each from a table of inputs. The first test compares the verdict, the host and port fields and
// the socket address built from them, and wants a refused text to leave the caller's host alone.
// The second folds each outcome, parsed values or refusal, into one string, so a single comparison
// covers both.
TEST(ListenAddress, ReadsIpv4AndBracketedIpv6AndRefusesTheRest) {
    struct Case {
        const char* text;
        int lowestPort;
        bool ok;
        const char* host;
        int port;
        int family;
    };
    const Case cases[] = {
        {"127.0.0.1:8080", 1, true, "127.0.0.1", 8080, AF_INET},
        {"0.0.0.0:65535", 1, true, "0.0.0.0", 65535, AF_INET},
        {"127.0.96.9:01502", 1, true, "127.0.96.9", 1502, AF_INET}, // decimal, never octal
        {"[::1]:80", 1, true, "::1", 80, AF_INET6},
        {"[fe80::1:2]:502", 1, true, "fe80::1:2", 502, AF_INET6},
        {"0.0.0.0:0", 0, true, "0.0.0.0", 0, AF_INET}, // a port the system picks, where allowed
        {"0.0.0.0:0", 1, false, "", 0, 0},
        {"127.0.0.1:65536", 0, false, "", 0, 0},
        {"127.0.0.1:123456", 0, false, "", 0, 0},
        {"127.0.0.1", 1, false, "", 0, 0},
        {"127.0.0.1:", 1, false, "", 0, 0},
        {"127.0.0.1:8o", 1, false, "", 0, 0},
        {"127.0.0.1:+80", 1, false, "", 0, 0},
        {":8080", 1, false, "", 0, 0},
        {"localhost:8080", 1, false, "", 0, 0}, // no name lookup
        {"300.1.1.1:80", 1, false, "", 0, 0},
        {"::1:80", 1, false, "", 0, 0},         // IPv6 needs its brackets
        {"[127.0.0.1]:80", 1, false, "", 0, 0}, // and IPv4 has none
        {"[::1]80", 1, false, "", 0, 0},
        {"[::1]", 1, false, "", 0, 0},
        {"[]:80", 1, false, "", 0, 0},
        {"", 1, false, "", 0, 0},
    };
    for (const Case& c : cases) {
        ListenAddress a;
        // A marker no case expects as its host, so a refused parse that still wrote to the field
        // would show.
        a.host = "untouched";
        ASSERT_EQ(parse_listen_address(c.text, a, c.lowestPort), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(a.host, "untouched") << c.text;
            continue;
        }
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        // The family decides which sockaddr type the storage is read as below, so a mismatch ends
        // the test before the cast.
        ASSERT_EQ(a.address.ss_family, c.family) << c.text;
        // Large enough for either family's text, and zero-filled so that a failed inet_ntop leaves
        // an empty string, which matches no accepted host.
        char back[INET6_ADDRSTRLEN] = {};
        if (c.family == AF_INET) {
            const auto* in4 = reinterpret_cast<const sockaddr_in*>(&a.address);
            EXPECT_EQ(a.length, sizeof(sockaddr_in));
            EXPECT_EQ(ntohs(in4->sin_port), c.port);
            inet_ntop(AF_INET, &in4->sin_addr, back, sizeof back);
        } else {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a.address);
            EXPECT_EQ(a.length, sizeof(sockaddr_in6));
            EXPECT_EQ(ntohs(in6->sin6_port), c.port);
            inet_ntop(AF_INET6, &in6->sin6_addr, back, sizeof back);
        }
        // Turning the binary address back into text proves the address bytes, not just the host
        // string. It works because the accepted hosts in the table are already in the form
        // inet_ntop writes, such as "fe80::1:2".
        EXPECT_STREQ(back, c.host);
    }
}

TEST(OptionChecks, OptionsTakeWholeNumbersAndListenAddressesOrSayWhy) {
    struct Case {
        std::vector<std::string> args;
        std::string expected; // "RATE LISTEN" as parsed, or CLI11's refusal
    };
    const std::vector<Case> cases = {
        {{"--rate", "1000", "--listen", "[::1]:0"}, "1000 [::1]:0"},
        {{"--rate", "010"}, "10 -"}, // decimal: CLI11 alone would read 8
        {{"--rate", "0x10"}, "16 -"},
        {{"--rate", "0"}, "--rate: '0' is not a whole number from 1 to 1000"},
        {{"--rate", "1001"}, "--rate: '1001' is not a whole number from 1 to 1000"},
        {{"--rate", "5 "}, "--rate: '5 ' is not a whole number from 1 to 1000"},
        {{"--rate", "1e3"}, "--rate: '1e3' is not a whole number from 1 to 1000"},
        {{"--rate", ""}, "--rate: '' is not a whole number from 1 to 1000"},
        {{"--rate", "99999999999999999999"},
         "--rate: '99999999999999999999' is not a whole number from 1 to 1000"},
        {{"--listen", "localhost:80"}, "--listen: 'localhost:80' is not an IPv4 ADDRESS:PORT or [IPV6]:PORT"},
    };
    for (const Case& c : cases) {
        CLI::App app("test", "test");
        // The start values show an option that was not given: "--rate 010" alone ends as "10 -".
        int rate = -1;
        std::string listen = "-";
        // A transform may rewrite the text before CLI11 converts it to int, which is how "010" can
        // arrive as 10. A check only accepts or refuses, so the listen text stays as typed; its
        // lowest port of 0 lets "[::1]:0" through.
        app.add_option("--rate", rate)->transform(whole_number(1, 1000));
        app.add_option("--listen", listen)->check(listen_address(0));
        std::vector<std::string> args(c.args.rbegin(), c.args.rend()); // CLI11 takes them reversed
        std::string found;
        try {
            app.parse(args);
            found = std::to_string(rate) + " " + listen;
        } catch (const CLI::Error& e) {
            // CLI11 puts the option's name and a colon before the validator's own words.
            found = e.what();
        }
        EXPECT_EQ(found, c.expected);
    }
}
