// The floor of the programs' CPU (program_cpu, dro_latency): the card keeper alone polling cards
// at a rate until SIGINT, SIGTERM or SIGHUP, as a program keeps them (card lock, probe events
// taken), either all cards in one poll loop or a loop per card on a thread of its own.
//   keeper_poll [--per-card] RATE URI...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "card_keeper.h"
#include "stop_signals.h"

using namespace sarnel_common;

int main(int argc, char** argv) {
    int first = 1;
    const bool perCard = argc > 1 && std::strcmp(argv[1], "--per-card") == 0;
    first += perCard ? 1 : 0;
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: keeper_poll [--per-card] RATE URI...\n");
        return 2;
    }
    try {
        const double rate = std::atof(argv[first]);
        Log log("keeper_poll", false);
        const std::vector<CardChoice> cards =
            parse_cards(std::vector<std::string>(argv + first + 1, argv + argc), numbered_names());
        KeeperSettings settings;
        settings.writes = true;
        settings.probe_events = true;
        std::vector<std::unique_ptr<CardKeeper>> keepers;
        for (const CardChoice& card : cards) {
            keepers.push_back(std::make_unique<CardKeeper>(card, settings, log));
        }
        StopSignals stop;
        PollHandler handler;
        std::vector<std::unique_ptr<PollLoop>> loops;
        for (std::size_t i = 0; i < keepers.size(); ++i) {
            if (i == 0 || perCard) {
                loops.push_back(std::make_unique<PollLoop>());
            }
            loops.back()->add(*keepers[i]);
        }
        std::vector<std::thread> threads;
        for (auto& loop : loops) {
            loop->set_rate(rate, log);
            threads.emplace_back([&handler, &loop] { loop->run(handler); });
        }
        for (std::thread& t : threads) {
            t.join();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keeper_poll: %s\n", e.what());
        return 1;
    }
    return 0;
}
