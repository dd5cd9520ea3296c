// sarnel-cardsim: a simulated acquisition card on UDP and RS485, for development and tests.
#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "card_model.h"
#include "event_loop.h"
#include "faults.h"
#include "options.h"
#include "rs485_front_end.h"
#include "sim_log.h"
#include "stop_signals.h"
#include "udp_front_end.h"

using namespace cardsim;

// Runs the simulator from command line to exit code: 2 for bad options, 1 for a failure while
// setting up or running, 0 otherwise. One card and one fault generator are shared by the UDP and
// RS485 front ends, which a single loop serves in this thread until a stop signal arrives.
int main(int argc, char** argv) {
    std::string error;
    const std::optional<Options> options = Parse_Options(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "sarnel-cardsim: %s\nTry 'sarnel-cardsim --help'.\n", error.c_str());
        return 2;
    }
    if (options->version) {
        std::printf("sarnel-cardsim %s\n", SARNEL_CARDSIM_VERSION);
        return 0;
    }
    if (options->help) {
        std::fputs(Usage_Text(), stdout);
        return 0;
    }
    Log log(options->verbose);
    std::signal(SIGPIPE, SIG_IGN); // a reader that went away is a failed write, not the end of the card
    try {
        StopSignals stop; // first, so that a signal during set-up still ends the run cleanly
        SteadyClock clock;
        CardModel card(clock, options->card);
        Faults faults(options->faults);
        // The loop keeps plain pointers to its services, so they must live as long as it runs.
        EventLoop loop(clock);
        loop.Add(stop);
        std::unique_ptr<UdpFrontEnd> udp;
        std::unique_ptr<Rs485FrontEnd> rs485;
        if (options->udpAddress) {
            udp = std::make_unique<UdpFrontEnd>(card, faults, log, *options->udpAddress, options->udpPort);
            loop.Add(*udp);
        }
        if (options->rs485Link) {
            rs485 = std::make_unique<Rs485FrontEnd>(card, faults, log, *options->rs485Link);
            loop.Add(*rs485);
            log.Info("rs485 %s is %s", rs485->Link().c_str(), rs485->Slave().c_str());
        }
        // Printed only once both front ends are up, so a failure in either leaves standard output
        // empty.
        if (udp) {
            std::printf("udp %s\n", udp->Where().c_str());
        }
        if (rs485) {
            std::printf("rs485 %s\n", rs485->Link().c_str());
        }
        // Into a pipe the lines would otherwise sit in the buffer while the loop runs, and a
        // waiting script would not see them.
        std::fflush(stdout);
        while (!stop.Stopped()) {
            if (!loop.Run_Once(-1)) {
                throw std::runtime_error("waiting failed");
            }
        }
        log.Debug("stopping on signal %d", stop.Signal());
    } catch (const std::exception& e) {
        log.Info("%s", e.what());
        return 1;
    }
    return 0;
}
