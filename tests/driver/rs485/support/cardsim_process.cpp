// sarnel-cardsim started as a process for end-to-end tests.
#include "cardsim_process.h"

#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rs485_test {

// Runs the simulator as a child process whose standard output is a pipe, and takes its first line
// as the sign that the link is ready. The constructor makes a temporary directory, forks, and
// fills m_link only when that line is exactly "rs485 " plus the link path. The destructor undoes
// the steps that were reached, as told by m_pid, m_out and m_dir.
Cardsim_Process::Cardsim_Process(const std::vector<std::string>& extra) {
    char dir[] = "/tmp/sarnel-rs485-sim-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return;
    m_dir = dir;
    const std::string link = m_dir + "/card";
    std::vector<std::string> args = {SARNEL_CARDSIM_PATH, "--rs485", link};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's write end closed, a child that exits early gives end of file, so Read_Line
    // stops before its timeout.
    close(out[1]);
    m_out = out[0];
    const std::string line = Read_Line(std::chrono::seconds(5));
    if (line == "rs485 " + link)
        m_link = link;
}

Cardsim_Process::~Cardsim_Process() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 300 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The loop above waits up to 300 x 10 ms = 3 s. If it reaped the child, this call returns
        // -1, not 0, so SIGKILL never goes to a reaped pid.
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    if (m_out >= 0)
        close(m_out);
    if (!m_dir.empty()) {
        unlink((m_dir + "/card").c_str());
        rmdir(m_dir.c_str());
    }
}

std::string Cardsim_Process::Read_Line(std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd in{m_out, POLLIN, 0};
        if (poll(&in, 1, 50) <= 0)
            continue;
        char c = 0;
        if (read(m_out, &c, 1) != 1)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return line;
}

} // namespace rs485_test
