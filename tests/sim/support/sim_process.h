// A sarnel-cardsim process started by a test: its output lines, its stop by pid, its exit status.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace cardsim_test {

class SimProcess {
public:
    // Starts the simulator at SARNEL_CARDSIM_PATH with these arguments.
    explicit SimProcess(const std::vector<std::string>& args);
    ~SimProcess(); // ends the process (SIGKILL) if it still runs
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of standard output, or "" after timeout_ms or at its end.
    std::string read_line(int timeout_ms = 5000);
    // Reads output lines until one starts with prefix; returns it, or "" on time-out.
    std::string wait_for(const std::string& prefix, int timeout_ms = 5000);
    // Sends sig, waits (bounded) for the exit, returns the exit code (128 + n for a signal, -1 on time-out).
    int stop(int sig, int timeout_ms = 5000);
    int wait_exit(int timeout_ms = 5000);
    // Everything written to standard error so far (read without waiting after the exit).
    std::string error_text();

private:
    void drain_errors(int timeout_ms);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string out_buffer_;
    std::string err_text_;
    int exit_code_ = -1;
};

// Runs the simulator to its end (for command-line checks); fills out and err.
int run_sim(const std::vector<std::string>& args, std::string& out, std::string& err, int timeout_ms = 5000);

} // namespace cardsim_test
