// Opens the listening socket.
#include "listener.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace sarnel_modbus {

// Creates a non-blocking, close-on-exec TCP socket, binds it and listens; the caller owns the
// returned descriptor.
int open_listener(const sarnel_common::ListenAddress& address, int backlog, std::string& error) {
    const int fd = socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    const int on = 1;
    // Lets a restarted server bind while old connections are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0 ||
        listen(fd, backlog) != 0) {
        // Saved before close, which may change errno.
        error = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace sarnel_modbus
