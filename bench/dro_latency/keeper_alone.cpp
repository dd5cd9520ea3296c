// The floor of dro_latency: the program layer's card keepers alone, polling the same cards at the
// same rate, taking probe events as sarnel-dro does, for a given time; prints its CPU seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "card_keeper.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: keeper_alone RATE SECONDS URI...\n");
        return 2;
    }
    sarnel_common::Log log("keeper_alone", false);
    sarnel_common::CardOptions options;
    options.cards.assign(argv + 3, argv + argc);
    const auto cards = sarnel_common::parse_cards(options.cards, sarnel_common::numbered_names());
    const auto settings = sarnel_common::keeper_settings(options, false, true);
    std::vector<std::unique_ptr<sarnel_common::CardKeeper>> keepers;
    sarnel_common::PollLoop loop;
    for (const auto& c : cards) {
        keepers.push_back(std::make_unique<sarnel_common::CardKeeper>(c, settings, log));
        loop.add(*keepers.back());
    }
    loop.set_rate(std::atof(argv[1]), log);
    sarnel_common::PollHandler handler;
    std::thread poll([&] { loop.run(handler); });
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[2])));
    loop.stop();
    poll.join();
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                       static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    std::printf("%.6f %llu\n", cpu, static_cast<unsigned long long>(keepers[0]->polls()));
    return 0;
}
