// Opening and closing the link: Net_Close results, reconnects, a closed link, unparseable addresses.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "sarnel.h"
#include "tests/support/udp_fake_card.h"

using namespace sarnel_test;

namespace {
std::atomic<int> refusedOption{-1}; // a SOL_SOCKET option that setsockopt refuses, or -1
} // namespace

// Stands in for the system's setsockopt (also for the library's calls), so a test can refuse one option.
extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length) noexcept {
    if (level == SOL_SOCKET && name == refusedOption) {
        errno = ENOPROTOOPT;
        return -1;
    }
    return static_cast<int>(syscall(SYS_setsockopt, fd, level, name, value, length));
}

namespace {

std::set<int> SocketFds() {
    std::set<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* e = readdir(dir)) {
        char target[64] = {};
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(path.c_str(), target, sizeof target - 1) > 0 &&
            std::string(target).rfind("socket:", 0) == 0) {
            fds.insert(std::atoi(e->d_name));
        }
    }
    closedir(dir);
    return fds;
}

// The local port of a UDP socket: 0 while nothing was ever sent from it.
int LocalPort(int fd) {
    sockaddr_in self{};
    socklen_t length = sizeof self;
    getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length);
    return ntohs(self.sin_port);
}

// Every command of the library that reaches the link, with its arguments.
int RunEveryCommand() {
    int32_t counts[3];
    int32_t latch[6];
    uint32_t status;
    uint8_t levels[5] = {};
    uint8_t byte, fpga;
    uint16_t word;
    const uint8_t four[4] = {};
    int sum = Net_ResetCard() + Net_Get_Encoder(counts) + Net_Set_Encoder(0, 1) + Net_Get_Latch_Value(latch) +
              Net_Read_Latch_Status(&status) + Net_Reset_Latch_Flag() + Net_Search_All_Ref() +
              Net_Search_Axis_Ref(0) + Net_Cancle_Search_Ref() + Net_Cancel_All_Ref() +
              Net_Cancel_Axis_Ref(0) + Net_Set_Triger_Logic(0) + Net_Set_EZ_Logic(0, 0) +
              Net_Set_Triger_Time(5) + Net_Set_Light(levels) + Net_Read_Light(levels) + Net_Set_Led(0) +
              Net_Write_OutBit(1, 1) + Net_Write_OutPort(1) + Net_Read_OutPort(&byte) +
              Net_Read_InPort(&word) + Net_Firmware_Ver(&byte, &fpga) + Net_Change_IP(four, four, four) +
              Net_Set_Triger_Mode(0);
    Tolvik_Set_Encoder(0, 1);
    Tolvik_Set_Triger_Logic(0);
    Tolvik_Set_EZ_Logic(0, 0, 0);
    Tolvik_Reset_Latch_Flag(0);
    Tolvik_Write_OutPort(0, 1);
    Tolvik_Reset_Cls_Flag(0);
    Tolvik_Count_Config(1, 2);
    sum += Tolvik_Get_Encoder(0) + Tolvik_Get_LatchValue(0) + Tolvik_Read_Latch_Status(0) +
           Tolvik_Led_Logic(0, 1) + Tolvik_Write_OutBit(1, 1) + Tolvik_Read_OutPort(0) +
           Tolvik_Read_InPort(0);
    return sum;
}

} // namespace

TEST(NetLink, CloseWithoutInitClosesNothing) {
    EXPECT_EQ(Net_Close(), -1);
    EXPECT_EQ(Net_Close(), -1);
}

TEST(NetLink, CloseReleasesOneStartOfInit) {
    // Nothing listens at this address: the init fails, the link is still opened and counted.
    EXPECT_EQ(Net_Init("127.0.0.30"), 0);
    EXPECT_EQ(Net_Close(), 0);
    EXPECT_EQ(Net_Close(), -1);
}

TEST(NetLink, FailedInitLeavesTheLinkOpen) {
    EXPECT_EQ(Net_Init("127.0.0.31"), 0);
    EXPECT_EQ(Net_ResetCard(), 1); // sent, though no card is there
    FakeCard card("127.0.0.31");
    card.Answer(0x01, BytesFromHex("01 07"));
    int32_t counts[3] = {};
    EXPECT_EQ(Net_Get_Encoder(counts), 1);
    EXPECT_EQ(counts[0], 7);
    EXPECT_EQ(Net_Close(), 0);
}

