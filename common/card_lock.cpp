// Takes a card's lock file with flock and writes the holder's pid into it.
#include "card_lock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exit_status.h"
#include "sarnel_card.h"

namespace sarnel_common {

namespace {

// The pid written in a lock file, or "" when it holds none.
std::string holder_pid(int fd) {
    // The buffer starts zeroed and one byte is held back, so at most 31 bytes are read. pread
    // leaves the file offset alone.
    char text[32] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    std::string pid = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : "";
    // Cuts at the first character that is no digit: "1234\n" gives "1234". With digits alone, end
    // is npos and substr keeps the whole text; an empty or failed read gives "".
    const std::size_t end = pid.find_first_not_of("0123456789");
    return pid.substr(0, end);
}

bool make_directory(const std::string& path, std::string& problem) {
    // mkdir makes just the last part of the path, so a missing parent ends in the problem text.
    // EEXIST counts as success because an earlier run or another program may have made the
    // directory.
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    problem = "cannot make " + path + ": " + std::strerror(errno);
    return false;
}

} // namespace

CardLock::~CardLock() {
    release();
}

// The source is left with -1, so its destructor does not close the descriptor and drop the lock
// that moved here.
CardLock::CardLock(CardLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

CardLock& CardLock::operator=(CardLock&& other) noexcept {
    // Without this test, assigning a lock to itself would release it.
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

std::string CardLock::directory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls back to /run/sarnel, so the result is an absolute
    // path whatever the working directory.
    return runtime && *runtime == '/' ? std::string(runtime) + "/sarnel" : "/run/sarnel";
}

std::string CardLock::file_name(const std::string& uri) {
    switch (sarnel_uri_link(uri.c_str())) {
    case SARNEL_LINK_UDP: {
        std::uint8_t a[4];
        std::uint16_t port = 0;
        if (sarnel_uri_peer(uri.c_str(), a, &port) != SARNEL_OK)
            return "";
        return "udp-" + std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
               std::to_string(a[3]) + "-" + std::to_string(port) + ".lock";
    }
    case SARNEL_LINK_RS485: {
        char device[PATH_MAX];
        if (sarnel_uri_device(uri.c_str(), device, sizeof device, nullptr) != SARNEL_OK)
            return "";
        char real[PATH_MAX];
        // realpath follows symbolic links, so two names of one device end in the same lock file.
        std::string path = realpath(device, real) ? real : device; // a missing device: as written
        // A slash would make the name a path into subdirectories. "/dev/ttyUSB0" becomes
        // "-dev-ttyUSB0", whose leading dash also parts it from "rs485".
        for (char& c : path) {
            if (c == '/')
                c = '-';
        }
        return "rs485" + path + ".lock";
    }
    default:
        return "";
    }
}

CardLock::Outcome CardLock::take(const std::string& uri, std::string& problem) {
    // flock belongs to the open file, not the process: taking the same card again with the old
    // descriptor still open would report kHeld against ourselves. An earlier lock is therefore
    // gone even when this call fails.
    release();
    const std::string name = file_name(uri);
    if (name.empty()) {
        problem = "cannot lock " + uri + ": not a card that resolves";
        return Outcome::kNoLock;
    }
    const std::string dir = directory();
    if (!make_directory(dir, problem))
        return Outcome::kNoLock;
    const std::string path = dir + "/" + name;
    // There is no O_TRUNC, since the file is opened before the lock is won and truncating would
    // wipe the holder's pid. O_CLOEXEC keeps a program started by exec from inheriting the
    // descriptor and with it the lock. O_NOFOLLOW makes the open fail if the name is a symbolic
    // link.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        problem = "cannot open " + path + ": " + std::strerror(errno);
        return Outcome::kNoLock;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, because reading the pid, building the text and close may all change
        // errno.
        const int error = errno;
        if (error == EWOULDBLOCK) {
            // The pid can be empty when the holder has its lock but has not yet written the file,
            // hence the "another process" wording.
            const std::string pid = holder_pid(fd);
            problem = uri + " is in use by " + (pid.empty() ? "another process" : "process " + pid) +
                      " (it holds " + path + "); give --shared to only read it";
        } else {
            problem = "cannot lock " + path + ": " + std::strerror(error);
        }
        close(fd);
        return error == EWOULDBLOCK ? Outcome::kHeld : Outcome::kNoLock;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    // Done with the lock held, so no other holder's pid is overwritten. Truncating first keeps the
    // tail of a longer old pid from staying behind.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        problem = "cannot write " + path + ": " + std::strerror(errno);
        close(fd);
        return Outcome::kNoLock;
    }
    // Set after every step has succeeded, so held() is true just for a descriptor that has the
    // lock.
    fd_ = fd;
    path_ = path;
    return Outcome::kTaken;
}

void CardLock::release() {
    if (fd_ < 0)
        return;
    close(fd_); // drops the flock; the file stays for the next holder
    fd_ = -1;
    path_.clear();
}

CardLock lock_card(const std::string& uri, Log& log) {
    CardLock lock;
    std::string problem;
    switch (lock.take(uri, problem)) {
    case CardLock::Outcome::kTaken:
        break;
    case CardLock::Outcome::kHeld:
        throw Failure(kExitFailed, problem);
    case CardLock::Outcome::kNoLock:
        // The caller gets a lock whose held() is false and carries on; a missing runtime directory
        // does not stop the program.
        log.warn("warning: " + problem + "; going on without the card's lock");
        break;
    }
    return lock;
}

} // namespace sarnel_common
