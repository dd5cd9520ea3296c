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

std::runtime_error Failure(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void Make_Raw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        return;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &t);
}

bool Points_To(const std::string& link, const std::string& target) {
    std::vector<char> text(target.size() + 2);
    const ssize_t n = readlink(link.c_str(), text.data(), text.size());
    return n == static_cast<ssize_t>(target.size()) && target.compare(0, target.size(), text.data(), n) == 0;
}

std::string Link_Text(const std::string& link) {
    std::vector<char> text(4096);
    const ssize_t n = readlink(link.c_str(), text.data(), text.size());
    return n < 0 ? std::string("?") : std::string(text.data(), static_cast<std::size_t>(n));
}

// A symbolic link is replaced only when nothing is at its end: a terminal there is most likely another
// simulator's line (a pseudo-terminal's device goes away with its master), any other file someone
// else's. The device is not opened to look: opening a serial port can switch its control lines.
void Refuse_Unless_Dangling(const std::string& link) {
    struct stat target {};
    if (stat(link.c_str(), &target) == 0) {
        const std::string what = S_ISCHR(target.st_mode)
                                     ? Link_Text(link) + ", a device in use (another simulator's line?)"
                                     : "the existing file " + Link_Text(link);
        throw std::runtime_error(link + " points to " + what + "; not replacing it");
    }
    if (errno != ENOENT && errno != ENOTDIR) {
        throw Failure("cannot examine what " + link + " points to");
    }
}

} // namespace

PseudoTerminal::PseudoTerminal(const std::string& linkPath) : link(linkPath) {
    try {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0) {
            throw Failure("cannot create a pseudo-terminal");
        }
        if (grantpt(master) != 0 || unlockpt(master) != 0) {
            throw Failure("cannot unlock the pseudo-terminal");
        }
        char name[128];
        if (ptsname_r(master, name, sizeof name) != 0) {
            throw Failure("cannot name the pseudo-terminal");
        }
        slave = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        Make_Raw(master);
        // Raw mode on the slave end too, so that whoever opens it gets an 8-bit clean line;
        // the settings stay with the terminal after this descriptor closes.
        const int slaveFd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slaveFd < 0) {
            throw Failure("cannot open " + slave);
        }
        Make_Raw(slaveFd);
        close(slaveFd);

        watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch < 0 || inotify_add_watch(watch, name, IN_OPEN | IN_CLOSE) < 0) {
            throw Failure("cannot watch " + slave);
        }

        if (symlink(name, link.c_str()) != 0) {
            if (errno != EEXIST) {
                throw Failure("cannot create the link " + link);
            }
            struct stat st {};
            if (lstat(link.c_str(), &st) != 0) {
                throw Failure("cannot examine " + link);
            }
            if (!S_ISLNK(st.st_mode)) {
                throw std::runtime_error(link + " exists and is not a symbolic link; not replacing it");
            }
            Refuse_Unless_Dangling(link);
            if (unlink(link.c_str()) != 0 || symlink(name, link.c_str()) != 0) {
                throw Failure("cannot replace the link " + link);
            }
        }
        linked = true;
    } catch (...) {
        Close_All();
        throw;
    }
}

PseudoTerminal::~PseudoTerminal() {
    if (linked && Points_To(link, slave)) {
        unlink(link.c_str());
    }
    Close_All();
}

void PseudoTerminal::Close_All() {
    if (watch >= 0) {
        close(watch);
    }
    if (master >= 0) {
        close(master);
    }
    watch = master = -1;
}

} // namespace cardsim
