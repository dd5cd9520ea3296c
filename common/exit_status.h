// The programs' exit statuses, the two errors that end a program, and its usage hint, fail and version line.
#pragma once

#include <stdexcept>
#include <string>

#include "program_log.h"

namespace sarnel_common {

// What a program's exit status means; every program documents the ones it uses in its man page.
enum ExitStatus : int {
    kExitOk = 0,
    kExitFailed = 1,     // the card did not answer, a send failed, a wait ran out, a file failed
    kExitUsage = 2,      // bad option, bad value, missing card: nothing was sent
    kExitRefused = 3,    // the card refused the command
    kExitCheckError = 4, // a reply failed its check, or the card sent an error notice
};

// A bad command line or configuration; thrown before anything is sent. main() turns it into the
// usage hint and kExitUsage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Something that went wrong at the card, on the link or with a file; main() prints the message
// (unless it is empty: the program has said it all) and exits with `status`.
struct Failure : std::runtime_error {
    Failure(ExitStatus status, const std::string& message) : std::runtime_error(message), status(status) {}
    ExitStatus status;
};

// The exit status for a card API result: SARNEL_OK 0; SARNEL_E_INVALID and SARNEL_E_UNSUPPORTED 2
// (nothing was sent); SARNEL_E_REFUSED 3; SARNEL_E_CHECK 4; any other failure 1.
ExitStatus exit_status(int result);

// Writes "PROGRAM: MESSAGE" and "Try 'PROGRAM [COMMAND ]--help'." through `log` and returns
// kExitUsage, for main() to return. `command` is the subcommand given, or empty.
int usage_hint(Log& log, const std::string& message, const std::string& command = "");

// Writes "PROGRAM: MESSAGE" through `log` and ends the process with `status` (std::exit: static
// objects are destroyed, files flushed). For errors past the point where main() can be returned to.
[[noreturn]] void fail(Log& log, ExitStatus status, const std::string& message);

// "PROGRAM VERSION", the first line of --version: the project's version, the same in every program.
std::string version_line(const char* program);

} // namespace sarnel_common
