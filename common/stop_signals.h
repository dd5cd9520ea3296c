// The stop-signal policy of every program: SIGINT, SIGTERM and SIGHUP ask for a clean stop, SIGPIPE never
// kills.
#pragma once

#include <csignal>

namespace sarnel_common {

// SIGPIPE ignored for the rest of the process: a reader that went away is a failed write (EPIPE),
// seen where it happens. StopSignals does it too; a program that makes none calls this in main().
void ignore_broken_pipes();

// While one lives, SIGINT, SIGTERM and SIGHUP set a flag and make a descriptor readable instead of
// ending the process, and cut sleeps and polls short (no SA_RESTART), so that the program removes
// its pins, closes its sockets and writes its last state itself; SIGPIPE is ignored from the first
// one on (a reader that went away is a failed write, seen where it happens). Make one in main()
// before starting threads: the handlers are process-wide. At most one lives at a time.
//
// A loop polls requested(); a thread that waits in poll() adds fd() to its descriptors (or hands
// it to a Clock's wait_until, or to PollLoop). The descriptor stays readable once a stop was asked.
class StopSignals {
public:
    StopSignals();
    ~StopSignals(); // puts the stop signals' previous handlers back
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A stop was asked for (a signal or request()).
    static bool requested();
    // The first stop signal that came (SIGINT, SIGTERM or SIGHUP); 0 before one, or for request().
    static int signal();
    // Readable once a stop was asked for; valid from the first StopSignals on, for the process's
    // lifetime. Never read it: it stays readable.
    static int fd();
    // Asks for the stop as a signal would; async-signal-safe, from any thread.
    static void request();
    // Forgets a stop asked for (the flag, the signal, the readable descriptor): for a program that
    // goes on after handling one, and for tests.
    static void clear();

private:
    struct sigaction previous_[3];
};

} // namespace sarnel_common
