// Tolvik_Init opens the built-in card address; run inside a network namespace of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "sarnel.h"
#include "tests/support/udp_fake_card.h"

using namespace sarnel_test;

namespace {

// Tests opening the built-in card address in a forked child, so that the test process keeps its
// own network. The child enters a private network namespace, puts the address on loopback, runs a
// fake card there and calls the library. Its exit code carries the result: 0 for success, 1 to 5
// for the step that failed, and this value when the setup is impossible, which skips the test.
constexpr int kNoNamespace = 77;

// Brings lo up and gives it the card's address, inside the current (private) namespace.
bool PutAddressOnLoopback(const char* address) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that setting IFF_UP keeps the others.
    bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    ifreq alias{};
    std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
    auto* in = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
    in->sin_family = AF_INET;
    ok = ok && inet_pton(AF_INET, address, &in->sin_addr) == 1 && ioctl(s, SIOCSIFADDR, &alias) == 0;
    close(s);
    return ok;
}

// Runs in the forked child; the exit code tells the parent what happened.
int Child() {
    // The first form needs privileges; the second gains them inside a new user namespace, where
    // the system allows that.
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        return kNoNamespace;
    }
    if (!PutAddressOnLoopback(SARNEL_DEFAULT_CARD_ADDRESS)) {
        return kNoNamespace;
    }
    try {
        FakeCard card(SARNEL_DEFAULT_CARD_ADDRESS);
        card.Answer(0xF0, {0xF0});
        // After the code byte come two little-endian counts, 10 and 20 (0x14); index 1 below must
        // give the second.
        card.Answer(0x01, BytesFromHex("01 0A 00 00 00 14 00 00 00"));
        if (Tolvik_Init() != 1) {
            return 1;
        }
        if (Tolvik_Get_Encoder(1) != 20) {
            return 2;
        }
        if (Tolvik_Close() != 0 || Tolvik_Close() != -1) {
            return 3;
        }
        if (card.WaitFor(2).size() != 2) {
            return 4;
        }
    } catch (...) {
        return 5;
    }
    return 0;
}

} // namespace

TEST(TolvikInit, OpensTheBuiltInAddressInsideANamespace) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit skips the exit handlers and buffered output copied from the parent.
        _exit(Child());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) {
        GTEST_SKIP() << "cannot create a network namespace here; " SARNEL_DEFAULT_CARD_ADDRESS
                        " is not tried";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: init failed, 2: wrong count, 3: close results, 4: requests missing";
}
