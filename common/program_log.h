// One-line messages of a program on standard error, "PROGRAM: ..."; the detailed ones only with
// --verbose; a program's reports and its status line. Lines of several threads stay whole.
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
    // A report of the program's own, as it is, without "PROGRAM: " (sarnel log's summary).
    void report(const std::string& line);
    // A status line rewritten in place on a terminal ("\rTEXT", the rest of the line cleared; no line
    // end). A message in between clears it first; the next status() draws it again.
    void status(const std::string& text);
    // Clears the status line, when one shows.
    void end_status();
    bool verbose() const { return verbose_; }
    void set_verbose(bool verbose) { verbose_ = verbose; } // before other threads log
    const char* program() const { return program_; }

private:
    const char* program_;
    void clear_status(); // with mutex_ held
    bool verbose_;
    bool status_shown_ = false;
    std::mutex mutex_;
};

} // namespace sarnel_common
