// The tests' end of an RS485 line.
#include "line_client.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace cardsim_test {

// Opens the device and makes it raw, so the terminal layer alters no bytes, then writes in one go
// or throws, and reads against a single time limit. The descriptor is non-blocking, so waiting is
// done by poll in the read loop.
LineClient::LineClient(const std::string& path) {
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

LineClient::~LineClient() {
    close(fd);
}

void LineClient::Write_Bytes(const Bytes& bytes) {
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("short write to the line");
    }
}

Bytes LineClient::Read_Bytes(std::size_t count, int timeoutMs) {
    Bytes got;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (got.size() < count) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative: from 1.9 s to 2.1 s gives 1000 - 800 = 200.
        const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        pollfd p{fd, POLLIN, 0};
        // Held at 0 because poll takes a negative time-out as no limit.
        const int ready = poll(&p, 1, static_cast<int>(std::max(0L, timeoutMs - elapsed)));
        if (ready > 0) {
            std::uint8_t buffer[64];
            // Never takes more than is still wanted, leaving later bytes for the next call.
            const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
            }
        } else if (ready == 0 || errno != EINTR) {
            break;
        }
    }
    return got;
}

} // namespace cardsim_test
