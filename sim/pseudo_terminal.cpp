// Pseudo-terminal creation, raw mode, the symbolic link and the open/close watch on the slave.
#include "pseudo_terminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace cardsim {

namespace {

std::runtime_error failure(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void make_raw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        return;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &t);
}

bool points_to(const std::string& link, const std::string& target) {
    std::vector<char> text(target.size() + 2);
    const ssize_t n = readlink(link.c_str(), text.data(), text.size());
    return n == static_cast<ssize_t>(target.size()) && target.compare(0, target.size(), text.data(), n) == 0;
}

std::string link_text(const std::string& link) {
    std::vector<char> text(4096);
    const ssize_t n = readlink(link.c_str(), text.data(), text.size());
    return n < 0 ? std::string("?") : std::string(text.data(), static_cast<std::size_t>(n));
}

// A symbolic link is replaced only when nothing is at its end: a terminal there is most likely another
// simulator's line (a pseudo-terminal's device goes away with its master), any other file someone
// else's. The device is not opened to look: opening a serial port can switch its control lines.
void refuse_unless_dangling(const std::string& link) {
    struct stat target {};
    if (stat(link.c_str(), &target) == 0) {
        const std::string what = S_ISCHR(target.st_mode)
                                     ? link_text(link) + ", a device in use (another simulator's line?)"
                                     : "the existing file " + link_text(link);
        throw std::runtime_error(link + " points to " + what + "; not replacing it");
    }
    if (errno != ENOENT && errno != ENOTDIR) {
        throw failure("cannot examine what " + link + " points to");
    }
}

} // namespace

PseudoTerminal::PseudoTerminal(const std::string& link) : link_(link) {
    try {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0) {
            throw failure("cannot create a pseudo-terminal");
        }
        if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
            throw failure("cannot unlock the pseudo-terminal");
        }
        char name[128];
        if (ptsname_r(master_, name, sizeof name) != 0) {
            throw failure("cannot name the pseudo-terminal");
        }
        slave_ = name;
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        make_raw(master_);
        // Raw mode on the slave end too, so that whoever opens it gets an 8-bit clean line;
        // the settings stay with the terminal after this descriptor closes.
        const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) {
            throw failure("cannot open " + slave_);
        }
        make_raw(slave);
        close(slave);

        watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_ < 0 || inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE) < 0) {
            throw failure("cannot watch " + slave_);
        }

        if (symlink(name, link.c_str()) != 0) {
            if (errno != EEXIST) {
                throw failure("cannot create the link " + link);
            }
            struct stat st {};
            if (lstat(link.c_str(), &st) != 0) {
                throw failure("cannot examine " + link);
            }
            if (!S_ISLNK(st.st_mode)) {
                throw std::runtime_error(link + " exists and is not a symbolic link; not replacing it");
            }
            refuse_unless_dangling(link);
            if (unlink(link.c_str()) != 0 || symlink(name, link.c_str()) != 0) {
                throw failure("cannot replace the link " + link);
            }
        }
        linked_ = true;
    } catch (...) {
        close_all();
        throw;
    }
}

PseudoTerminal::~PseudoTerminal() {
    if (linked_ && points_to(link_, slave_)) {
        unlink(link_.c_str());
    }
    close_all();
}

void PseudoTerminal::close_all() {
    if (watch_ >= 0) {
        close(watch_);
    }
    if (master_ >= 0) {
        close(master_);
    }
    watch_ = master_ = -1;
}

} // namespace cardsim