TEST(NetLink, InitOnAnOpenLinkReplacesTheEarlierSocket) {
    FakeCard first("127.0.0.32");
    FakeCard second("127.0.0.33");
    first.Answer(0xF0, {0xF0});
    second.Answer(0xF0, {0xF0});
    const auto before = SocketFds();
    ASSERT_EQ(Net_Init("127.0.0.32"), 1);
    const auto open = SocketFds().size();
    EXPECT_EQ(open, before.size() + 1);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(Net_Init(i % 2 ? "127.0.0.32" : "127.0.0.33"), 1);
    }
    EXPECT_EQ(SocketFds().size(), open); // no descriptor left behind
    ASSERT_EQ(Net_Init("127.0.0.33"), 1);
    ASSERT_EQ(Net_ResetCard(), 1);
    EXPECT_EQ(second.WaitFor(12).back().bytes.at(0), 0xFF);
    EXPECT_EQ(first.All().size(), 11u); // only its init requests
    // Each reconnect released its predecessor's start: one close balances them all.
    EXPECT_EQ(Net_Close(), 0);
    EXPECT_EQ(Net_Close(), -1);
    EXPECT_EQ(SocketFds(), before);
}

TEST(NetLink, ClosedLinkFailsEveryCommandAndTouchesNoSocket) {
    EXPECT_EQ(RunEveryCommand(), 0); // before any Net_Init

    FakeCard card("127.0.0.34");
    card.Answer(0xF0, {0xF0});
    ASSERT_EQ(Net_Init("127.0.0.34"), 1);
    ASSERT_EQ(Net_Close(), 0);
    // A socket of the caller's that likely reuses the closed descriptor number.
    const int mine = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(mine, 0);
    const timeval bounded{0, 100000}; // a faulty library that reads it must not hang the test
    setsockopt(mine, SOL_SOCKET, SO_RCVTIMEO, &bounded, sizeof bounded);
    EXPECT_EQ(RunEveryCommand(), 0);
    EXPECT_EQ(LocalPort(mine), 0) << "the library sent through a descriptor it no longer owns";
    close(mine);
    EXPECT_EQ(card.All().size(), 1u);
}

TEST(NetLink, UnparseableAddressPutsNothingOnTheWire) {
    FakeCard card("127.0.0.35");
    card.OnRequest([](FakeCard& self, const Received& r) { self.SendTo(r.from, {r.bytes.at(0)}); });
    // Texts that looser parsers would take for 127.0.0.35, and plain garbage.
    const char* addresses[] = {
        "0x7f.0.0.35", "127.0.35",  "2130706467", "127.0.0.35 ", " 127.0.0.35", "127.0.0.35\n",
        "127.0.0.256", "localhost", "",           nullptr};
    for (const char* address : addresses) {
        SCOPED_TRACE(address ? std::string("\"") + address + "\"" : "NULL");
        const auto before = SocketFds();
        EXPECT_EQ(Net_Init(address), 0);
        std::set<int> opened;
        for (const int fd : SocketFds()) {
            if (!before.count(fd)) {
                opened.insert(fd);
            }
        }
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(RunEveryCommand(), 0);
        EXPECT_EQ(LocalPort(*opened.begin()), 0) << "something was sent";
        EXPECT_EQ(Net_Close(), 0);
    }
    EXPECT_TRUE(card.All().empty());
    // The well-formed text reaches the card.
    EXPECT_EQ(Net_Init("127.0.0.35"), 1);
}

TEST(NetLink, InitThatCannotSetATimeOutKeepsNoSocket) {
    FakeCard card("127.0.0.60");
    card.OnRequest([](FakeCard& self, const Received& r) { self.SendTo(r.from, {r.bytes.at(0)}); });
    for (const int option : {SO_SNDTIMEO, SO_RCVTIMEO}) {
        SCOPED_TRACE(option == SO_SNDTIMEO ? "send time-out refused" : "receive time-out refused");
        const auto before = SocketFds();
        refusedOption = option;
        EXPECT_EQ(Net_Init("127.0.0.60"), 0);
        refusedOption = -1;
        // A socket without its time-outs could wait for ever: none is kept, so nothing is sent.
        EXPECT_EQ(SocketFds(), before);
        EXPECT_EQ(RunEveryCommand(), 0);
        EXPECT_EQ(Net_Close(), 0); // the start is still counted
        EXPECT_EQ(Net_Close(), -1);
    }
    EXPECT_TRUE(card.All().empty());
}
