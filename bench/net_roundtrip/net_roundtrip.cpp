// Measures Net_Get_Encoder against a bare sendto/recvmsg ping-pong of the same 32 bytes on
// loopback (one responder thread, same run), and the demo's four-call poll cycle per second.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cpu_time.h"
#include "percentile.h"
#include "responder.h"
#include "sarnel.h"

namespace {

constexpr const char* kAddress = "127.0.0.220";
constexpr int kRounds = 50000;
// Gives 50000 / 100 = 500 blocks for each side. kRounds must stay a multiple of kBlock: the
// division drops a remainder, yet the CPU per call is divided by kRounds.
constexpr int kBlock = 100;

using Clock = std::chrono::steady_clock;

double Thread_Cpu_Us() {
    return sarnel_bench::Thread_Cpu_Seconds() * 1e6;
}

double Since_Us(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

int main() {
    const sarnel_bench::Responder responder(kAddress);
    if (!responder.Ok()) {
        std::perror("bind 127.0.0.220:4000");
        return 1;
    }
    const sockaddr_in card = responder.Address();

    // Bare ping-pong: one socket, 32 bytes out, 32 bytes back.
    const int bare = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Opens the library's side towards the same responder the bare socket uses; it has to precede
    // the Net_ calls below.
    if (!Net_Init(kAddress)) {
        std::fprintf(stderr, "Net_Init failed\n");
        return 1;
    }
    std::vector<double> bareTimes, libraryTimes;
    // Reserved up front, so that no reallocation falls into the measured blocks.
    bareTimes.reserve(kRounds);
    libraryTimes.reserve(kRounds);
    double libraryCpu = 0;
    int failures = 0;
    // Interleaved in blocks, so that drift in the machine's load hits both alike.
    for (int block = 0; block < kRounds / kBlock; ++block) {
        for (int i = 0; i < kBlock; ++i) {
            std::uint8_t request[32] = {0x01};
            std::uint8_t reply[32];
            const auto start = Clock::now();
            sendto(bare, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&card), sizeof card);
            // The headers are rebuilt every round, inside the timed part, because recvmsg
            // overwrites msg_namelen and the flags.
            iovec iov{reply, sizeof reply};
            msghdr msg{};
            sockaddr_in from{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            recvmsg(bare, &msg, 0);
            bareTimes.push_back(Since_Us(start));
        }
        // Read around the whole block, not around each call, so the CPU per call also includes the
        // loop's clock reads and push_back.
        const double cpu = Thread_Cpu_Us();
        for (int i = 0; i < kBlock; ++i) {
            int32_t counts[3];
            const auto start = Clock::now();
            // A failed call adds 1 to failures, and its duration still enters the median.
            failures += Net_Get_Encoder(counts) ? 0 : 1;
            libraryTimes.push_back(Since_Us(start));
        }
        libraryCpu += Thread_Cpu_Us() - cpu;
    }
    // The median, so that a few rounds delayed by the scheduler do not move the ratio.
    const double bareUs = sarnel_bench::Percentile(bareTimes, 0.5);
    const double libraryUs = sarnel_bench::Percentile(libraryTimes, 0.5);

    // The demo's poll cycle, as fast as it goes for about two seconds.
    int cycles = 0;
    const auto start = Clock::now();
    // The time is checked only between cycles, so the last one may run past two seconds; the rate
    // is therefore divided by the time really elapsed.
    while (Clock::now() - start < std::chrono::seconds(2)) {
        int32_t counts[3];
        int32_t latch[6];
        uint32_t status;
        uint16_t inputs;
        failures += Net_Get_Encoder(counts) ? 0 : 1;
        failures += Net_Read_Latch_Status(&status) ? 0 : 1;
        failures += Net_Get_Latch_Value(latch) ? 0 : 1;
        failures += Net_Read_InPort(&inputs) ? 0 : 1;
        ++cycles;
    }
    const double cyclesPerSecond = cycles / (Since_Us(start) / 1e6);
    Net_Close();

    close(bare);

    std::printf("bare sendto/recvmsg ping-pong (32 B)  median %8.2f us\n", bareUs);
    std::printf("Net_Get_Encoder                       median %8.2f us  (cpu %.2f us/call)\n", libraryUs,
                libraryCpu / kRounds);
    std::printf("ratio library / bare                         %8.3f  (goal <= 1.10)\n", libraryUs / bareUs);
    std::printf("poll cycle (encoder, status, latch, inputs)  %8.0f cycles/s\n", cyclesPerSecond);
    std::printf("failed calls                                 %8d\n", failures);
    // Only failed calls make the exit status 1; missing the ratio goal is printed but does not.
    return failures == 0 ? 0 : 1;
}
