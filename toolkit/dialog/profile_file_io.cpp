// Settings-file access: non-blocking reads of regular files and safe rewrites.
#include "toolkit/dialog/profile_file_io.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinks = 40;           // symbolic links followed before giving up, as the kernel does
constexpr int kTemporaryAttempts = 100; // names tried for the temporary file

// Opens `path` when it is a regular file, never waiting on a FIFO or a device. Anything else is not
// opened at all (opening a device can act on it): -1 with errno EINVAL. -1 with ENOENT: missing.
int OpenRegular(const std::string& path, int flags) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) { // replaced since the first look
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

std::optional<std::string> ReadAll(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0)
            return text;
        if (n < 0 && errno != EINTR)
            return std::nullopt;
        if (n > 0)
            text.append(chunk, std::size_t(n));
    }
}

bool WriteAll(int fd, std::string_view text, off_t offset) {
    while (!text.empty()) {
        const ssize_t n = ::pwrite(fd, text.data(), text.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(std::size_t(n));
        offset += n;
    }
    return true;
}

std::string Directory(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file `path` names after the symbolic links of its last part, in turn; nullopt on a loop or
// an error other than a missing name.
std::optional<std::string> FollowLinks(std::string path) {
    for (int i = 0; i < kMaxLinks; ++i) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n < 0)
            return errno == EINVAL || errno == ENOENT ? std::optional(path) : std::nullopt;
        if (n == 0 || std::size_t(n) == sizeof target)
            return std::nullopt;
        const std::string_view next(target, std::size_t(n));
        path = next.front() == '/' ? std::string(next) : Directory(path) + std::string(next);
    }
    return std::nullopt;
}

// Characters for a name nobody can guess in advance (exclusive creation makes it safe either way).
std::string RandomSuffix() {
    constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t bytes[12];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        std::uint64_t mix = std::uint64_t(now.tv_nsec) ^ (std::uint64_t(now.tv_sec) << 30) ^
                            (std::uint64_t(::getpid()) << 20);
        for (std::uint8_t& b : bytes) {
            mix = mix * 6364136223846793005u + 1442695040888963407u;
            b = std::uint8_t(mix >> 56);
        }
    }
    std::string suffix;
    for (const std::uint8_t b : bytes)
        suffix += kChars[b % kChars.size()];
    return suffix;
}

// Creates a new file beside `path`, never through an existing name or link; -1 when it cannot.
int CreateTemporary(const std::string& path, mode_t mode, std::string& name) {
    for (int i = 0; i < kTemporaryAttempts; ++i) {
        name = path + ".tmp" + RandomSuffix();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Flushes a rename in `path`'s directory to disk; the rename has happened either way.
void SyncDirectory(const std::string& path) {
    const std::string dir = Directory(path);
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

std::optional<std::string> ReadRegularFile(const std::string& path) {
    const int fd = OpenRegular(path, O_RDONLY);
    if (fd < 0)
        return errno == ENOENT ? std::optional(std::string()) : std::nullopt;
    auto text = ReadAll(fd);
    ::close(fd);
    return text;
}

CFileRewrite::~CFileRewrite() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CFileRewrite::Open(const std::string& path) {
    const auto file = FollowLinks(path);
    if (!file || file->empty())
        return false;
    m_strPath = *file;
    m_fd = OpenRegular(m_strPath, O_RDWR); // the kernel's own answer to whether the caller may write it
    if (m_fd < 0)
        return errno == ENOENT;
    auto text = ReadAll(m_fd);
    if (!text || ::fstat(m_fd, &m_st) != 0)
        return false;
    m_strText = std::move(*text);
    return true;
}

bool CFileRewrite::Commit(std::string_view text) {
    if (m_fd >= 0 && m_st.st_nlink > 1)
        return CommitInPlace(text);
    const mode_t mode = m_fd >= 0 ? m_st.st_mode & 07777 : 0666;
    std::string temp;
    const int fd = CreateTemporary(m_strPath, mode, temp);
    if (fd < 0)
        return false;
    if (m_fd >= 0) {
        struct stat made {};
        const bool sameOwner =
            ::fstat(fd, &made) == 0 && made.st_uid == m_st.st_uid && made.st_gid == m_st.st_gid;
        if (!sameOwner && ::fchown(fd, m_st.st_uid, m_st.st_gid) != 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return CommitInPlace(text);
        }
    }
    // The mode after the owner: a change of owner clears set-id bits. A new file keeps the umask's.
    bool written = (m_fd < 0 || ::fchmod(fd, mode) == 0) && WriteAll(fd, text, 0) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temp.c_str(), m_strPath.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncDirectory(m_strPath);
    return true;
}

bool CFileRewrite::CommitInPlace(std::string_view text) {
    return WriteAll(m_fd, text, 0) && ::ftruncate(m_fd, off_t(text.size())) == 0 && ::fsync(m_fd) == 0;
}
