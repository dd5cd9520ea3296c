// posix_spawn with redirected streams, stop by pid, and waiting for a listener.
#include "spawning.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "monotonic_clock.h"

// Starts child processes, stops them and waits for a server to listen. Spawn_Logged and
// Spawn_Piped prepare descriptors, pass them to Spawn and close the parent's copies of the child's
// ends. A failed start ends the whole program with status 1, so callers need not check the pid.
extern char** environ;

namespace sarnel_bench {

pid_t Spawn(const std::vector<std::string>& args, Streams streams) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int fds[3] = {streams.in, streams.out, streams.err};
    for (int target = 0; target < 3; ++target) {
        if (fds[target] == Streams::kInherit) {
            continue;
        }
        // Any negative number other than kInherit connects the stream to /dev/null.
        if (fds[target] < 0) {
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY,
                                             0);
        } else {
            // The duplicate does not carry close-on-exec, so the child keeps the standard stream
            // while a descriptor opened with that flag closes at exec.
            posix_spawn_file_actions_adddup2(&actions, fds[target], target);
        }
    }
    pid_t pid = -1;
    // posix_spawnp returns the error number itself, so the message uses that and not errno.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(failed));
        std::exit(1);
    }
    return pid;
}

pid_t Spawn_Logged(const std::vector<std::string>& args, const std::string& path) {
    const int log = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        std::exit(1);
    }
    // Both streams share one open file and its offset, so output and errors follow each other
    // instead of overwriting.
    const pid_t pid = Spawn(args, {-1, log, log});
    close(log);
    return pid;
}

Piped Spawn_Piped(const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    Piped child;
    child.pid = Spawn(args, {-1, out[1], err[1]});
    // If the parent kept the write ends, reading the child's output would never reach end of file.
    close(out[1]);
    close(err[1]);
    child.out = fdopen(out[0], "r");
    child.err = fdopen(err[0], "r");
    return child;
}

// Returns the raw waitpid status, to be taken apart with WIFEXITED and its kin. The pid must be a
// child of this process. It gets 500 looks 10 ms apart, about 5 s, before SIGKILL and a blocking
// wait, which leaves no zombie.
int Stop(pid_t pid, int sig) {
    int status = 0;
    kill(pid, sig);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        Sleep_Seconds(0.01);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return status;
}

bool Wait_Accepting(const char* address, int port, double seconds) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    for (int i = 0; i * 0.01 < seconds; ++i) {
        // A new socket for each try, because the state of a socket after a failed connect is not
        // specified.
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (ok) {
            return true;
        }
        Sleep_Seconds(0.01);
    }
    return false;
}

} // namespace sarnel_bench
