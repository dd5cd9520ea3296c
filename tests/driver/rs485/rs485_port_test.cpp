// Opening and closing the RS485 port: exclusivity, line settings, refused settings, restoring,
// devices that are not terminals, an open without its wake-up, a line that hangs up, and a
// receiver that costs nothing while it waits.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "line_fixture.h"
#include "line_settings.h"

namespace rs485_test {
namespace {

TEST(Port, OpeningSequenceIsTheFirstThingOnTheLine) {
    FakeCard card;
    ASSERT_EQ(RS485_ComOpen(card.Path().c_str(), 9600, 8, 0), 1);
    EXPECT_EQ(HexFromBytes(card.Read(8)), "01 02 03 04 05 06 07 08");
    EXPECT_EQ(card.Read(1, 50ms).size(), 0u);
    EXPECT_EQ(RS485_ComClose(), 1);
}

TEST(Port, MissingDeviceReturnsZeroAndStartsNoThread) {
    const int threads = ThreadCount();
    EXPECT_EQ(RS485_ComOpen("/dev/sarnel-no-such-port", 115200, 8, 0), 0);
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_FALSE(sarnel::Rs485().receiver.joinable());
    EXPECT_EQ(RS485_Init_Card(), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(RS485_ComClose(), 0);
}

TEST(Port, CloseWithoutOpenReturnsZero) {
    EXPECT_EQ(RS485_ComClose(), 0);
}

TEST(Port, CloseAfterOpenReturnsOneOnceAndEndsTheReceiver) {
    FakeCard card;
    ASSERT_EQ(RS485_ComOpen(card.Path().c_str(), 115200, 8, 0), 1);
    EXPECT_TRUE(sarnel::Rs485().receiver.joinable());
    const int threads = ThreadCount();
    EXPECT_EQ(RS485_ComClose(), 1);
    EXPECT_FALSE(sarnel::Rs485().receiver.joinable());
    EXPECT_EQ(ThreadCount(), threads - 1);
    EXPECT_EQ(RS485_ComClose(), 0);
}

TEST(Port, PortLockedByAnotherOpenerIsRefused) {
    FakeCard card;
    const int other = open(card.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    const int threads = ThreadCount();
    EXPECT_EQ(RS485_ComOpen(card.Path().c_str(), 115200, 8, 0), 0);
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(card.Read(1, 50ms).size(), 0u) << "nothing may reach a line held elsewhere";
    close(other);
    EXPECT_EQ(RS485_ComOpen(card.Path().c_str(), 115200, 8, 0), 1);
    EXPECT_EQ(RS485_ComClose(), 1);
}

TEST(Port, OpenPortKeepsOthersOut) {
    FakeCard card;
    ASSERT_EQ(RS485_ComOpen(card.Path().c_str(), 115200, 8, 0), 1);
    const int other = open(card.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (other >= 0) {
        // Root passes TIOCEXCL; the lock still tells other tools the port is taken.
        EXPECT_EQ(geteuid(), 0u) << "TIOCEXCL let a second opener in";
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
        close(other);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }
    EXPECT_EQ(RS485_ComClose(), 1);
    const int after = open(card.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(after, 0) << "the exclusive flag was not lifted at close";
    EXPECT_EQ(flock(after, LOCK_EX | LOCK_NB), 0);
    close(after);
}

struct LineCase {
    std::uint32_t baud;
    int dataBits;
    int stopCode;
    unsigned size; // expected CSIZE bits
    bool twoStop;
};

// Names the case by its line, not by its bytes (padding included, which differ between runs).
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.baud << " baud, data bits " << c.dataBits << ", stop code " << c.stopCode;
}

// NOLINTNEXTLINE(readability-identifier-naming): the fixture name is the suite name ctest lists
class Line_Setup : public ::testing::TestWithParam<LineCase> {};

TEST_P(Line_Setup, RawModeWithTheGivenLine) {
    const LineCase c = GetParam();
    const LineFlags f = Flags();
    FakeCard card;
    // Software flow control both ways and an input rate of its own, as a port may have been
    // left; none of it may stay.
    termios before{};
    ASSERT_EQ(tcgetattr(card.Slave(), &before), 0);
    before.c_iflag |= IXON | IXOFF | IXANY;
    ASSERT_EQ(tcsetattr(card.Slave(), TCSANOW, &before), 0);
    ASSERT_TRUE(SetInputRate(card.Slave(), 31250));
    ASSERT_EQ(RS485_ComOpen(card.Path().c_str(), c.baud, c.dataBits, c.stopCode), 1);
    const LineSettings s = ReadLineSettings(card.Master());
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.ospeed, c.baud);
    EXPECT_EQ(s.ispeed, c.baud);
    EXPECT_EQ(s.cflag & f.csize, c.size);
    EXPECT_EQ((s.cflag & f.cstopb) != 0, c.twoStop);
    EXPECT_EQ(s.cflag & f.parenb, 0u);
    EXPECT_EQ(s.cflag & (f.clocal | f.cread), f.clocal | f.cread);
    EXPECT_EQ(s.lflag & (f.icanon | f.echo | f.isig), 0u);
    EXPECT_EQ(s.iflag & (f.icrnl | f.inlcr | f.igncr | f.ixon | f.ixoff), 0u);
    EXPECT_EQ(s.oflag & f.opost, 0u);
    EXPECT_EQ(RS485_ComClose(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, Line_Setup,
                         ::testing::Values(LineCase{9600, 8, 0, Flags().cs8, false},
                                           // (a pseudo-terminal keeps 8 data bits whatever it is asked)
                                           LineCase{115200, 8, 2, Flags().cs8, true},
                                           // no one and a half stop bits on Linux: two
                                           LineCase{19200, 8, 1, Flags().cs8, true},
                                           // outside the standard table: termios2
                                           LineCase{250000, 8, 0, Flags().cs8, false},
                                           // only the low 8 bits of data bits and stop code count
                                           LineCase{57600, 0x108, 0x100, Flags().cs8, false}));

TEST(Port, SettingsAreRestoredAtClose) {
    FakeCard card;
    const LineSettings before = ReadLineSettings(card.Master());
    ASSERT_EQ(RS485_ComOpen(card.Path().c_str(), 250000, 7, 2), 1);
    ASSERT_NE(ReadLineSettings(card.Master()).ospeed, before.ospeed);
    EXPECT_EQ(RS485_ComClose(), 1);
    const LineSettings after = ReadLineSettings(card.Master());
    EXPECT_EQ(after.ospeed, before.ospeed);
    EXPECT_EQ(after.cflag, before.cflag);
    EXPECT_EQ(after.lflag, before.lflag);
    EXPECT_EQ(after.iflag, before.iflag);
    EXPECT_EQ(after.oflag, before.oflag);
}

TEST(Port, LineTheDeviceRefusesStillOpensWithTheLineItKept) {
    FakeCard card;
    const LineSettings before = ReadLineSettings(card.Master());
    // Rate 0 would hang the line up; 9 data bits and stop code 3 do not exist.
    for (const auto& [baud, bits, stop] : {std::tuple{0u, 8, 0}, {9600u, 9, 0}, {9600u, 8, 3}}) {
        ASSERT_EQ(RS485_ComOpen(card.Path().c_str(), baud, bits, stop), 1);
        EXPECT_EQ(HexFromBytes(card.Read(8)), "01 02 03 04 05 06 07 08");
        const LineSettings s = ReadLineSettings(card.Master());
        EXPECT_EQ(s.ospeed, before.ospeed);
        EXPECT_EQ(s.cflag & Flags().csize, before.cflag & Flags().csize);
        EXPECT_EQ(s.lflag & Flags().icanon, 0u) << "still raw";
        card.Serve([](const Bytes& request) { return std::vector<Step>{{0ms, Reply(request[1])}}; });
        EXPECT_EQ(RS485_Init_Card(), SARNEL_RS485_OK);
        card.Stop();
        EXPECT_EQ(RS485_ComClose(), 1);
    }
}

// Only a terminal is a serial port: anything else is refused before a byte is written to it.
TEST(Port, AnythingButATerminalIsRefusedAndLeftAsItWas) {
    char dir[] = "/tmp/sarnel-rs485-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/port";
    const std::string fifo = std::string(dir) + "/fifo";
    const Bytes contents = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A,
                            0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                            0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F};
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(contents.data()),
                  static_cast<std::streamsize>(contents.size()));
    }
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader on the FIFO would see anything the library wrote into it.
    const int fifoReader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifoReader, 0);
    for (const std::string& path : {file, std::string("/dev/null"), fifo}) {
        SCOPED_TRACE(path);
        const int threads = ThreadCount();
        EXPECT_EQ(RS485_ComOpen(path.c_str(), 115200, 8, 0), 0);
        EXPECT_EQ(ThreadCount(), threads);
        EXPECT_FALSE(sarnel::Rs485().receiver.joinable());
        EXPECT_EQ(RS485_Init_Card(), SARNEL_RS485_NOT_SENT);
        EXPECT_EQ(RS485_ComClose(), 0);
    }
    std::uint8_t scrap[64];
    EXPECT_LE(read(fifoReader, scrap, sizeof scrap), 0) << "bytes were written into the FIFO";
    close(fifoReader);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(HexFromBytes(Bytes{std::istreambuf_iterator<char>(in), {}}), HexFromBytes(contents));
    unlink(fifo.c_str());
    unlink(file.c_str());
    rmdir(dir);
}

// In a child whose descriptors run out after `free` more: opens the line, and tells by its exit
// code what happened (0: refused cleanly; 1: it opened; 2: a thread started; 3: a descriptor leaked).
int OpenWithDescriptorsLeft(const std::string& path, int free) {
    int lowest[2];
    lowest[0] = dup(STDERR_FILENO);
    lowest[1] = dup(STDERR_FILENO);
    close(lowest[0]);
    close(lowest[1]);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(free == 0 ? lowest[0] : lowest[1]);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 4;
    }
    const int opened = RS485_ComOpen(path.c_str(), 115200, 8, 0);
    if (opened != 0) {
        return 1;
    }
    if (sarnel::Rs485().receiver.joinable()) {
        return 2;
    }
    const int next = dup(STDERR_FILENO);
    return free > 0 && next != lowest[0] ? 3 : 0;
}

// Without its wake-up descriptor the receiver could not be stopped at once: the open fails
// before the line is touched.
TEST(Port, OpenThatCannotMakeItsWakeUpFailsBeforeTouchingTheLine) {
    for (const int free : {0, 1}) {
        SCOPED_TRACE(std::to_string(free) + " descriptors left");
        FakeCard card;
        const LineSettings before = ReadLineSettings(card.Master());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            _exit(OpenWithDescriptorsLeft(card.Path(), free));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened, 2: a thread started, 3: a descriptor leaked";
        EXPECT_EQ(card.Read(1, 100ms).size(), 0u) << "bytes were written to the line";
        const LineSettings after = ReadLineSettings(card.Master());
        EXPECT_EQ(after.ospeed, before.ospeed);
        EXPECT_EQ(after.lflag, before.lflag);
        EXPECT_EQ(after.iflag, before.iflag);
    }
}

TEST(Port, SecondOpenReplacesTheFirstPort) {
    FakeCard first;
    FakeCard second;
    ASSERT_EQ(RS485_ComOpen(first.Path().c_str(), 115200, 8, 0), 1);
    const int threads = ThreadCount();
    ASSERT_EQ(RS485_ComOpen(second.Path().c_str(), 115200, 8, 0), 1);
    EXPECT_EQ(ThreadCount(), threads) << "the first receiver is still running";
    EXPECT_EQ(HexFromBytes(second.Read(8)), "01 02 03 04 05 06 07 08");
    second.Serve([](const Bytes& request) { return std::vector<Step>{{0ms, Reply(request[1])}}; });
    EXPECT_EQ(RS485_Init_Card(), SARNEL_RS485_OK);
    EXPECT_EQ(second.Requests().size(), 1u);
    const int other = open(first.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the first port is still held";
    close(other);
    second.Stop();
    EXPECT_EQ(RS485_ComClose(), 1);
}

TEST(Port, CloseReturnsPromptlyWhileTheReceiverWaits) {
    FakeCard card;
    ASSERT_EQ(RS485_ComOpen(card.Path().c_str(), 115200, 8, 0), 1);
    std::this_thread::sleep_for(50ms); // the receiver is now in its long wait on the idle port
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RS485_ComClose(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
}

// CPU time the process spends over half a second in the given state of the line.
double CpuOverHalfASecond() {
    const double start = ProcessCpuSeconds();
    std::this_thread::sleep_for(500ms);
    return ProcessCpuSeconds() - start;
}

TEST(Port, ReceiverDoesNotSpinIdleOnAPartialFrameOrAfterAHangUp) {
    FakeCard card;
    ASSERT_EQ(HexFromBytes(card.OpenLink()), "01 02 03 04 05 06 07 08");
    EXPECT_LT(CpuOverHalfASecond(), 0.1) << "idle";
    card.Write({0xAA, 0xA0, 0x00, 0x01, 0x02});
    EXPECT_LT(CpuOverHalfASecond(), 0.15) << "five bytes of a frame waiting";
    card.HangUp();
    EXPECT_LT(CpuOverHalfASecond(), 0.1) << "hung up";
    EXPECT_EQ(RS485_ComClose(), 1);
}

TEST(Port, HungUpLineFailsCommandsAndStillClosesPromptly) {
    FakeCard card;
    ASSERT_EQ(HexFromBytes(card.OpenLink()), "01 02 03 04 05 06 07 08");
    card.HangUp();
    std::int32_t counts[3] = {4, 4, 4};
    EXPECT_EQ(RS485_Get_Encoder(counts), SARNEL_RS485_NOT_SENT);
    EXPECT_EQ(counts[0], 4);
    EXPECT_EQ(RS485_Set_Encoder(0, 0), SARNEL_RS485_NOT_SENT);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RS485_ComClose(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(RS485_Init_Card(), SARNEL_RS485_NOT_SENT);
}

} // namespace
} // namespace rs485_test
