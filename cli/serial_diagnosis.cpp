// Finds why a serial device could not be opened: the open itself, or another holder's lock.
#include "serial_diagnosis.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sarnel_cli {

std::string serial_open_problem(const std::string& device) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    std::string problem = "it cannot be used as a serial port";
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        problem = std::strerror(errno == EWOULDBLOCK ? EBUSY : errno);
    close(fd);
    return problem;
}

} // namespace sarnel_cli
