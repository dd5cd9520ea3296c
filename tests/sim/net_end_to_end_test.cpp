// The library's Ethernet API against a started sarnel-cardsim: two independent ends of the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include <sarnel.h>

#include "tests/support/cardsim_process.h"

using namespace sarnel_test;
using namespace std::chrono_literals;

namespace {

// Test addresses 127.0.0.115 to 127.0.0.129, one per test case.
struct NetEndToEnd : ::testing::Test {
    // Null until a test starts a simulator. Most tests do so through Connect, but those that
    // expect Net_Init to fail fill it themselves, and TearDown stops whichever is there.
    std::unique_ptr<CardsimProcess> sim;

    // Starts the simulator on address with the extra arguments and connects the library to it.
    void Connect(const std::string& address, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--udp", address};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<CardsimProcess>(args);
        // The simulator must be listening before Net_Init, which fails when no reply comes back.
        ASSERT_EQ(sim->ReadLine(), "udp " + address + ":4000");
        ASSERT_EQ(Net_Init(address.c_str()), 1);
    }
    // Runs after failed tests too, hence the null check. Some tests have already called Net_Close
    // or Stop by then, so both have to bear a second call, and Stop must report 0 again.
    void TearDown() override {
        Net_Close();
        if (sim) {
            EXPECT_EQ(sim->Stop(SIGTERM), 0);
        }
    }

