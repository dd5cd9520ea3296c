// The floor of dro_latency: the DRO's card feed alone, polling the same cards at the same rate for a
// given time, with nothing served; prints its CPU seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/resource.h>

#include "card_poller.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: keeper_alone RATE SECONDS URI...\n");
        return 2;
    }
    sarnel_dro::FeedOptions o;
    o.rate_hz = std::atoi(argv[1]);
    const double seconds = std::atof(argv[2]);
    for (int i = 3; i < argc; ++i)
        o.cards.push_back({"card" + std::to_string(i - 2), argv[i]});
    std::size_t batches = 0;
    sarnel_dro::CardPoller poller(o);
    poller.start([&batches](sarnel_dro::FeedBatch) { ++batches; });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    poller.stop();
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                       static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    std::printf("%.6f %zu\n", cpu, batches);
    return 0;
}
