// Exit statuses of card results, and the lines a program ends with.
#include "exit_status.h"

#include <cstdlib>

#include "sarnel_card.h"

namespace sarnel_common {

// Turns card API results into process exit statuses and writes the closing lines of a program
// through its log; results without a case of their own, such as a time-out, end as kExitFailed.
ExitStatus exit_status(int result) {
    switch (result) {
    case SARNEL_OK:
        return kExitOk;
    case SARNEL_E_INVALID:
    case SARNEL_E_UNSUPPORTED:
        return kExitUsage;
    case SARNEL_E_CHECK:
        return kExitCheckError;
    case SARNEL_E_REFUSED:
        return kExitRefused;
    default:
        return kExitFailed;
    }
}

int usage_hint(Log& log, const std::string& message, const std::string& command) {
    // The space goes in only behind a command: "Try 'prog read --help'." with one, "Try 'prog
    // --help'." without.
    log.warn(message + "\nTry '" + log.program() + " " + command + (command.empty() ? "" : " ") + "--help'.");
    return kExitUsage;
}

void fail(Log& log, ExitStatus status, const std::string& message) {
    log.warn(message);
    std::exit(status);
}

std::string version_line(const char* program) {
    return std::string(program) + " " + SARNEL_VERSION;
}

} // namespace sarnel_common
