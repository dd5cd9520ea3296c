// Ctrl-C, SIGTERM and SIGHUP as a request to stop, seen by the waits and loops of the tool.
#pragma once

#include <csignal>

namespace sarnel_cli {

// While one lives, those signals set a flag instead of ending the process, and interrupt sleeps
// and polls (no SA_RESTART), so that the tool closes the link and restores the terminal itself.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    static bool requested();

private:
    struct sigaction previous_[3];
};

} // namespace sarnel_cli
