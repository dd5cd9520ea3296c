// The sarnel-cardsim program as users and scripts see it: command-line errors, the lines saying
// where it listens, both front ends on one card, its link beside other people's links, and a clean
// stop on SIGINT and SIGTERM.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

#include "support/line_client.h"
#include "support/udp_client.h"
#include "tests/support/cardsim_process.h"
#include "tests/support/hex.h"
#include "tests/support/temp_dir.h"

using namespace cardsim_test;
using namespace sarnel_test;

// Test addresses 127.0.0.110 to 127.0.0.114 and 127.0.4.99, one per test case.

namespace {

// Asks the simulator at `address` for its firmware versions: the reply in hex, "" when none came.
std::string Firmware_Reply(const std::string& address) {
    UdpClient client(address);
    // The request is code 0x1F in a 32-byte datagram. The reply repeats the code and adds the two
    // version bytes, as in 1F 34 56.
    client.Send_To(address, 4000, BytesFromHex("1F", 32));
    const auto reply = client.Receive(2000);
    return reply ? HexFromBytes(*reply) : std::string();
}

} // namespace

// Exit status 2 stands for a command line that cannot be accepted. Later tests expect 1 where the
// arguments are well formed but the address or the link cannot be had.
TEST(CardsimCommandLine, BadInputGetsAUsageError) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--udp"},
        {"--udp", "127.0.0.300"},
        {"--udp", "localhost"},
        {"--udp", "0.0.0.0"},
        {"--port", "65536"},
        {"--port", "12x"},
        {"--drop", "1.5"},
        {"--drop", "-0.1"},
        {"--corrupt", "nan"},
        {"--delay", "-1"},
        {"--motion", "fast"},
        {"--probe-period", "1"},
        {"--search-time", "0"},
        {"--firmware", "0x12"},
        {"--firmware", "0x12,256"},
        {"--seed", "-3"},
        {"--rs485", ""},
        {"--rs485", "/tmp/x", "--port", "4001"},
        {"--delay=-1"},
        {"--verbose=1"},
        {"--udp", "127.0.0.1", "stray"},
    };
    for (const auto& args : cases) {
        std::string out, err;
        EXPECT_EQ(RunCardsim(args, out, err), 2) << args[0];
        EXPECT_NE(err.find("sarnel-cardsim: "), std::string::npos) << err;
        EXPECT_NE(err.find("Try 'sarnel-cardsim --help'.\n"), std::string::npos) << err;
        EXPECT_EQ(err.find("usage: sarnel-cardsim"), std::string::npos)
            << "one line and a hint, not the usage";
        EXPECT_EQ(out, "");
    }
}

