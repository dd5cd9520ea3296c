// Writes arbitrary contents to a scratch settings file, then reads and writes it through the
// profile functions: a read stays inside its buffer and ends in a zero; a written key reads back as
// written; a write changes, adds or removes only its own lines and keeps every other byte; a name or
// value that would break the line layout is refused and the file stays as it was.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "fuzz_check.h"
#include "toolkit/dialog/profile_file.h"

namespace {

char scratchDir[] = "/tmp/profile_file_fuzzer.XXXXXX";

// Removes the scratch directory with whatever is in it (the settings file, a temporary file a failed
// write left). Allocates nothing, so that the watcher below may run it right after fork.
void RemoveScratch() {
    const int dir = open(scratchDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        alignas(dirent64) char entries[4096];
        ssize_t n;
        while ((n = getdents64(dir, entries, sizeof entries)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(entries + at);
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                    unlinkat(dir, e->d_name, 0);
                }
                at += e->d_reclen;
            }
        }
        close(dir);
    }
    rmdir(scratchDir);
}

// A child process that removes the scratch directory once this process has ended, however it ended:
// a failed check aborts, and a sanitizer report or a timeout exits, without running atexit handlers.
// It waits for the end of a pipe whose only writer is this process.
void WatchScratch() {
    int ends[2];
    Require(pipe2(ends, O_CLOEXEC) == 0);
    const pid_t pid = fork();
    Require(pid >= 0);
    if (pid == 0) {
        std::signal(SIGINT, SIG_IGN);
        std::signal(SIGTERM, SIG_IGN);
        std::signal(SIGHUP, SIG_IGN);
        dup2(ends[0], 0);
        close_range(1, ~0u, 0); // holds nobody's output open, nor the pipe's writing end
        char byte;
        while (read(0, &byte, 1) < 0 && errno == EINTR) {
        }
        RemoveScratch();
        _exit(0);
    }
    close(ends[0]);
}

// A file in a directory of this run's own, removed when the run ends.
const std::string& ScratchFile() {
    static const std::string path = [] {
        Require(mkdtemp(scratchDir) != nullptr);
        WatchScratch();
        std::atexit(RemoveScratch); // at a normal end, gone before the run returns
        return std::string(scratchDir) + "/settings.ini";
    }();
    return path;
}

void WriteFile(const std::string& path, std::string_view text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    Require(f != nullptr);
    Require(std::fwrite(text.data(), 1, text.size(), f) == text.size());
    Require(std::fclose(f) == 0);
}

std::string ReadFile(const std::string& path) {
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    Require(f != nullptr);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        text.append(chunk, n);
    }
    std::fclose(f);
    return text;
}

// Lines with whatever ended them ("\n", "\r\n", or nothing for the last).
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

// What ends a line of Lines(): "\r\n", "\n", a bare "\r" at the end of the file, or nothing. The
// settings functions read each of them as a line ending.
std::string Ending(const std::string& line) {
    if (line.ends_with("\r\n")) {
        return "\r\n";
    }
    if (line.ends_with('\n')) {
        return "\n";
    }
    if (line.ends_with('\r')) {
        return "\r";
    }
    return {};
}

bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

bool SameLineText(const std::string& line, const std::string& text) {
    return line == text || line == text + "\n" || line == text + "\r\n";
}

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

// A name or value taken from the input: a length byte (at most 16), then the bytes, with zeros and
// the `banned` characters replaced by 'x' and, for names, no blanks at either end.
std::string Take(const std::uint8_t*& p, const std::uint8_t* end, std::string_view banned, bool name) {
    if (p == end) {
        return {};
    }
    std::size_t n = *p++ % 17;
    if (n > std::size_t(end - p)) {
        n = std::size_t(end - p);
    }
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    for (char& c : s) {
        if (c == '\0' || banned.find(c) != std::string_view::npos) {
            c = 'x';
        }
    }
    if (name && !s.empty()) {
        if (Blank(s.front())) {
            s.front() = 'x';
        }
        if (Blank(s.back())) {
            s.back() = 'x';
        }
    }
    return s;
}

std::string Trim(const std::string& s) {
    std::size_t first = 0, last = s.size();
    while (first < last && Blank(s[first])) {
        ++first;
    }
    while (last > first && Blank(s[last - 1])) {
        --last;
    }
    return s.substr(first, last - first);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Reads into a buffer of exactly `size` bytes (AddressSanitizer guards its end) and checks the count
// and the terminating zero.
std::string Read(const std::string& section, const std::string& key, std::size_t size) {
    std::vector<char> buffer(size == 0 ? 1 : size, '#');
    const std::size_t n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(), size,
                                                   ScratchFile().c_str());
    if (size == 0) {
        Require(n == 0 && buffer[0] == '#');
        return {};
    }
    Require(n < size && buffer[n] == '\0');
    return std::string(buffer.data(), n);
}

} // namespace

