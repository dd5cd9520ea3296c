// Network settings for set-ip: the ones a card can work with pass, every other is refused with its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network_check.h"
#include "values.h"

using namespace sarnel_cli;

namespace {

// Checks network_problem, which judges an address, a mask and a gateway together and returns one
// reason, or an empty text when they fit. The test parses the three dotted texts of a row and
// compares the reason word for word.
struct NetworkCase {
    const char* address;
    const char* mask;
    const char* gateway;
    const char* problem; // "" when the settings can work
};

} // namespace

TEST(NetworkCheck, SettingsThatWorkAndTheirReasonsWhenNot) {
    const std::vector<NetworkCase> cases = {
        {"192.168.0.100", "255.255.255.0", "192.168.0.1", ""},
        {"10.1.2.3", "255.0.0.0", "10.0.0.1", ""},
        {"172.16.5.9", "255.255.255.252", "172.16.5.10", ""},
        {"0.0.0.0", "0.0.0.0", "0.0.0.0", "the mask 0.0.0.0 leaves no network"},
        {"0.0.0.0", "255.255.255.0", "0.0.0.1", "the address 0.0.0.0 is unspecified"},
        {"0.1.2.3", "255.255.255.0", "0.1.2.1", "the address 0.1.2.3 is in 0.0.0.0/8 (this network only)"},
        {"255.255.255.255", "255.255.255.0", "10.0.0.1",
         "the address 255.255.255.255 is the broadcast address"},
        {"239.1.1.1", "255.255.255.0", "239.1.1.2", "the address 239.1.1.1 is a multicast address"},
        {"240.0.0.1", "255.255.255.0", "240.0.0.2", "the address 240.0.0.1 is reserved (240.0.0.0/4)"},
        {"127.0.0.5", "255.0.0.0", "127.0.0.1", "the address 127.0.0.5 is a loopback address"},
        {"10.0.0.5", "255.0.255.0", "10.0.0.1", "the mask 255.0.255.0 is not contiguous (ones, then zeros)"},
        {"10.0.0.5", "0.255.255.255", "10.0.0.1",
         "the mask 0.255.255.255 is not contiguous (ones, then zeros)"},
        {"10.0.0.0", "255.255.255.0", "10.0.0.1",
         "the address 10.0.0.0 is the address of the network 10.0.0.0/24"},
        {"10.0.0.255", "255.255.255.0", "10.0.0.1",
         "the address 10.0.0.255 is the broadcast address of the network 10.0.0.0/24"},
        {"10.0.0.5", "255.255.255.0", "10.0.1.1", "the gateway 10.0.1.1 is outside the network 10.0.0.0/24"},
        {"10.0.0.5", "255.255.255.0", "0.0.0.0", "the gateway 0.0.0.0 is unspecified"},
        {"10.0.0.5", "255.255.255.0", "10.0.0.5", "the gateway 10.0.0.5 is the card's own address"},
        {"10.0.0.5", "255.255.255.0", "10.0.0.255",
         "the gateway 10.0.0.255 is the network or broadcast address of "
         "10.0.0.0/24"},
        {"10.0.0.5", "255.255.255.255", "10.0.0.1",
         "the gateway 10.0.0.1 is outside the network 10.0.0.5/32"},
    };
    for (const NetworkCase& c : cases) {
        // The parsed values go straight into the check, so a row must hold well-formed dotted
        // numbers; bad syntax is not tested here.
        EXPECT_EQ(network_problem(parse_ipv4(c.address), parse_ipv4(c.mask), parse_ipv4(c.gateway)),
                  c.problem)
            << c.address << " " << c.mask << " " << c.gateway;
    }
}
