// sarnel-hal: serves acquisition cards as pins of the user-space HAL component "sarnel".
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <hal.h>

#include "instance.h"
#include "options.h"
#include "pins.h"
#include "sarnel_config.h"

namespace {

// Runs from option parsing to shutdown in a fixed order: join HAL, create the pins of every card,
// start the poll threads, report ready, then wait for a stop signal. Parsing comes first, so
// --help, --version and bad options never touch HAL.
constexpr const char* kComponent = "sarnel"; // what "loadusr -Wn sarnel" waits for
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// SIGTERM and SIGINT stay blocked in every thread; the main thread takes them with sigtimedwait.
sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = sarnel_hal::parse_options(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "sarnel-hal: %s\nTry 'sarnel-hal --help'.\n", error.c_str());
        return kExitUsage;
    }
    if (options->help) {
        std::fputs(sarnel_hal::usage_text(), stdout);
        return 0;
    }
    if (options->version) {
        std::puts("sarnel-hal " SARNEL_VERSION);
        return 0;
    }

    const sigset_t signals = stop_signals();
    // Threads inherit the mask, so it is set before any is created; otherwise a signal could end
    // the process from a poll thread without the shutdown below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const int component = hal_init(kComponent);
    if (component < 0) {
        std::fprintf(stderr, "sarnel-hal: cannot join HAL as '%s' (error %d): is another '%s' loaded?\n",
                     kComponent, component, kComponent);
        return kExitFailed;
    }
    std::vector<std::unique_ptr<sarnel_hal::Instance>> instances;
    for (const sarnel_hal::CardSpec& card : options->cards) {
        sarnel_hal::Pins* pins = sarnel_hal::create_pins(component, card.name, error);
        if (!pins) {
            std::fprintf(stderr, "sarnel-hal: %s\n", error.c_str());
            hal_exit(component);
            return kExitFailed;
        }
        instances.push_back(std::make_unique<sarnel_hal::Instance>(card, *options, pins));
    }
    // No thread starts until every card has its pins, so a failure above has none to stop.
    for (auto& instance : instances) {
        instance->start();
    }
    hal_ready(component);

    for (;;) {
        const timespec second{1, 0};
        // Gives -1 after one second without a signal or when interrupted, and the loop just waits
        // again.
        const int taken = sigtimedwait(&signals, nullptr, &second);
        if (taken == SIGTERM || taken == SIGINT) {
            break;
        }
    }
    // The threads write to the pins, so they must all have ended before hal_exit() gives the pins
    // up.
    for (auto& instance : instances) {
        instance->stop();
    }
    instances.clear(); // closes the cards
    hal_exit(component);
    return 0;
}
