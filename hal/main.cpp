// sarnel-hal: serves acquisition cards as pins of the user-space HAL component "sarnel".
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <hal.h>

#include "exit_status.h"
#include "instance.h"
#include "options.h"
#include "pins.h"
#include "program_log.h"
#include "stop_signals.h"

namespace {

constexpr const char* kComponent = "sarnel"; // what "loadusr -Wn sarnel" waits for

using sarnel_common::Failure;
using sarnel_common::kExitFailed;

// Leaves HAL, removing the pins, however serve() ends.
class HalComponent {
public:
    HalComponent() : id_(hal_init(kComponent)) {
        if (id_ < 0) {
            throw Failure(kExitFailed, std::string("cannot join HAL as '") + kComponent + "' (error " +
                                           std::to_string(id_) + "): is another '" + kComponent +
                                           "' loaded?");
        }
    }
    ~HalComponent() { hal_exit(id_); }
    HalComponent(const HalComponent&) = delete;
    HalComponent& operator=(const HalComponent&) = delete;
    int id() const { return id_; }

private:
    int id_;
};

void wait_for_stop() {
    pollfd stop{sarnel_common::StopSignals::fd(), POLLIN, 0};
    while (!sarnel_common::StopSignals::requested()) {
        poll(&stop, 1, -1); // a stop signal makes it readable, or cuts the wait short
    }
}

int serve(const sarnel_hal::Options& options, sarnel_common::Log& log) {
    const sarnel_common::StopSignals signals; // before any thread: SIGINT, SIGTERM and SIGHUP end the polls
    // The cards' locks first: a card another program holds ends the start before HAL sees anything.
    std::vector<std::unique_ptr<sarnel_hal::Instance>> instances;
    for (const sarnel_common::CardChoice& card : options.cards) {
        instances.push_back(std::make_unique<sarnel_hal::Instance>(card, options, log));
    }
    for (auto& instance : instances) {
        instance->open_first(); // a device that is no serial port ends the start too
    }
    const HalComponent component;
    for (auto& instance : instances) {
        std::string error;
        sarnel_hal::Pins* pins = sarnel_hal::create_pins(component.id(), instance->name(), error);
        if (!pins) {
            throw Failure(kExitFailed, error);
        }
        instance->attach(pins);
    }
    for (auto& instance : instances) {
        instance->start();
    }
    hal_ready(component.id());
    wait_for_stop();
    instances.clear(); // stops the polls (and writes the outputs off when asked), closes the cards
    return sarnel_common::kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    sarnel_common::Log log("sarnel-hal", false);
    try {
        const sarnel_hal::Options options = sarnel_hal::parse_options(argc, argv, log);
        if (options.help) {
            std::fputs(sarnel_hal::usage_text().c_str(), stdout);
            return sarnel_common::kExitOk;
        }
        if (options.version) {
            std::puts(sarnel_common::version_line("sarnel-hal").c_str());
            return sarnel_common::kExitOk;
        }
        return serve(options, log);
    } catch (const sarnel_common::UsageError& e) {
        return sarnel_common::usage_hint(log, e.what());
    } catch (const Failure& e) {
        if (*e.what()) {
            log.warn(e.what());
        }
        return e.status;
    }
}
