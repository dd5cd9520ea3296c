// A scratch directory for one test, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

namespace sarnel_test {

class TempDir {
public:
    TempDir(); // throws std::runtime_error when it cannot be made
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path; }
    // NAME inside the directory.
    std::string File(const std::string& name) const { return (path / name).string(); }

private:
    std::filesystem::path path;
};

} // namespace sarnel_test
