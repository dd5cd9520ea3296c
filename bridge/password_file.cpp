// Reads the broker password from its file, refusing a file that other users can read.
#include "password_file.h"

#include <sys/stat.h>

#include "bounded_file.h"

namespace sarnel_mqtt {

namespace {

// Reads the whole file through one descriptor, closes it, and only then cuts the text to a single
// line and checks its length. Each refusal fills `error`, and `password` is assigned last, so a
// failure leaves the caller's value untouched.
constexpr std::size_t kMaxFileSize = 65535; // the longest password MQTT can carry

} // namespace

bool read_password_file(const std::string& path, std::string& password, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IROTH)) {
        error = "the password file " + path + " is readable by every user; allow only its owner and group " +
                "(chmod o-rwx)";
        return false;
    }
    std::string text;
    std::string problem;
    // A password and its line ending at most.
    if (!sarnel_common::read_bounded_file(path, kMaxFileSize + 2, text, problem)) {
        error = "cannot read the password file " + problem;
        return false;
    }
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) {
        // One line only: anything after the line ending (other than its end) is a mistake.
        std::size_t rest = end;
        while (rest < text.size() && (text[rest] == '\r' || text[rest] == '\n'))
            ++rest;
        if (rest != text.size()) {
            error = "the password file " + path + " holds more than one line";
            return false;
        }
        text.resize(end);
    }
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
