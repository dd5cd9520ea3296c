// sarnel-cardsim started as a process by a test or benchmark: its output read on a thread of its
// own (so a busy log never blocks it), the line that says where it listens, its stop by pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sarnel_test {

using namespace std::chrono_literals;

// How long a start, a line or a stop is waited for unless a call says otherwise.
inline constexpr std::chrono::milliseconds kCardsimWait = 5s;

class CardsimProcess {
public:
    CardsimProcess() = default;
    // Starts the simulator with these arguments (see Start).
    explicit CardsimProcess(const std::vector<std::string>& args);
    ~CardsimProcess(); // stops a simulator that still runs
    CardsimProcess(const CardsimProcess&) = delete;
    CardsimProcess& operator=(const CardsimProcess&) = delete;

    // Starts SARNEL_CARDSIM_PATH with these arguments; throws std::runtime_error when it cannot be
    // started or one already runs.
    void Start(const std::vector<std::string>& args);

    pid_t Pid() const { return pid; }
    // The next line of standard output, or "" after `timeout` or at its end.
    std::string ReadLine(std::chrono::milliseconds timeout = kCardsimWait);
    // The next line saying where it listens ("udp ADDRESS:PORT" or "rs485 LINK"), or "" after
    // `timeout` or at the end of its output.
    std::string WaitListening(std::chrono::milliseconds timeout = kCardsimWait);
    // Its standard output not yet taken by ReadLine, taken now.
    std::string TakeOutput();
    // Its standard error so far: messages, and the request log with --verbose.
    std::string Log();
    // Waits until its standard error holds `text`; false after `timeout`.
    bool WaitLog(const std::string& text, std::chrono::milliseconds timeout = kCardsimWait);

    // Waits for its end; its exit code (128 + n after signal n), or -1 when it still runs.
    int WaitExit(std::chrono::milliseconds timeout = kCardsimWait);
    // Sends `signal` and waits for the end; after `timeout` it is killed (SIGKILL) and -1 returned.
    int Stop(int signal = SIGTERM, std::chrono::milliseconds timeout = kCardsimWait);

private:
    void Drain(int out, int err);
    bool Reap(bool block);

    pid_t pid = -1;
    int exitCode = -1;
    int wakeRead = -1; // written once the owner is done: the reader then ends
    int wakeWrite = -1;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable grew;
    std::string output; // standard output not yet taken by ReadLine
    std::string errors; // all of standard error
    bool ended = false; // both output streams are at their end
};

// Runs the simulator to its end (for command-line checks): its exit code, and what it wrote.
int RunCardsim(const std::vector<std::string>& args, std::string& out, std::string& err,
               std::chrono::milliseconds timeout = kCardsimWait);

} // namespace sarnel_test
