// One-line messages of a program on standard error, "PROGRAM: ..."; the detailed ones only with
// --verbose. Lines of several threads stay whole.
#pragma once

#include <mutex>
#include <string>

namespace sarnel_common {

class Log {
public:
    // `program` must outlive the log (a string literal).
    Log(const char* program, bool verbose) : program_(program), verbose_(verbose) {}

    void warn(const std::string& line);   // always
    void detail(const std::string& line); // with --verbose only
    bool verbose() const { return verbose_; }
    void set_verbose(bool verbose) { verbose_ = verbose; } // before other threads log
    const char* program() const { return program_; }

private:
    const char* program_;
    bool verbose_;
    std::mutex mutex_;
};

} // namespace sarnel_common