    static std::uint32_t Status() {
        std::uint32_t s = 0xDEADBEEF;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that has to return one.
        EXPECT_EQ(Net_Read_Latch_Status(&s), 1);
        return s;
    }
    // Polls the status word until pred holds (true) or the time runs out (false).
    static bool Wait_Status(const std::function<bool(std::uint32_t)>& pred,
                            std::chrono::milliseconds limit = 5000ms) {
        // The steady clock keeps the limit right even if the system time is changed during the
        // wait.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::uint32_t s = 0;
            // A failed read counts as "not yet": polling goes on until the limit, and a single
            // lost reply does not end the wait.
            if (Net_Read_Latch_Status(&s) == 1 && pred(s)) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

} // namespace

TEST_F(NetEndToEnd, FirmwareVersions) {
    // The two values differ from each other and from the defaults 0x12 and 0x21, so swapped or
    // ignored versions would show.
    Connect("127.0.0.115", {"--firmware", "0x34,0x56"});
    std::uint8_t arm = 0, fpga = 0;
    ASSERT_EQ(Net_Firmware_Ver(&arm, &fpga), 1);
    EXPECT_EQ(arm, 0x34);
    EXPECT_EQ(fpga, 0x56);
}

TEST_F(NetEndToEnd, PresetsAreReadBack) {
    Connect("127.0.0.116", {"--motion", "still"});
    // Starts at 1 so that a 0 read back must have been written by the call.
    std::int32_t counts[3] = {1, 1, 1};
    ASSERT_EQ(Net_Get_Encoder(counts), 1);
    EXPECT_EQ(counts[0], 0);
    ASSERT_EQ(Net_Set_Encoder(0, 1000), 1);
    ASSERT_EQ(Net_Set_Encoder(1, -5), 1);
    ASSERT_EQ(Net_Set_Encoder(2, INT32_MIN), 1);
    EXPECT_EQ(Net_Set_Encoder(3, 7), 0);
    ASSERT_EQ(Net_Get_Encoder(counts), 1);
    EXPECT_EQ(counts[0], 1000);
    EXPECT_EQ(counts[1], -5);
    EXPECT_EQ(counts[2], INT32_MIN);
}

TEST_F(NetEndToEnd, CountersMoveByDefault) {
    Connect("127.0.0.117");
    std::int32_t before[3], after[3];
    ASSERT_EQ(Net_Get_Encoder(before), 1);
    // The simulator is a separate process running on real time, so the test has to sleep here;
    // there is no clock to move by hand.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(Net_Get_Encoder(after), 1);
    EXPECT_NE(before[0], after[0]);
}

TEST_F(NetEndToEnd, ProbeLatchesTheCountsUntilTheFlagsAreReset) {
    Connect("127.0.0.118", {"--motion", "still", "--probe-period", "1000"});
    ASSERT_EQ(Net_Set_Encoder(0, 11), 1);
    ASSERT_EQ(Net_Set_Encoder(1, -22), 1);
    ASSERT_EQ(Net_Set_Encoder(2, 33), 1);
    // Re-armed after the presets, so the press that latches comes after them however slow the start.
    ASSERT_EQ(Net_Reset_Latch_Flag(), 1);
    // The mask leaves out the probe bit, which may be up or down when the poll arrives. The latch
    // flags stay set until they are reset, so polling cannot miss the press.
    ASSERT_TRUE(Wait_Status([](std::uint32_t s) { return (s & 0xFu) == SARNEL_STATUS_LATCHED_ALL; }))
        << "the probe fires";
    std::int32_t values[6] = {};
    ASSERT_EQ(Net_Get_Latch_Value(values), 1);
    EXPECT_EQ(values[0], 11);
    EXPECT_EQ(values[1], -22);
    EXPECT_EQ(values[2], 33);
    // Re-armed: flags clear until the next press, which latches the new counts (preset first, so
    // the next press a period later cannot come before it).
    ASSERT_EQ(Net_Set_Encoder(0, 44), 1);
    ASSERT_EQ(Net_Reset_Latch_Flag(), 1);
    EXPECT_EQ(Status() & SARNEL_STATUS_LATCHED_ALL, 0u);
    // Asks for the probe bit as well, so the wait ends only while the probe is down.
    ASSERT_TRUE(Wait_Status([](std::uint32_t s) {
        constexpr std::uint32_t kPressed = SARNEL_STATUS_LATCHED_ALL | SARNEL_STATUS_PROBE;
        return (s & kPressed) == kPressed;
    })) << "pressed again";
    ASSERT_EQ(Net_Get_Latch_Value(values), 1);
    EXPECT_EQ(values[0], 44);
}

TEST_F(NetEndToEnd, AxisSearchFindsItsMark) {
    Connect("127.0.0.119", {"--motion", "still", "--probe-period", "0", "--search-time", "200"});
    ASSERT_EQ(Net_Set_Encoder(1, 555), 1);
    ASSERT_EQ(Net_Search_Axis_Ref(1), 1);
    // The probe is off, so the whole word can be compared. This read has to arrive within the 200
    // ms that the search takes.
    EXPECT_EQ(Status(), SARNEL_STATUS_SEARCHING_Y);
    ASSERT_TRUE(Wait_Status([](std::uint32_t s) { return s == SARNEL_STATUS_FOUND_Y; })) << "mark found on Y";
    std::int32_t counts[3] = {};
    ASSERT_EQ(Net_Get_Encoder(counts), 1);
    EXPECT_EQ(counts[1], 0) << "the mark is the axis's zero";
    EXPECT_EQ(Net_Search_Axis_Ref(-1), 0);
}

TEST_F(NetEndToEnd, SearchesOnAllAxesAndTheirCancels) {
    // The 300 ms search leaves time for the status reads and cancels below before a mark would be
    // found.
    Connect("127.0.0.120", {"--motion", "still", "--probe-period", "0", "--search-time", "300"});
    ASSERT_EQ(Net_Search_All_Ref(), 1);
    EXPECT_EQ(Status(), SARNEL_STATUS_SEARCHING_X | SARNEL_STATUS_SEARCHING_Y | SARNEL_STATUS_SEARCHING_Z);
    ASSERT_EQ(Net_Cancel_Axis_Ref(0), 1);
    EXPECT_EQ(Status(), SARNEL_STATUS_SEARCHING_Y | SARNEL_STATUS_SEARCHING_Z);
    ASSERT_EQ(Net_Cancel_All_Ref(), 1);
    EXPECT_EQ(Status(), 0u);
    ASSERT_EQ(Net_Search_Axis_Ref(2), 1);
    ASSERT_EQ(Net_Cancle_Search_Ref(), 1);
    // Longer than the search time, so a search that had survived its cancel would show a found bit
    // by now.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(Status(), 0u) << "nothing found after the cancels";
    ASSERT_EQ(Net_Search_All_Ref(), 1);
    // Equality also demands that no searching bit is left, so all three searches must have ended.
    ASSERT_TRUE(Wait_Status([](std::uint32_t s) {
        return s == (SARNEL_STATUS_FOUND_X | SARNEL_STATUS_FOUND_Y | SARNEL_STATUS_FOUND_Z);
    }));
}

TEST_F(NetEndToEnd, OutputsReadBack) {
    Connect("127.0.0.121");
    std::uint8_t bits = 0xFF;
    ASSERT_EQ(Net_Read_OutPort(&bits), 1);
    EXPECT_EQ(bits, 0);
    // Bits are numbered from 1, so bit 3 is 0x04. Further down, clearing bit 1 turns 0xA5 into
    // 0xA4.
    ASSERT_EQ(Net_Write_OutBit(3, 1), 1);
    ASSERT_EQ(Net_Read_OutPort(&bits), 1);
    EXPECT_EQ(bits, 0x04);
    ASSERT_EQ(Net_Write_OutPort(0xA5), 1);
    ASSERT_EQ(Net_Write_OutBit(1, 0), 1);
    ASSERT_EQ(Net_Read_OutPort(&bits), 1);
    EXPECT_EQ(bits, 0xA4);
}

TEST_F(NetEndToEnd, LightLevelsReadBack) {
    Connect("127.0.0.122");
    const std::uint8_t levels[5] = {10, 20, 30, 40, 255};
    ASSERT_EQ(Net_Set_Light(levels), 1);
    std::uint8_t back[5] = {};
    ASSERT_EQ(Net_Read_Light(back), 1);
    // Compared as vectors so that all five levels are checked at once and printed if they differ.
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 5), std::vector<std::uint8_t>(levels, levels + 5));
}

