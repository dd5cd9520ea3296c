// Reads the broker password from its file, refusing a file that other users can read.
#include "password_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sarnel_mqtt {

namespace {

// Reads the whole file through one descriptor, closes it, and only then cuts the text to a single
// line and checks its length. Each refusal fills `error`, and `password` is assigned last, so a
// failure leaves the caller's value untouched.
constexpr std::size_t kMaxFileSize = 65535; // the longest password MQTT can carry

} // namespace

bool read_password_file(const std::string& path, std::string& password, std::string& error) {
    // O_NOCTTY keeps a terminal named by mistake from becoming the controlling one; O_CLOEXEC
    // keeps the descriptor from programs started by exec.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot read the password file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    std::string text;
    // Asking the descriptor, not the path, means the type and mode checked belong to the file
    // being read, even if the path is replaced meanwhile.
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        error = "cannot read the password file " + path + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = "the password file " + path + " is not a regular file";
        ok = false;
    } else if (st.st_mode & S_IROTH) {
        // Mode 0644 ends here, while 0640 passes.
        error = "the password file " + path + " is readable by every user; allow only its owner and group " +
                "(chmod o-rwx)";
        ok = false;
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = "cannot read the password file " + path + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            if (n == 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
            // The two spare bytes leave room for a CR LF after a password of full length; the
            // exact limit is applied once the ending is gone. Checking inside the loop bounds
            // memory for a huge file.
            if (text.size() > kMaxFileSize + 2) {
                error = "the password file " + path + " is longer than a password can be";
                ok = false;
                break;
            }
        }
    }
    close(fd);
    if (!ok)
        return false;
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) {
        // One line only: anything after the line ending (other than its end) is a mistake.
        std::size_t rest = end;
        // "abc\r\n\n" has its end at 3 and `rest` reaches the size, 6, so it passes; "abc\nd"
        // stops at 4 of 5 and is refused.
        while (rest < text.size() && (text[rest] == '\r' || text[rest] == '\n'))
            ++rest;
        if (rest != text.size()) {
            error = "the password file " + path + " holds more than one line";
            return false;
        }
        text.resize(end);
    }
    // Also catches a file holding just line endings, which the resize cut to nothing.
    if (text.empty()) {
        error = "the password file " + path + " is empty";
        return false;
    }
    if (text.size() > kMaxFileSize) {
        error = "the password file " + path + " is longer than a password can be";
        return false;
    }
    password = std::move(text);
    return true;
}

} // namespace sarnel_mqtt
