// Measures sarnel_read_positions against Net_Get_Encoder and a bare sendto/recvmsg ping-pong of
// the same 32 bytes on loopback (one responder thread, same run), and counts its allocations; with
// the capture file built, also the same card with its trace written to a capture file.
// Usage: card_roundtrip [ADDRESS] (the responder's loopback address, 127.0.80.220 by default).
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "percentile.h"
#include "responder.h"
#include "sarnel.h"
#include "sarnel_card.h"
#include "tests/support/alloc_counter.h"
#ifdef SARNEL_BENCH_TRACE
#include "capture_file.h"
#endif

namespace {

// Times three ways of asking one responder for positions, or four when SARNEL_BENCH_TRACE is
// defined, and prints medians and ratios. An entry's index in runs also selects its vector in
// times and, for the library reads, its allocation counter, so the order of the entries matters.
// The clients are opened once the responder is bound, stay open through all the measuring, and are
// closed while it still runs.
constexpr const char* kDefaultAddress = "127.0.80.220";
constexpr int kRounds = 30000;
// Must divide kRounds: 30000 / 100 gives 300 blocks, so each run is called exactly kRounds times,
// the number the allocation averages divide by.
constexpr int kBlock = 100;

using Clock = std::chrono::steady_clock;
using sarnel_bench::Percentile;

} // namespace

int main(int argc, char** argv) {
    const char* address = argc > 1 ? argv[1] : kDefaultAddress;
    const std::string uri = std::string("udp:") + address;
    const sarnel_bench::Responder responder(address);
    if (!responder.Ok()) {
        std::fprintf(stderr, "cannot bind %s:4000\n", address);
        return 1;
    }
    const sockaddr_in card = responder.Address();
    const int bare = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sarnel_card* object = nullptr;
    // The two calls report success differently: Net_Init with a nonzero value, sarnel_open with
    // SARNEL_OK.
    if (!Net_Init(address) || sarnel_open(uri.c_str(), &object) != SARNEL_OK) {
        std::fprintf(stderr, "the card did not open\n");
        return 1;
    }
#ifdef SARNEL_BENCH_TRACE
    // The same card again, its trace written to a capture file in a scratch directory.
    char scratch[] = "/tmp/card_roundtrip-XXXXXX";
    // mkdtemp replaces the X's in place, which is why scratch is a writable array.
    if (mkdtemp(scratch) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string capturePath = std::string(scratch) + "/trace.pcapng";
    sarnel_common::CaptureFile capture;
    std::string captureError;
    if (!capture.open(capturePath, 0, captureError)) {
        std::fprintf(stderr, "%s\n", captureError.c_str());
        return 1;
    }
    sarnel_options options{};
    options.size = sizeof options;
    // Has to come before sarnel_open_with, which takes the options as attach left them.
    capture.attach(uri, options);
    sarnel_card* traced = nullptr;
    if (sarnel_open_with(uri.c_str(), &options, &traced) != SARNEL_OK) {
        std::fprintf(stderr, "the traced card did not open\n");
        return 1;
    }
    // Must equal the number of entries in runs, here with the traced read as the fourth.
    constexpr int kRuns = 4;
#else
    constexpr int kRuns = 3;
#endif
    int failures = 0;
    // Every entry goes through std::function, so the bare exchange bears the same call overhead as
    // the library calls.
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
#ifdef SARNEL_BENCH_TRACE
        [&] {
            int32_t counts[3];
            failures += sarnel_read_positions(traced, counts) == SARNEL_OK ? 0 : 1;
        },
#endif
    };
    std::vector<double> times[kRuns];
    for (auto& t : times) {
        // The push_back calls fall between the two readings of the allocation count; without this
        // reserve, vector growth would be charged to the library.
        t.reserve(kRounds);
    }
    std::uint64_t allocations = 0;
    // Declared in both builds because the loop names it; with three runs r never reaches 3 and it
    // stays 0.
    std::uint64_t tracedAllocations = 0;
    // Interleaved in blocks, so that drift in the machine's load hits all alike.
    for (int block = 0; block < kRounds / kBlock; ++block) {
        for (int r = 0; r < kRuns; ++r) {
            // Read once around a block rather than around each call, which keeps the counter
            // outside the timed spans.
            const std::uint64_t before = sarnel_test::ThreadAllocations();
            for (int i = 0; i < kBlock; ++i) {
                const auto start = Clock::now();
                runs[r]();
                // The elapsed time is computed before push_back runs, so storing it is not part of
                // it.
                times[r].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
            if (r == 2) {
                allocations += sarnel_test::ThreadAllocations() - before;
            } else if (r == 3) {
                tracedAllocations += sarnel_test::ThreadAllocations() - before;
            }
        }
    }
    // With medians a few calls delayed by the scheduler hardly move the ratios: 20 us bare and 21
    // us for the card give 1.050.
    const double bareUs = Percentile(times[0], 0.5);
    const double flatUs = Percentile(times[1], 0.5);
    const double cardUs = Percentile(times[2], 0.5);
    sarnel_close(object);
    Net_Close();
    close(bare);

    std::printf("bare sendto/recv ping-pong (32 B)     median %8.2f us\n", bareUs);
    std::printf("Net_Get_Encoder                       median %8.2f us  (ratio to bare %.3f)\n", flatUs,
                flatUs / bareUs);
    std::printf("sarnel_read_positions                 median %8.2f us  (ratio to bare %.3f, goal <= 1.05)\n",
                cardUs, cardUs / bareUs);
    // An average over all calls: 300 allocations in 30000 calls print as 0.010.
    std::printf("allocations per sarnel_read_positions        %8.3f\n",
                static_cast<double>(allocations) / kRounds);
#ifdef SARNEL_BENCH_TRACE
    const double tracedUs = Percentile(times[3], 0.5);
    // The card goes first because its trace is written to the capture; the error text is read
    // after both are closed.
    sarnel_close(traced);
    capture.close();
    if (!capture.error().empty()) {
        std::fprintf(stderr, "%s\n", capture.error().c_str());
        ++failures;
    }
    // rmdir removes only an empty directory, so the file has to go before it.
    std::remove(capturePath.c_str());
    rmdir(scratch);
    std::printf(
        "sarnel_read_positions, trace to a file median %8.2f us  (ratio to untraced %.3f, goal <= 1.10)\n",
        tracedUs, tracedUs / cardUs);
    std::printf("allocations per traced sarnel_read_positions %8.3f\n",
                static_cast<double>(tracedAllocations) / kRounds);
#else
    (void)tracedAllocations;
#endif
    std::printf("failed calls                                 %8d\n", failures);
    // The goals are only printed; the exit status depends on failed calls alone.
    return failures == 0 ? 0 : 1;
}
