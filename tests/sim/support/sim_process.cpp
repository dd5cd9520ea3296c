// Starting, reading and stopping a sarnel-cardsim process from a test, every wait bounded.
#include "sim_process.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts the simulator with its two output streams on pipes, reads them under time limits and
// collects its exit status. Standard output gathers in a buffer that is cut into lines, while
// standard error gathers apart and is also emptied during the wait for the exit, so a full error
// pipe does not hold the process up. The exit code is kept once known, because a process can be
// waited for only once.
extern char** environ;

namespace cardsim_test {

namespace {

// Monotonic time, so a change of the wall clock does not stretch or cut a wait.
long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int decode(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Follows the shell's convention: SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Reads what is there within timeout_ms; false at end of file or time-out with nothing read.
bool read_some(int fd, std::string& into, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do
        r = poll(&p, 1, timeout_ms);
    while (r < 0 && errno == EINTR);
    if (r <= 0)
        return false;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

} // namespace

SimProcess::SimProcess(const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    // Close-on-exec keeps the pipe ends out of the child, apart from the copies that dup2 puts on
    // 1 and 2.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> all{SARNEL_CARDSIM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of all, which must stay unchanged until the spawn.
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, SARNEL_CARDSIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, reading would never meet end of file.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " SARNEL_CARDSIM_PATH);
    }
}

SimProcess::~SimProcess() {
    // A known exit code means the process was already reaped and its pid may belong to another, so
    // no signal is sent.
    if (pid_ > 0 && exit_code_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        close(out_);
    if (err_ >= 0)
        close(err_);
}

std::string SimProcess::read_line(int timeout_ms) {
    const long long end = now_ms() + timeout_ms;
    for (;;) {
        // One read may bring several lines or part of one; what follows the newline stays for the
        // next call.
        const auto nl = out_buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = out_buffer_.substr(0, nl);
            out_buffer_.erase(0, nl + 1);
            return line;
        }
        const long long left = end - now_ms();
        if (left <= 0 || !read_some(out_, out_buffer_, static_cast<int>(left)))
            return "";
    }
}

std::string SimProcess::wait_for(const std::string& prefix, int timeout_ms) {
    const long long end = now_ms() + timeout_ms;
    for (;;) {
        const long long left = end - now_ms();
        if (left <= 0)
            return "";
        const std::string line = read_line(static_cast<int>(left));
        if (line.rfind(prefix, 0) == 0)
            return line;
        // An empty string can also be a blank output line, so it ends the search only when the
        // time is up.
        if (line.empty() && now_ms() >= end)
            return "";
    }
}

int SimProcess::wait_exit(int timeout_ms) {
    if (exit_code_ >= 0)
        return exit_code_;
    const long long end = now_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        // WNOHANG returns at once while the process runs, leaving the time limit to this loop.
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exit_code_ = decode(status);
            return exit_code_;
        }
        if (now_ms() >= end)
            return -1;
        drain_errors(10); // also the pause between looks
    }
}

int SimProcess::stop(int sig, int timeout_ms) {
    if (exit_code_ < 0)
        kill(pid_, sig);
    return wait_exit(timeout_ms);
}

void SimProcess::drain_errors(int timeout_ms) {
    // Only the first read waits; the rest take what is already there.
    while (read_some(err_, err_text_, timeout_ms))
        timeout_ms = 0;
}

std::string SimProcess::error_text() {
    drain_errors(0);
    return err_text_;
}

int run_sim(const std::vector<std::string>& args, std::string& out, std::string& err, int timeout_ms) {
    SimProcess p(args);
    const int code = p.wait_exit(timeout_ms);
    // Output left in the pipe outlives the process, so it can be read after the exit.
    for (std::string line; !(line = p.read_line(100)).empty();)
        out += line + "\n";
    err = p.error_text();
    return code;
}

} // namespace cardsim_test
