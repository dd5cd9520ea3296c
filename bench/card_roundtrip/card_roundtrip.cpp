// Measures sarnel_read_positions against Net_Get_Encoder and a bare sendto/recvmsg ping-pong of
// the same 32 bytes on loopback (one responder thread, same run), and counts its allocations.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "responder.h"
#include "sarnel.h"
#include "sarnel_card.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr const char* kAddress = "127.0.80.220";
constexpr int kRounds = 30000;
constexpr int kBlock = 100;

using Clock = std::chrono::steady_clock;

double Median(std::vector<double>& samples) {
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main() {
    const sarnel_bench::Responder responder(kAddress);
    if (!responder.Ok()) {
        std::perror("bind 127.0.80.220:4000");
        return 1;
    }
    const sockaddr_in card = responder.Address();
    const int bare = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sarnel_card* object = nullptr;
    if (!Net_Init(kAddress) || sarnel_open("udp:127.0.80.220", &object) != SARNEL_OK) {
        std::fprintf(stderr, "the card did not open\n");
        return 1;
    }
    int failures = 0;
    const std::function<void()> runs[] = {
        [&] {
            std::uint8_t request[32] = {0x01};
            std::uint8_t reply[32];
            sendto(bare, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&card), sizeof card);
            recv(bare, reply, sizeof reply, 0);
        },
        [&] {
            int32_t counts[3];
            failures += Net_Get_Encoder(counts) ? 0 : 1;
        },
        [&] {
            int32_t counts[3];
            failures += sarnel_read_positions(object, counts) == SARNEL_OK ? 0 : 1;
        },
    };
    std::vector<double> times[3];
    for (auto& t : times) {
        t.reserve(kRounds);
    }
    std::uint64_t allocations = 0;
    // Interleaved in blocks, so that drift in the machine's load hits all three alike.
    for (int block = 0; block < kRounds / kBlock; ++block) {
        for (int r = 0; r < 3; ++r) {
            const std::uint64_t before = sarnel_test::ThreadAllocations();
            for (int i = 0; i < kBlock; ++i) {
                const auto start = Clock::now();
                runs[r]();
                times[r].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
            if (r == 2) {
                allocations += sarnel_test::ThreadAllocations() - before;
            }
        }
    }
    const double bareUs = Median(times[0]);
    const double flatUs = Median(times[1]);
    const double cardUs = Median(times[2]);
    sarnel_close(object);
    Net_Close();
    close(bare);

    std::printf("bare sendto/recv ping-pong (32 B)     median %8.2f us\n", bareUs);
    std::printf("Net_Get_Encoder                       median %8.2f us  (ratio to bare %.3f)\n", flatUs,
                flatUs / bareUs);
    std::printf("sarnel_read_positions                 median %8.2f us  (ratio to bare %.3f, goal <= 1.05)\n",
                cardUs, cardUs / bareUs);
    std::printf("allocations per sarnel_read_positions        %8.3f\n",
                static_cast<double>(allocations) / kRounds);
    std::printf("failed calls                                 %8d\n", failures);
    return failures == 0 ? 0 : 1;
}
