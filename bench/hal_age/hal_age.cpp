// Measures how old counts-x is when a HAL reader sees it, with sarnel-hal at --rate 1000 under halrun
// against a fake card that numbers its positions replies, beside the library's own sample round trip
// to the same card in the same run, and the component's CPU time.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <hal.h>

#include "cpu_time.h"
#include "hal_session.h"
#include "monotonic_clock.h"
#include "percentile.h"
#include "sarnel_card.h"

namespace {

// Dates each value on a HAL pin by the number it carries. A server thread answers as the card,
// giving each positions reply the next number and noting when it left; main first times the
// library directly against it, then starts halrun, links its own pin to the component's and looks
// up every number it sees there. The ring in Card is the state the two threads share. The server
// has to run before any client opens and is stopped only after halrun has ended.
constexpr const char* kAddress = "127.0.62.1";
constexpr int kRate = 1000;
// 5000 samples at 1000 Hz make this part last about 5 s.
constexpr int kLibrarySamples = 5000;
constexpr double kReadSeconds = 10.0;
constexpr long kReadPeriodNs = 100000; // the reader looks every 0.1 ms
// A code serve() has no case for; main sends it to end the thread.
constexpr std::uint8_t kStop = 0xEE;
// A number can be looked up until 65536 later ones have been given out, about 65 s at 1000 a
// second.
constexpr std::size_t kRing = 1 << 16;

using sarnel_bench::Now_Ns;
using sarnel_bench::Sleep_Until_Ns;

// The fake card: the Nth positions reply carries N as X; the time each N left is kept in a ring.
struct Card {
    int fd = -1;
    // Written by the server thread and read by main, hence atomic. A slot's time is stored before
    // its number, so a reader that finds the number it expects also finds a time at least that
    // recent.
    std::atomic<std::int64_t> sent_at[kRing];
    std::atomic<std::int32_t> sent_n[kRing];
    // Starts at 1, which leaves 0 to mean that no numbered reply has reached the pin yet.
    std::int32_t next = 1;
    // Set by request 0x11 and given back by 0x12, so a client reads the outputs it wrote.
    std::uint8_t outputs = 0;

    void serve() {
        std::uint8_t in[64];
        std::uint8_t out[32];
        for (;;) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const ssize_t n = recvfrom(fd, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&peer), &length);
            if (n <= 0) {
                continue;
            }
            if (in[0] == kStop) {
                return;
            }
            std::memset(out, 0, sizeof out);
            // A reply begins with the code of its request and is zero wherever no case fills it
            // in.
            out[0] = in[0];
            switch (in[0]) {
            case 0x01: {
                const std::int32_t count = next++;
                std::memcpy(&out[1], &count, 4); // little-endian, as the card
                // Numbers 1 and 65537 share slot 1; sent_n tells them apart.
                const std::size_t slot = static_cast<std::uint32_t>(count) % kRing;
                // Taken before sendto, so an age includes the sending of the reply.
                sent_at[slot].store(Now_Ns());
                sent_n[slot].store(count);
                break;
            }
            case 0x11:
                outputs = in[1];
                continue; // send-only
            case 0x12:
                out[1] = outputs;
                break;
            case 0x07: // status 0: no latch, no probe
            case 0x13: // inputs 0
            case 0xF0: // init
                break;
            default:
                continue;
            }
            sendto(fd, out, sizeof out, 0, reinterpret_cast<const sockaddr*>(&peer), length);
        }
    }
};

} // namespace

