// What a card API result means, in the words of the tool: "read positions from udp:127.0.0.5: no reply (50
// ms)".
#pragma once

#include <string>

#include "sarnel_card.h"

namespace sarnel_cli {

// How many milliseconds a reply was awaited and how often a request was sent again; 0 where unknown.
struct ReplyWait {
    int timeout_ms = 0;
    int retries = 0;
};

// "from" for the readings, "to" for the writes and settings, "on" for the actions.
const char* command_preposition(sarnel_command command);

// The result's text from sarnel_strerror, with the wait for a time-out: "no reply (50 ms, 2 retries)".
std::string result_text(int result, ReplyWait wait);

// "read positions from URI: TEXT".
std::string command_message(sarnel_command command, const std::string& uri, int result, ReplyWait wait);

// "open URI: TEXT".
std::string open_message(const std::string& uri, int result, ReplyWait wait);

} // namespace sarnel_cli
