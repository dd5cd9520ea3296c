// Programs a benchmark starts: spawned with their streams redirected, stopped by their pid.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace sarnel_bench {

// The child's standard input, output and error: a descriptor of the caller's (which stays open
// there), -1 for /dev/null, or kInherit for the caller's own. By default only its errors show.
struct Streams {
    static constexpr int kInherit = -2;
    int in = -1;
    int out = -1;
    int err = kInherit;
};

// Starts args[0] (looked up on the PATH when it holds no slash) with args; ends this process
// with a message when it cannot.
pid_t Spawn(const std::vector<std::string>& args, Streams streams = {});

// Starts args as Spawn does, its standard output and error both to the file at path (truncated).
pid_t Spawn_Logged(const std::vector<std::string>& args, const std::string& path);

// A child whose standard output and error the caller reads; input from /dev/null.
struct Piped {
    pid_t pid = -1;
    FILE* out = nullptr;
    FILE* err = nullptr;
};
Piped Spawn_Piped(const std::vector<std::string>& args);

// Sends sig to pid, waits for it (SIGKILL after 5 s) and returns its wait status.
int Stop(pid_t pid, int sig = SIGTERM);

// Waits up to `seconds` until address:port takes a TCP connection.
bool Wait_Accepting(const char* address, int port, double seconds);

} // namespace sarnel_bench