int main() {
    // Static because the two rings take 768 KiB, too much to put on the stack lightly, and because
    // it starts zeroed; the thread's lambda can also name it without a capture.
    static Card card;
    card.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(4000);
    inet_pton(AF_INET, kAddress, &a.sin_addr);
    // Bound before the thread starts, so requests queue in the socket from the first moment.
    if (bind(card.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("hal_age: bind");
        return 1;
    }
    std::thread server([] { card.serve(); });
    // serve() blocks in recvfrom, so a datagram is what wakes it to finish. Every return after the
    // thread has started must come after this call, since destroying a joinable std::thread
    // terminates the program.
    auto stop_server = [&] {
        const std::uint8_t stop = kStop;
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sendto(s, &stop, 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        close(s);
        server.join();
    };
    const std::string uri = std::string("udp:") + kAddress;

    // 1. The library's own sample (positions, status, inputs, outputs) round trip, at the same rate.
    std::vector<double> trip_us;
    trip_us.reserve(kLibrarySamples);
    sarnel_card* direct = nullptr;
    if (sarnel_open(uri.c_str(), &direct) != SARNEL_OK) {
        std::fprintf(stderr, "hal_age: the fake card does not answer\n");
        stop_server();
        return 1;
    }
    const double cpu_before = sarnel_bench::Thread_Cpu_Seconds();
    std::int64_t deadline = Now_Ns();
    const std::int64_t library_start = deadline;
    for (int i = 0; i < kLibrarySamples; ++i) {
        sarnel_sample s{};
        const std::int64_t t0 = Now_Ns();
        // A failed sample leaves no time behind; the printed number of samples then falls below
        // 5000.
        if (sarnel_read_sample(direct, &s) == SARNEL_OK) {
            trip_us.push_back(static_cast<double>(Now_Ns() - t0) / 1000.0);
        }
        // Counted from the previous deadline and not from now, so one late wake does not shift the
        // later ones.
        deadline += 1000000000 / kRate;
        Sleep_Until_Ns(deadline);
    }
    // CPU and wall time span the same loop with its sleeps, which gives the share of a core at
    // this rate and not at full speed.
    const double library_cpu =
        100.0 * sarnel_bench::Core_Share(sarnel_bench::Thread_Cpu_Seconds() - cpu_before,
                                         static_cast<double>(Now_Ns() - library_start) / 1e9);
    sarnel_close(direct);

    // 2. halrun with the component.
    char hal_text[256];
    // With -Wn, halrun waits until the component named sarnel reports ready.
    std::snprintf(hal_text, sizeof hal_text, "loadusr -Wn sarnel %s --card %s --rate %d\n", SARNEL_HAL_PATH,
                  uri.c_str(), kRate);
    auto session = std::make_unique<sarnel_bench::HalSession>(hal_text);
    const pid_t component = session->Wait_Component("sarnel", 20);
    // Without a component hal stays -1, and the tests below skip every HAL call that depends on
    // it.
    int hal = component ? hal_init("hal-age") : -1;
    // HAL needs the pin's pointer in its shared memory, because linking the pin redirects it to
    // the signal's value.
    hal_s32_t** seen = hal >= 0 ? static_cast<hal_s32_t**>(hal_malloc(sizeof(hal_s32_t*))) : nullptr;
    bool linked = seen && hal_pin_s32_newf(HAL_IN, seen, hal, "hal-age.counts") == 0 &&
                  hal_signal_new("hal-age-counts", HAL_S32) == 0 &&
                  hal_link("sarnel.0.counts-x", "hal-age-counts") == 0 &&
                  hal_link("hal-age.counts", "hal-age-counts") == 0;
    std::vector<double> age_us;   // the value's age at every look of the reader
    std::vector<double> fresh_us; // its age when the reader first sees it
    double cpu_percent = -1;
    if (linked) {
        // Comes after the pin is made, as HAL takes no new pins from a component that is ready.
        hal_ready(hal);
        usleep(500000); // the component settles at its rate
        // 10 s at one look every 100000 ns makes 100000 looks.
        const std::size_t looks = static_cast<std::size_t>(kReadSeconds * 1e9 / kReadPeriodNs);
        age_us.reserve(looks);
        fresh_us.reserve(looks);
        std::int32_t last = 0;
        const double cpu0 = sarnel_bench::Process_Cpu_Seconds(component);
        const std::int64_t start = Now_Ns();
        std::int64_t look = start;
        for (std::size_t i = 0; i < looks; ++i) {
            look += kReadPeriodNs;
            Sleep_Until_Ns(look);
            const std::int32_t v = **seen;
            // Read after the value; the other way round, a value arriving in between would look
            // too young, or even have a negative age.
            const std::int64_t t = Now_Ns();
            const std::size_t slot = static_cast<std::uint32_t>(v) % kRing;
            // Skips looks before the first numbered reply and numbers whose slot holds another
            // one.
            if (v <= 0 || card.sent_n[slot].load() != v) {
                continue;
            }
            const double age = static_cast<double>(t - card.sent_at[slot].load()) / 1000.0;
            age_us.push_back(age);
            // At 1000 Hz a value stays for about ten looks: age_us gets all of them, fresh_us only
            // the first.
            if (v != last) {
                fresh_us.push_back(age);
                last = v;
            }
        }
        const double wall = static_cast<double>(Now_Ns() - start) / 1e9;
        const double cpu1 = sarnel_bench::Process_Cpu_Seconds(component);
        // A negative reading means the CPU time could not be had; cpu_percent then stays -1.
        if (cpu0 >= 0 && cpu1 >= 0) {
            cpu_percent = 100.0 * sarnel_bench::Core_Share(cpu1 - cpu0, wall);
        }
    } else {
        std::fprintf(stderr, "hal_age: sarnel-hal did not come up under halrun\n");
    }
    if (hal >= 0) {
        hal_exit(hal);
    }
    // Ended before the server, so the component has a card to talk to until it is unloaded.
    session.reset(); // halrun unloads the component and stops the realtime environment
    stop_server();
    if (!linked) {
        return 1;
    }

    using sarnel_bench::Percentile;
    const double trip50 = Percentile(trip_us, 0.5);
    const double trip99 = Percentile(trip_us, 0.99);
    const double age99 = Percentile(age_us, 0.99);
    std::printf(
        "library sample round trip (sarnel_read_sample)   p50 %8.1f us  p99 %8.1f us  (%zu samples)\n",
        trip50, trip99, trip_us.size());
    std::printf(
        "counts-x age at a HAL reader's look (0.1 ms)     p50 %8.1f us  p99 %8.1f us  (goal p99 < 2000)\n",
        Percentile(age_us, 0.5), age99);
    std::printf("counts-x age when first seen                     p50 %8.1f us  p99 %8.1f us  (%zu values)\n",
                Percentile(fresh_us, 0.5), Percentile(fresh_us, 0.99), fresh_us.size());
    // The floor of the age: one poll period plus the library's own round trip.
    const double age_floor = 1e6 / kRate + trip99;
    std::printf("age p99 / (poll period + round trip p99)       %8.2f  (goal <= %.2f: 2000 us)\n",
                age99 / age_floor, 2000 / age_floor);
    std::printf("library samples alone at %d Hz: CPU              %8.2f %% of a core\n", kRate, library_cpu);
    std::printf(
        "sarnel-hal at --rate %d: CPU                    %8.2f %% of a core  (goal < 3; %.2f x the library "
        "alone)\n",
        kRate, cpu_percent, cpu_percent / library_cpu);
    return 0;
}