TEST_F(NetEndToEnd, InputsChange) {
    Connect("127.0.0.123");
    std::uint16_t first = 0, later = 0;
    ASSERT_EQ(Net_Read_InPort(&first), 1);
    EXPECT_EQ(__builtin_popcount(first), 1);
    // The lit input moves on every 500 ms, so 600 ms cross at least one step and fall far short of
    // the 8 s after which the pattern repeats.
    std::this_thread::sleep_for(600ms);
    ASSERT_EQ(Net_Read_InPort(&later), 1);
    EXPECT_NE(first, later);
}

TEST_F(NetEndToEnd, SettingsAndResetTakeEffect) {
    Connect("127.0.0.124", {"--motion", "still", "--verbose"});
    ASSERT_EQ(Net_Set_Triger_Logic(1), 1);
    ASSERT_EQ(Net_Set_EZ_Logic(2, 1), 1);
    // The call is given 10000, and the log line expected below says 1000 ms.
    ASSERT_EQ(Net_Set_Triger_Time(10000), 1);
    ASSERT_EQ(Net_Set_Led(1), 1);
    ASSERT_EQ(Net_Set_Triger_Mode(5), 1);
    const std::uint8_t ip[4] = {10, 0, 0, 7}, mask[4] = {255, 255, 255, 0}, gateway[4] = {10, 0, 0, 1};
    // The new address is only recorded. The simulator keeps its socket, so the calls after the
    // reset still go to 127.0.0.124.
    ASSERT_EQ(Net_Change_IP(ip, mask, gateway), 1);
    // A count and outputs other than zero, so that the zeros read after the reset prove that it
    // took effect.
    ASSERT_EQ(Net_Set_Encoder(0, 99), 1);
    ASSERT_EQ(Net_Write_OutPort(0x0F), 1);
    ASSERT_EQ(Net_ResetCard(), 1);
    std::int32_t counts[3] = {1, 1, 1};
    ASSERT_EQ(Net_Get_Encoder(counts), 1) << "still answering at the old address";
    EXPECT_EQ(counts[0], 0);
    std::uint8_t bits = 0xFF;
    ASSERT_EQ(Net_Read_OutPort(&bits), 1);
    EXPECT_EQ(bits, 0);
    // Stopped here and not left to TearDown, so that the log is complete before it is searched.
    EXPECT_EQ(sim->Stop(SIGTERM), 0);
    const std::string log = sim->Log();
    for (const char* line :
         {"0x05 set trigger logic: logic 1", "0x06 set EZ logic: axis 2 logic 1",
          "0x0C set trigger time: 1000 ms (3 bytes)", "0x0E set LED: mode 1",
          "0x21 set trigger mode: mode 5 (2 bytes)",
          "network settings recorded: ip 10.0.0.7 mask 255.255.255.0 gateway 10.0.0.1", "card reset"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

TEST_F(NetEndToEnd, LostRequestsFailTheCall) {
    // Connect is not used because it insists that Net_Init succeeds. A drop rate of 1 loses every
    // request.
    sim = std::make_unique<CardsimProcess>(std::vector<std::string>{"--udp", "127.0.0.125", "--drop", "1"});
    ASSERT_EQ(sim->ReadLine(), "udp 127.0.0.125:4000");
    EXPECT_EQ(Net_Init("127.0.0.125"), 0);
    // 7 is neither a failure code nor a fresh card's count, so any write to the array would show.
    std::int32_t counts[3] = {7, 7, 7};
    EXPECT_EQ(Net_Get_Encoder(counts), 0);
    EXPECT_EQ(counts[0], 7) << "untouched on failure";
}

TEST_F(NetEndToEnd, RepliesLaterThanTheTimeOutFailTheCall) {
    Connect("127.0.0.126", {"--delay", "20"}); // well inside the 50 ms receive time-out
    std::uint8_t arm = 0, fpga = 0;
    ASSERT_EQ(Net_Firmware_Ver(&arm, &fpga), 1);
    EXPECT_EQ(arm, 0x12);
    EXPECT_EQ(fpga, 0x21);
    Net_Close();
    // The first simulator has to give up the address and port before the second can listen on
    // them.
    EXPECT_EQ(sim->Stop(SIGTERM), 0);

    // A delay of 80 ms lies beyond the 50 ms time-out, where the 20 ms above lay within it.
    sim = std::make_unique<CardsimProcess>(std::vector<std::string>{"--udp", "127.0.0.126", "--delay", "80"});
    ASSERT_EQ(sim->ReadLine(), "udp 127.0.0.126:4000");
    EXPECT_EQ(Net_Init("127.0.0.126"), 0) << "its reply comes after the time-out";
    std::uint8_t outputs = 0x55;
    EXPECT_EQ(Net_Read_OutPort(&outputs), 0);
    EXPECT_EQ(outputs, 0x55) << "untouched on failure";
}
