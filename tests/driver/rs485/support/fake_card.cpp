// A scripted fake card on a pseudo-terminal.
#include "fake_card.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "sarnel.h"

namespace rs485_test {

Bytes Reply(std::uint8_t code, const Bytes& payload) {
    Bytes frame(16, 0);
    frame[0] = 0xAA;
    frame[1] = code;
    for (std::size_t i = 0; i < payload.size() && i < 12; ++i)
        frame[2 + i] = payload[i];
    std::uint8_t check = 0;
    for (int i = 1; i <= 13; ++i)
        check ^= frame[i];
    frame[14] = check;
    frame[15] = 0xEE;
    return frame;
}

Fake_Card::Fake_Card() {
    char name[128] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    m_path = name;
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
}

Fake_Card::~Fake_Card() {
    Stop();
    if (m_master >= 0)
        close(m_master);
    if (m_slave >= 0)
        close(m_slave);
}

Bytes Fake_Card::Open_Link() {
    if (RS485_ComOpen(m_path.c_str(), 115200, 8, 0) != 1)
        return {};
    return Read(8);
}

Bytes Fake_Card::Read(std::size_t count, std::chrono::milliseconds timeout) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd in{m_master, POLLIN, 0};
        if (poll(&in, 1, static_cast<int>(left.count())) <= 0)
            continue;
        std::uint8_t buffer[64];
        const ssize_t n = read(m_master, buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0)
            got.insert(got.end(), buffer, buffer + n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return got;
}

void Fake_Card::Write(const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = write(m_master, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd out{m_master, POLLOUT, 0};
            poll(&out, 1, 10);
        }
    }
}

void Fake_Card::Serve(Script script) {
    Stop();
    m_stop = false;
    m_thread = std::thread([this, script = std::move(script)] { Run(script); });
}

void Fake_Card::Stop() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<Bytes> Fake_Card::Requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void Fake_Card::Hang_Up() {
    Stop();
    close(m_master);
    m_master = -1;
    // The test's own slave descriptor would keep the line from hanging up for the library.
    close(m_slave);
    m_slave = -1;
}

int Fake_Card::Queued_For_Library() const {
    int queued = 0;
    ioctl(m_slave, FIONREAD, &queued);
    return queued;
}

void Fake_Card::Run(Script script) {
    Bytes pending;
    while (!m_stop) {
        pollfd in{m_master, POLLIN, 0};
        if (poll(&in, 1, 10) <= 0)
            continue;
        std::uint8_t buffer[64];
        const ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        pending.insert(pending.end(), buffer, buffer + n);
        while (pending.size() >= 8) {
            Bytes request(pending.begin(), pending.begin() + 8);
            pending.erase(pending.begin(), pending.begin() + 8);
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            for (const Step& step : script(request)) {
                if (step.delay.count() > 0)
                    std::this_thread::sleep_for(step.delay);
                Write(step.bytes);
            }
        }
    }
}

int Thread_Count() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

std::set<int> Thread_Ids() {
    std::set<int> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(std::stoi(entry.path().filename().string()));
    return ids;
}

long Context_Switches(int tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    long total = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

double Process_Cpu_Seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace rs485_test
