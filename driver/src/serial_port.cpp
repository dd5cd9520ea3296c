// The serial port layer: exclusive open and close, bounded writes, non-blocking reads, purge.
#include "serial_port.h"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "bounded_wait.h"

namespace sarnel {

SerialOpen Serial_Open(SerialPort& port, const char* path) {
    port = SerialPort{};
    if (path == nullptr) {
        return SerialOpen::kMissing;
    }
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == EBUSY ? SerialOpen::kBusy : SerialOpen::kMissing;
    }
    // Only a terminal is a serial port: a regular file, /dev/null or a FIFO would take the bytes.
    if (!isatty(fd)) {
        close(fd);
        return SerialOpen::kNotSerial;
    }
    // The lock is what other serial tools honour; TIOCEXCL keeps out any later open but root's.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return SerialOpen::kBusy;
    }
    ioctl(fd, TIOCEXCL);
    port.fd = fd;
    port.settingsSaved = Serial_Save_Termios2(fd, port.savedSettings);
    return SerialOpen::kOk;
}

bool Serial_Close(SerialPort& port) {
    if (port.fd < 0) {
        return false;
    }
    // Unsent output would make close() wait for the line to drain.
    tcflush(port.fd, TCOFLUSH);
    Serial_Restore(port);
    ioctl(port.fd, TIOCNXCL);
    const bool closed = close(port.fd) == 0;
    port = SerialPort{};
    return closed;
}

std::size_t Serial_Write(const SerialPort& port, const std::uint8_t* bytes, std::size_t count) {
    if (port.fd < 0) {
        return 0;
    }
    const auto deadline = Monotonic::now() + std::chrono::milliseconds(2 * count + 5);
    std::size_t sent = 0;
    while (sent < count) {
        const ssize_t n = write(port.fd, bytes + sent, count - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            break;
        }
        pollfd out{port.fd, POLLOUT, 0};
        if (Poll_Until(&out, 1, deadline) <= 0 || (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            break;
        }
    }
    return sent;
}

long Serial_Read(const SerialPort& port, std::uint8_t* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = read(port.fd, buffer, count);
        if (n >= 0 || errno != EINTR) {
            return static_cast<long>(n);
        }
    }
}

void Serial_Purge(const SerialPort& port) {
    tcflush(port.fd, TCIOFLUSH);
}

void Serial_Purge_Input(const SerialPort& port) {
    tcflush(port.fd, TCIFLUSH);
}

int Serial_Queued(const SerialPort& port) {
    int queued = 0;
    if (ioctl(port.fd, FIONREAD, &queued) != 0) {
        return -1;
    }
    return queued;
}

} // namespace sarnel
