// File access for the initialisation-file functions: reads that never wait on what is not a regular
// file, and rewrites that keep the file's links, mode and owner and follow no planted name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

// The contents of the regular file `path`: empty when it is missing, nullopt when it is anything
// else (a FIFO, a device, a directory) or cannot be read. Never waits for a writer or a device.
std::optional<std::string> ReadRegularFile(const std::string& path);

// One rewrite of a file: Open reads it, Commit puts new contents in its place.
class CFileRewrite {
public:
    CFileRewrite() = default;
    CFileRewrite(const CFileRewrite&) = delete;
    CFileRewrite& operator=(const CFileRewrite&) = delete;
    ~CFileRewrite();

    // Opens the file `path` names (after its symbolic links, which stay links) for reading and
    // writing, and reads it. False when it exists but is not a regular file the caller may read and
    // write. A missing file reads empty and is created by Commit.
    bool Open(const std::string& path);
    const std::string& Text() const { return m_strText; }

    // Makes `text` the file's contents: written to a new temporary file beside it, flushed to disk
    // and renamed over it, with the file's mode and owner. A file with further hard links (or whose
    // owner the caller cannot give the new file) is rewritten in place instead, so that it keeps
    // every name and its owner; that rewrite is not atomic. False when the file cannot be written.
    bool Commit(std::string_view text);

private:
    bool CommitInPlace(std::string_view text);

    std::string m_strPath; // the file itself, after symbolic links
    std::string m_strText;
    int m_fd = -1; // -1 while the file is missing
    struct stat m_st {};
};