// Input: a mode byte (low two bits: write a value, write a value, remove the key, remove the
// section; the other six: the read buffer size), the section, key and value to write, a second
// section and key to read, each as a length byte and bytes, then the file's contents.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    const int mode = *p & 3;
    const std::size_t readSize = *p++ >> 2;
    // Line breaks in what is written, and ']' in the section, are refused by the writer.
    const std::string section = Take(p, end, "", true);
    std::string key = Take(p, end, "[]=", true);
    if (!key.empty() && key.front() == ';') {
        key.front() = 'x';
    }
    const std::string value = Take(p, end, "", false);
    const std::string otherSection = Take(p, end, "\r\n", false);
    const std::string otherKey = Take(p, end, "\r\n", false);
    const std::string before(reinterpret_cast<const char*>(p), std::size_t(end - p));
    const std::string& path = ScratchFile();
    WriteFile(path, before);

    const std::string otherBefore = Read(otherSection, otherKey, 64);
    Read(section, key, readSize);

    const char* writtenKey = mode == 3 ? nullptr : key.c_str();
    const char* writtenValue = mode >= 2 ? nullptr : value.c_str();
    const bool refused = HasLineBreak(section) || section.find(']') != std::string::npos ||
                         (writtenKey && HasLineBreak(key)) || (writtenValue && HasLineBreak(value));
    const bool written = WritePrivateProfileStringA(section.c_str(), writtenKey, writtenValue, path.c_str());
    if (refused) {
        Require(!written);
        Require(ReadFile(path) == before);
        return 0;
    }
    Require(written);

    const std::vector<std::string> oldLines = Lines(before);
    const std::vector<std::string> newLines = Lines(ReadFile(path));
    // The last line may gain a line ending when lines are added after it.
    const auto sameLine = [&](std::size_t oldIndex, const std::string& now) {
        const std::string& was = oldLines[oldIndex];
        if (was == now) {
            return true;
        }
        return oldIndex + 1 == oldLines.size() && was.back() != '\n' &&
               (now == was + "\n" || now == was + "\r\n");
    };
    const std::string keyLine = key + "=" + value;
    if (mode < 2) {
        Require(Read(section, key, 64) == Trim(value).substr(0, 63));
        // One line replaced (keeping its own ending), one key line added, or a section header and
        // its key line added.
        if (newLines.size() == oldLines.size()) {
            std::size_t changed = 0;
            for (std::size_t i = 0; i < oldLines.size(); ++i) {
                if (!sameLine(i, newLines[i])) {
                    Require(newLines[i] == keyLine + Ending(oldLines[i]));
                    ++changed;
                }
            }
            Require(changed <= 1);
        } else if (newLines.size() == oldLines.size() + 1) {
            std::size_t i = 0;
            while (i < oldLines.size() && sameLine(i, newLines[i])) {
                ++i;
            }
            Require(SameLineText(newLines[i], keyLine));
            for (; i < oldLines.size(); ++i) {
                Require(sameLine(i, newLines[i + 1]));
            }
        } else {
            Require(newLines.size() == oldLines.size() + 2);
            for (std::size_t i = 0; i < oldLines.size(); ++i) {
                Require(sameLine(i, newLines[i]));
            }
            Require(SameLineText(newLines[oldLines.size()], "[" + section + "]"));
            Require(SameLineText(newLines[oldLines.size() + 1], keyLine));
        }
    } else {
        // Removal: a run of lines goes (one line for a key), the rest stays.
        Require(newLines.size() <= oldLines.size());
        const std::size_t removed = oldLines.size() - newLines.size();
        if (mode == 2) {
            Require(removed <= 1);
        }
        std::size_t i = 0;
        while (i < newLines.size() && sameLine(i, newLines[i])) {
            ++i;
        }
        for (; i < newLines.size(); ++i) {
            Require(sameLine(i + removed, newLines[i]));
        }
    }
    const bool touched =
        SameName(Trim(otherSection), section) && (mode == 3 || SameName(Trim(otherKey), key));
    if (!touched) {
        Require(Read(otherSection, otherKey, 64) == otherBefore);
    }
    return 0;
}
