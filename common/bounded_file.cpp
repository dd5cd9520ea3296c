// Reads a small file whole, bounded in size and never blocking on a FIFO or a device.
#include "bounded_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sarnel_common {

bool read_bounded_file(const std::string& path, std::size_t limit, std::string& text, std::string& problem) {
    text.clear();
    // O_NONBLOCK: opening a FIFO without a writer must not hang; a regular file ignores it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        problem = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool good = fstat(fd, &info) == 0;
    if (!good) {
        problem = path + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = path + ": not a regular file";
        good = false;
    } else if (static_cast<std::size_t>(info.st_size) > limit) {
        problem = path + ": larger than " + std::to_string(limit) + " bytes";
        good = false;
    }
    char buffer[4096];
    while (good) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = path + ": " + std::strerror(errno);
            good = false;
        } else if (got == 0) {
            break;
        } else if (text.size() + static_cast<std::size_t>(got) > limit) {
            problem = path + ": larger than " + std::to_string(limit) + " bytes";
            good = false;
        } else {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    if (!good)
        text.clear();
    return good;
}

} // namespace sarnel_common
