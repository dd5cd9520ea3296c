// The tool's exit statuses and the two kinds of error that end a command.
#pragma once

#include <stdexcept>
#include <string>

namespace sarnel_cli {

enum ExitStatus : int {
    kExitOk = 0,
    kExitFailed = 1,     // the card did not answer, a send failed, a wait ran out
    kExitUsage = 2,      // bad option, bad value, missing link: nothing was sent
    kExitRefused = 3,    // the card refused the command
    kExitCheckError = 4, // a reply failed its check, or the card sent an error notice
};

// A bad command line; thrown before anything is sent.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A command that went wrong at the card or on the link.
struct Failure : std::runtime_error {
    Failure(ExitStatus status, const std::string& message) : std::runtime_error(message), status(status) {}
    ExitStatus status;
};

// The exit status for a card API result (SARNEL_OK and SARNEL_E_*).
ExitStatus exit_status(int result);

} // namespace sarnel_cli
