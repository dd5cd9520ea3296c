// The scratch directory: made with mkdtemp under the system's temporary directory.
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>

namespace sarnel_test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sarnel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace sarnel_test
