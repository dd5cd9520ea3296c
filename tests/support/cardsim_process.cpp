// Starting, reading and stopping a sarnel-cardsim process, every wait bounded.
#include "tests/support/cardsim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

// Spawns the simulator with both output streams on pipes and reads them on one background thread,
// until they end or the owner asks it to stop. Drain appends to output and errors under the mutex
// and signals grew; the methods that wait for text sleep on that condition with a time limit. The
// child's state is in pid, -1 until a start succeeds, and exitCode, negative until Reap has
// collected the exit. Teardown has a fixed order: stop the child, wake the reader through the wake
// pipe, join it, then close that pipe.
extern char** environ;

namespace sarnel_test {

namespace {

using Clock = std::chrono::steady_clock;

// A child ended by SIGTERM (15) gives 128 + 15 = 143. Real results are 0 or more, which leaves
// negative values to mean that no exit has been seen.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

CardsimProcess::CardsimProcess(const std::vector<std::string>& args) {
    Start(args);
}

CardsimProcess::~CardsimProcess() {
    if (pid > 0 && exitCode < 0) {
        Stop();
    }
    if (reader.joinable()) {
        // A process that inherited the output pipes can hold them open after the child has gone,
        // so their end may not come. This byte makes poll return, and the join cannot hang on
        // them.
        const char done = 1;
        [[maybe_unused]] const ssize_t n = write(wakeWrite, &done, 1);
        reader.join();
    }
    for (const int fd : {wakeRead, wakeWrite}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void CardsimProcess::Start(const std::vector<std::string>& args) {
    if (pid > 0) {
        throw std::runtime_error("sarnel-cardsim already started");
    }
    int wake[2];
    // Made once and kept: a Start repeated after a failed one finds wakeRead set and uses the same
    // pipe.
    if (wakeRead < 0 && pipe2(wake, O_CLOEXEC) == 0) {
        wakeRead = wake[0];
        wakeWrite = wake[1];
    }
    int out[2];
    int err[2];
    if (wakeRead < 0 || pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for sarnel-cardsim");
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("no pipe for sarnel-cardsim");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 stay open across exec, while the O_CLOEXEC originals close there.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> all{SARNEL_CARDSIM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of `all`, which must not change or go away before the
    // spawn returns.
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid, SARNEL_CARDSIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write ends, or the reader would not see end of file when the
    // child exits.
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        // A failed spawn leaves pid unspecified; -1 permits another Start and keeps the destructor
        // from signalling a stranger.
        pid = -1;
        close(out[0]);
        close(err[0]);
        throw std::runtime_error("cannot start " SARNEL_CARDSIM_PATH);
    }
    // From here the reader thread owns both read ends, and Drain closes them.
    reader = std::thread([this, o = out[0], e = err[0]] { Drain(o, e); });
}

void CardsimProcess::Drain(int out, int err) {
    pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 3, -1) < 0) {
            continue; // EINTR
        }
        if (fds[2].revents != 0) {
            break; // the owner is done with the process and its output
        }
        for (pollfd& p : fds) {
            // poll ignores a negative descriptor, so a finished stream can keep its place in the
            // array.
            if (p.fd < 0 || p.fd == wakeRead || p.revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(p.fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            // Zero is end of file; a lasting read error ends the stream in the same way.
            if (n <= 0) {
                close(p.fd);
                p.fd = -1;
                --open;
                continue;
            }
            std::lock_guard lock(mutex);
            (p.fd == out ? output : errors).append(buffer, static_cast<std::size_t>(n));
            grew.notify_all();
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd >= 0) {
            close(fds[i].fd);
        }
    }
    std::lock_guard lock(mutex);
    // Set under the lock, so a waiter between its check and its sleep cannot miss the news.
    ended = true;
    grew.notify_all();
}

std::string CardsimProcess::ReadLine(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    // A last piece without a newline is not handed out as a line; it stays in output for
    // TakeOutput.
    grew.wait_for(lock, timeout, [&] { return ended || output.find('\n') != std::string::npos; });
    const auto newline = output.find('\n');
    if (newline == std::string::npos) {
        return "";
    }
    std::string line = output.substr(0, newline);
    output.erase(0, newline + 1);
    return line;
}

std::string CardsimProcess::WaitListening(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        // Other lines are read and dropped. Every read gets just the time left, so timeout bounds
        // the whole wait and not one line.
        const std::string line =
            ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
        if (StartsWith(line, "udp ") || StartsWith(line, "rs485 ")) {
            return line;
        }
        if (line.empty()) {
            break;
        }
    }
    return "";
}

std::string CardsimProcess::TakeOutput() {
    std::lock_guard lock(mutex);
    std::string rest;
    rest.swap(output);
    return rest;
}

std::string CardsimProcess::Log() {
    std::lock_guard lock(mutex);
    return errors;
}

bool CardsimProcess::WaitLog(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    // The wait also stops when the streams end, so the text is searched for again to tell the two
    // cases apart. Text logged before the call counts too.
    return grew.wait_for(lock, timeout, [&] { return errors.find(text) != std::string::npos || ended; }) &&
           errors.find(text) != std::string::npos;
}

bool CardsimProcess::Reap(bool block) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // With WNOHANG a child still running gives 0, which counts as not reaped, like an error.
    if (r != pid) {
        return false;
    }
    std::lock_guard lock(mutex);
    exitCode = ExitCodeOf(status);
    return true;
}

int CardsimProcess::WaitExit(std::chrono::milliseconds timeout) {
    // Once reaped, the pid may belong to another process and must not be waited for again.
    if (pid <= 0 || exitCode >= 0) {
        return exitCode;
    }
    const auto end = Clock::now() + timeout;
    while (!Reap(false)) {
        if (Clock::now() >= end) {
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    // The output is complete once the exit is seen: wait (briefly) for the reader to take the rest.
    std::unique_lock lock(mutex);
    // Bounded, because a descendant of the child may still hold the pipes open.
    grew.wait_for(lock, 1s, [&] { return ended; });
    return exitCode;
}

int CardsimProcess::Stop(int signal, std::chrono::milliseconds timeout) {
    if (pid <= 0) {
        return -1;
    }
    if (exitCode >= 0) {
        return exitCode;
    }
    kill(pid, signal);
    const int code = WaitExit(timeout);
    if (code >= 0) {
        return code;
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends. exitCode becomes 128 + 9 = 137, though
    // this call returns -1 to report the missed deadline.
    Reap(true);
    return -1;
}

int RunCardsim(const std::vector<std::string>& args, std::string& out, std::string& err,
               std::chrono::milliseconds timeout) {
    CardsimProcess sim(args);
    // On a timeout this is -1 and the strings get the output so far; the destructor then stops the
    // child.
    const int code = sim.WaitExit(timeout);
    out = sim.TakeOutput();
    err = sim.Log();
    return code;
}

} // namespace sarnel_test
