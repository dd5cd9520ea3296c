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

// Plays the card's side of a serial line over a pseudo-terminal pair, with helpers that measure
// this process's threads and CPU use. A test either moves bytes itself with Read and Write, or
// hands a script to Serve, whose thread cuts the input into 8-byte requests and writes the
// scripted steps back. Both ways use the same master descriptor, so Read called while a script is
// served would compete with Run for bytes. Stop joins the thread and comes before the descriptors
// are closed.
Bytes Reply(std::uint8_t code, const Bytes& payload) {
    Bytes frame(16, 0);
    frame[0] = 0xAA;
    frame[1] = code;
    for (std::size_t i = 0; i < payload.size() && i < 12; ++i) {
        frame[2 + i] = payload[i];
    }
    // The check byte is the XOR of the code and the 12 payload bytes, without the leading AA. Code
    // 03 with payload 01 gives 02.
    std::uint8_t check = 0;
    for (int i = 1; i <= 13; ++i) {
        check ^= frame[i];
    }
    frame[14] = check;
    frame[15] = 0xEE;
    return frame;
}

FakeCard::FakeCard() {
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    path = name;
    // A non-blocking master returns EAGAIN when the line is full or empty, which Read and Write
    // handle by polling again.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
}

FakeCard::~FakeCard() {
    Stop();
    if (master >= 0) {
        close(master);
    }
    if (slave >= 0) {
        close(slave);
    }
}

// Taking the eight opening bytes off the line here keeps a later Serve from recording them as its
// first request. A failed open gives an empty result.
Bytes FakeCard::OpenLink() {
    if (RS485_ComOpen(path.c_str(), 115200, 8, 0) != 1) {
        return {};
    }
    return Read(8);
}

Bytes FakeCard::Read(std::size_t count, std::chrono::milliseconds timeout) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd in{master, POLLIN, 0};
        if (poll(&in, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        std::uint8_t buffer[64];
        // Capping the read at what is still missing leaves later bytes queued for the next Read.
        const ssize_t n = read(master, buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) {
            got.insert(got.end(), buffer, buffer + n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
    return got;
}

// The line may take only part of the data, so the loop resumes at `sent` and waits for room in 10
// ms slices when it is full.
void FakeCard::Write(const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = write(master, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd out{master, POLLOUT, 0};
            poll(&out, 1, 10);
        }
    }
}

void FakeCard::Serve(Script script) {
    // The old thread must be joined before the assignment below, since assigning to a joinable
    // std::thread ends the program. Only then may the flag be cleared, or the old thread could
    // miss it.
    Stop();
    stop = false;
    thread = std::thread([this, script = std::move(script)] { Run(script); });
}

void FakeCard::Stop() {
    stop = true;
    if (thread.joinable()) {
        thread.join();
    }
}

std::vector<Bytes> FakeCard::Requests() {
    std::lock_guard lock(mutex);
    return requests;
}

void FakeCard::HangUp() {
    // The thread must be gone before its descriptor is closed. Setting both descriptors to -1
    // afterwards keeps the destructor from closing them twice.
    Stop();
    close(master);
    master = -1;
    // The test's own slave descriptor would keep the line from hanging up for the library.
    close(slave);
    slave = -1;
}

int FakeCard::QueuedForLibrary() const {
    int queued = 0;
    ioctl(slave, FIONREAD, &queued);
    return queued;
}

void FakeCard::Run(Script script) {
    Bytes pending;
    while (!stop) {
        pollfd in{master, POLLIN, 0};
        if (poll(&in, 1, 10) <= 0) {
            continue;
        }
        std::uint8_t buffer[64];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            continue;
        }
        pending.insert(pending.end(), buffer, buffer + n);
        // Reads need not match request borders: 11 bytes yield one request and leave 3 in
        // `pending` for the next read.
        while (pending.size() >= 8) {
            Bytes request(pending.begin(), pending.begin() + 8);
            pending.erase(pending.begin(), pending.begin() + 8);
            {
                // The request is stored before its answer is written, so a caller holding the
                // reply already finds it in Requests(). The lock ends before the script runs, so
                // delays do not hold up Requests().
                std::lock_guard lock(mutex);
                requests.push_back(request);
            }
            for (const Step& step : script(request)) {
                if (step.delay.count() > 0) {
                    std::this_thread::sleep_for(step.delay);
                }
                Write(step.bytes);
            }
        }
    }
}

int ThreadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

std::set<int> ThreadIds() {
    std::set<int> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(std::stoi(entry.path().filename().string()));
    }
    return ids;
}

long ContextSwitches(int tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    long total = 0;
    for (std::string line; std::getline(status, line);) {
        // Matching at position 0 keeps the two names apart, as one contains the other. Counts of
        // 12 and 3 give 15.
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace rs485_test
