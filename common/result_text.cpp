// Texts for results: the library's own text, what the program was doing, and the wait behind a time-out.
#include "result_text.h"

#include <cstring>

namespace sarnel_common {

// Builds the messages for card results from the library's own texts. command_message and
// open_message both put what was tried in front of result_text, which adds the reply wait when the
// result is a time-out. Opening fills in the link's default wait first, whereas command_message
// passes the caller's wait on as it is.
const char* command_preposition(sarnel_command command) {
    switch (command) {
    case SARNEL_CMD_READ_POSITIONS:
    case SARNEL_CMD_READ_LATCH:
    case SARNEL_CMD_READ_STATUS:
    case SARNEL_CMD_READ_INPUTS:
    case SARNEL_CMD_READ_OUTPUTS:
    case SARNEL_CMD_READ_LIGHTS:
    case SARNEL_CMD_READ_FIRMWARE:
    case SARNEL_CMD_READ_MULTI:
        return "from";
    case SARNEL_CMD_PRESET:
    case SARNEL_CMD_WRITE_OUTPUT:
    case SARNEL_CMD_WRITE_OUTPUTS:
    case SARNEL_CMD_SET_LIGHTS:
    case SARNEL_CMD_SET_PROBE_LOGIC:
    case SARNEL_CMD_SET_DEBOUNCE:
    case SARNEL_CMD_SET_TRIGGER_MODE:
    case SARNEL_CMD_SET_LED:
    case SARNEL_CMD_SET_EZ_LOGIC:
    case SARNEL_CMD_SET_EZ_SETTINGS:
    case SARNEL_CMD_SET_NETWORK:
    case SARNEL_CMD_SET_BAUD_CODE:
        return "to";
    case SARNEL_CMD_RESET_LATCH:
    case SARNEL_CMD_SEARCH:
    case SARNEL_CMD_CANCEL_SEARCH:
    case SARNEL_CMD_RESET_CARD:
    case SARNEL_CMD_INIT:
    case SARNEL_CMD_COUNT:
        return "on";
    }
    // Reached for a value that is none of the enumerators above.
    return "on";
}

std::string result_text(int result, ReplyWait wait) {
    std::string text = sarnel_strerror(result);
    // Without a positive wait the retries are left out too.
    if (result != SARNEL_E_TIMEOUT || wait.timeout_ms <= 0)
        return text;
    text += " (" + std::to_string(wait.timeout_ms) + " ms";
    // A time-out with 50 ms and 1 retry ends in " (50 ms, 1 retry)"; with 0 retries it ends in "
    // (50 ms)".
    if (wait.retries > 0)
        text += ", " + std::to_string(wait.retries) + (wait.retries == 1 ? " retry" : " retries");
    return text + ")";
}

std::string command_message(sarnel_command command, const std::string& uri, int result, ReplyWait wait) {
    return std::string(sarnel_command_name(command)) + " " + command_preposition(command) + " " + uri + ": " +
           result_text(result, wait);
}

int default_timeout_ms(int link) {
    // Any link value other than RS485 gets 50.
    return link == SARNEL_LINK_RS485 ? 105 : 50;
}

std::string open_message(const std::string& uri, int result, ReplyWait wait, int os_error) {
    // `wait` is a copy, so the default does not reach the caller. It shows up in the text just for
    // a time-out.
    if (wait.timeout_ms <= 0)
        wait.timeout_ms = default_timeout_ms(sarnel_uri_link(uri.c_str()));
    std::string text = "open " + uri + ": " + result_text(result, wait);
    if (os_error != 0)
        text += std::string(": ") + std::strerror(os_error);
    return text;
}

} // namespace sarnel_common
