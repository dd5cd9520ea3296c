// Times RS485_Get_Encoder against sarnel-cardsim over a pseudo-terminal, next to the floor the
// protocol sets (the 3 ms pause before the request and the first 1 ms look, measured here), and
// the process's CPU while the port is open and idle.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cpu_time.h"
#include "monotonic_clock.h"
#include "percentile.h"
#include "sarnel.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/rs485_cardsim.h"

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

using sarnel_bench::Percentile;

} // namespace

// Starts the simulator, opens its port, then measures in a fixed order: the bare pauses, the timed
// exchanges with their heap allocations, and the idle CPU before the port is closed. The exit
// status is 1 when the simulator or the port does not come up or a timed exchange fails; missing a
// printed goal does not change it.
int main(int argc, char** argv) {
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 1000;
    sarnel_test::Rs485Cardsim sim({"--motion", "still", "--probe-period", "0"});
    if (sim.Link().empty()) {
        std::fprintf(stderr, "rs485_exchange: sarnel-cardsim did not start\n");
        return 1;
    }
    if (RS485_ComOpen(sim.Link().c_str(), 115200, 8, 0) != 1) {
        std::fprintf(stderr, "rs485_exchange: cannot open %s\n", sim.Link().c_str());
        return 1;
    }

    // The floor on this host: the exchange's own 3 ms pause and one 1 ms pause, as the library sleeps.
    std::vector<double> floor;
    for (int i = 0; i < 200; ++i) {
        const auto t0 = Clock::now();
        // Two sleeps rather than one of 4 ms, so that the wake-up delay of each is in the floor.
        sarnel_bench::Sleep_Seconds(0.003);
        sarnel_bench::Sleep_Seconds(0.001);
        floor.push_back(Micros(Clock::now() - t0).count());
    }

    std::int32_t counts[3];
    // Untimed exchanges first, so that one-time costs stay out of both the times and the
    // allocation count.
    for (int i = 0; i < 50; ++i)
        RS485_Get_Encoder(counts);
    std::vector<double> times;
    // Reserved before the allocation count starts: a vector growing inside the timed loop would
    // add allocations that are not the exchange's.
    times.reserve(static_cast<std::size_t>(exchanges));
    int failed = 0;
    const std::uint64_t allocations_before = sarnel_test::ProcessAllocations();
    for (int i = 0; i < exchanges; ++i) {
        const auto t0 = Clock::now();
        // Only a return of 1 is a success. The time of a failed exchange still goes into the
        // percentiles.
        failed += RS485_Get_Encoder(counts) != 1;
        times.push_back(Micros(Clock::now() - t0).count());
    }
    const std::uint64_t allocations = sarnel_test::ProcessAllocations() - allocations_before;

    // The port is still open and this thread only sleeps, so nearly all the CPU time counted here
    // comes from whatever else runs in the process. 0.02 s of CPU over 5 s prints as 0.4 %.
    const double cpu_before = sarnel_bench::Own_Cpu_Seconds();
    const auto idle_start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double idle_cpu = sarnel_bench::Own_Cpu_Seconds() - cpu_before;
    const double idle_wall = std::chrono::duration<double>(Clock::now() - idle_start).count();
    RS485_ComClose();

    const double nominal_floor = 4000.0;
    // Percentile reorders the vectors, which is harmless here because nothing later needs the
    // order of the samples.
    const double floor_median = Percentile(floor, 0.5);
    const double median = Percentile(times, 0.5);
    const double p99 = Percentile(times, 0.99);
    std::printf("RS485_Get_Encoder against sarnel-cardsim over a pseudo-terminal, %d exchanges (%d failed)\n",
                exchanges, failed);
    std::printf(
        "  protocol floor 3 ms + 1 ms:     %8.0f us nominal, %8.0f us measured (median of the pauses)\n",
        nominal_floor, floor_median);
    std::printf(
        "  exchange median:                %8.0f us  (%+.0f us over the measured floor, goal < +1500)\n",
        median, median - floor_median);
    std::printf("  exchange 99th percentile:       %8.0f us  (%+.0f us over the measured floor)\n", p99,
                p99 - floor_median);
    std::printf("  exchange 90th, 95th, max:       %8.0f us, %.0f us, %.0f us\n", Percentile(times, 0.90),
                Percentile(times, 0.95), Percentile(times, 1.0));
    // The 1500 us goal as a ratio depends on the measured floor: a floor of 4000 us gives (4000 +
    // 1500) / 4000 = 1.375.
    std::printf("  exchange median / floor:        %8.3f  (goal <= %.3f: 1500 us over it)\n",
                median / floor_median, (floor_median + 1500) / floor_median);
    std::printf("  heap allocations per exchange:  %8.3f\n",
                static_cast<double>(allocations) / static_cast<double>(exchanges));
    std::printf("  CPU while open and idle:        %8.3f %% of one core over %.1f s (goal < 1 %%)\n",
                100.0 * idle_cpu / idle_wall, idle_wall);
    return failed == 0 ? 0 : 1;
}