TEST(CardsimCommandLine, VersionGoesToStandardOutput) {
    std::string out, err;
    EXPECT_EQ(RunCardsim({"--version"}, out, err), 0);
    // regex_match has to match the whole output, so anything before or after the one version line
    // fails the test.
    EXPECT_TRUE(std::regex_match(out, std::regex("sarnel-cardsim [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << out;
    EXPECT_EQ(err, "");
}

TEST(CardsimCommandLine, TakesValuesAfterAnEqualsSign) {
    CardsimProcess sim({"--udp=127.0.4.99", "--port=4000", "--firmware=0x34,0x56"});
    // Waiting for this line first ensures the simulator is listening before the request is sent.
    ASSERT_EQ(sim.ReadLine(), "udp 127.0.4.99:4000");
    EXPECT_EQ(Firmware_Reply("127.0.4.99"), HexFromBytes(BytesFromHex("1F 34 56", 32)));
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
}

TEST(CardsimCommandLine, HelpGoesToStandardOutput) {
    std::string out, err;
    EXPECT_EQ(RunCardsim({"--help"}, out, err), 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(out.rfind("usage: sarnel-cardsim", 0), 0u);
}

TEST(CardsimProgram, SaysWhereItListensAnswersAndStopsOnSigterm) {
    CardsimProcess sim({"--udp", "127.0.0.110", "--verbose"});
    ASSERT_EQ(sim.ReadLine(), "udp 127.0.0.110:4000");
    EXPECT_EQ(Firmware_Reply("127.0.0.110"), HexFromBytes(BytesFromHex("1F 12 21", 32)));
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
    // Read after the stop, when the program has nothing more to write.
    EXPECT_NE(sim.Log().find("0x1F firmware version"), std::string::npos) << sim.Log();
}

TEST(CardsimProgram, BothFrontEndsServeOneCardAndSigintRemovesTheLink) {
    TempDir dir;
    const std::string link = dir.File("card");
    CardsimProcess sim(
        {"--rs485", link, "--udp", "127.0.0.111", "--motion", "still", "--firmware", "0x34,0x56"});
    ASSERT_EQ(sim.ReadLine(), "udp 127.0.0.111:4000");
    ASSERT_EQ(sim.ReadLine(), "rs485 " + link);
    UdpClient client("127.0.0.111");
    // Code 02 is a preset: the axis is in byte 1 and the value in bytes 4 to 7, low byte first, so
    // E8 03 00 00 is 0x3E8.
    client.Send_To("127.0.0.111", 4000, BytesFromHex("02 01 00 00 E8 03 00 00", 32)); // Y = 1000
    client.Send_To("127.0.0.111", 4000, BytesFromHex("1F", 32));
    auto reply = client.Receive(2000); // the preset has been taken once this reply is out
    ASSERT_TRUE(reply);
    EXPECT_EQ(HexFromBytes(*reply), HexFromBytes(BytesFromHex("1F 34 56", 32)));
    {
        LineClient line(link);
        // Eight opening bytes, which get no reply, then a request for the counts. Its last byte is
        // the XOR of the code and the data.
        line.Write_Bytes(BytesFromHex("01 02 03 04 05 06 07 08 AA A0 00 00 00 00 00 A0"));
        // Y is the second group of four bytes, so the preset sent over UDP is read back over the
        // line. The check byte is A0 ^ E8 ^ 03 = 4B.
        EXPECT_EQ(HexFromBytes(line.Read_Bytes(16, 2000)), "AA A0 00 00 00 00 E8 03 00 00 00 00 00 00 4B EE");
    }
    EXPECT_EQ(sim.Stop(SIGINT), 0);
    struct stat st {};
    // lstat looks at the link itself. stat would follow it and would also fail on a dangling link
    // that had been left behind.
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link is removed at the stop";
}

TEST(CardsimProgram, RefusesToReplaceAFileWithItsLink) {
    TempDir dir;
    const std::string path = dir.File("precious");
    // The temporary stream closes at the end of the statement, so the data is on disk before the
    // simulator runs.
    std::ofstream(path) << "data";
    std::string out, err;
    EXPECT_EQ(RunCardsim({"--rs485", path}, out, err), 1);
    EXPECT_NE(err.find("not a symbolic link"), std::string::npos) << err;
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "data");
}

namespace {

std::string Link_Target(const std::string& link) {
    std::error_code ec;
    // With an error code the call does not throw. A missing link, or a path that is no link, gives
    // an empty string, which then fails the comparison.
    return std::filesystem::read_symlink(link, ec).string();
}

// Asks the simulator behind link for its firmware version, as a proof that it answers there.
bool Answers_On(const std::string& link) {
    LineClient line(link);
    line.Write_Bytes(BytesFromHex("AA F0 00 00 00 00 00 F0"));
    // A full reply frame is 16 bytes; fewer within two seconds counts as no answer.
    return line.Read_Bytes(16, 2000).size() == 16;
}

} // namespace

TEST(CardsimLink, RefusesALinkThatPointsToAnExistingFile) {
    TempDir dir;
    const std::string link = dir.File("card");
    CardsimProcess first({"--rs485", link});
    ASSERT_EQ(first.ReadLine(), "rs485 " + link);
    // Taken while the first simulator runs, so that the loop below can check that the refused
    // start left the link pointing at the same device.
    const std::string live = Link_Target(link);
    ASSERT_EQ(live.rfind("/dev/", 0), 0u) << live;
    const std::string fileLink = dir.File("to-file");
    const std::string precious = dir.File("precious");
    std::ofstream(precious) << "data";
    ASSERT_EQ(symlink(precious.c_str(), fileLink.c_str()), 0);

    struct Case {
        std::string link, target, reason;
    };
    const Case cases[] = {
        {link, live, "points to " + live + ", a device in use"}, // a second simulator on the first's link
        {fileLink, precious, "points to the existing file " + precious}, // not a dangling link either
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(RunCardsim({"--rs485", c.link}, out, err), 1) << c.link;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(out, "");
        EXPECT_EQ(Link_Target(c.link), c.target) << "the link is left as it was";
    }
    // The second start must not have disturbed the device it was refused, so the first is asked
    // for a real reply and not just checked for being alive.
    EXPECT_TRUE(Answers_On(link)) << "the first simulator keeps its line";
    EXPECT_EQ(first.Stop(SIGTERM), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the first simulator removes its own link";
    EXPECT_EQ(Link_Target(fileLink), precious);
}

TEST(CardsimLink, ReplacesADanglingLinkAndRemovesItAtTheStop) {
    TempDir dir;
    const std::string link = dir.File("card");
    // The target is never created, so the link dangles. That is the one kind of existing link
    // these tests expect to be replaced.
    ASSERT_EQ(symlink(dir.File("gone").c_str(), link.c_str()), 0);
    CardsimProcess sim({"--rs485", link});
    ASSERT_EQ(sim.ReadLine(), "rs485 " + link);
    EXPECT_EQ(Link_Target(link).rfind("/dev/", 0), 0u) << Link_Target(link);
    EXPECT_TRUE(Answers_On(link));
    EXPECT_EQ(sim.Stop(SIGINT), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST(CardsimLink, LeavesALinkThatSomeoneElseReplacedWhileItRan) {
    TempDir dir;
    const std::string link = dir.File("card");
    CardsimProcess sim({"--rs485", link});
    ASSERT_EQ(sim.ReadLine(), "rs485 " + link);
    const std::string other = dir.File("other");
    // symlink fails on a path that exists, so the simulator's link has to go before another can
    // take its name.
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(other.c_str(), link.c_str()), 0);
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
    // At the stop the simulator may remove only a link that still leads to its own device. The
    // target here does not exist, which does not matter because only the link's text is read.
    EXPECT_EQ(Link_Target(link), other);
}

TEST(CardsimProgram, ReportsAnAddressInUse) {
    CardsimProcess first({"--udp", "127.0.0.112"});
    // The first simulator must hold the port before the second tries for it, or either of them
    // could win.
    ASSERT_EQ(first.ReadLine(), "udp 127.0.0.112:4000");
    std::string out, err;
    EXPECT_EQ(RunCardsim({"--udp", "127.0.0.112"}, out, err), 1);
    EXPECT_NE(err.find("cannot listen on 127.0.0.112:4000"), std::string::npos) << err;
    EXPECT_EQ(first.Stop(SIGTERM), 0);
}

TEST(CardsimProgram, PortZeroPicksAFreePort) {
    CardsimProcess sim({"--udp", "127.0.0.113", "--port", "0"});
    const std::string line = sim.ReadLine();
    ASSERT_EQ(line.rfind("udp 127.0.0.113:", 0), 0u) << line;
    // The only colon in the line stands before the port, so the rest of the line is the number.
    const int port = std::stoi(line.substr(line.find(':') + 1));
    EXPECT_GT(port, 0);
    // 4000 is the default port, so seeing it would mean that the 0 had been ignored.
    EXPECT_NE(port, 4000);
    UdpClient client("127.0.0.113");
    // Only the arrival of a reply matters here, not its content.
    client.Send_To("127.0.0.113", static_cast<std::uint16_t>(port), BytesFromHex("F0", 32));
    EXPECT_TRUE(client.Receive(2000));
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
}
