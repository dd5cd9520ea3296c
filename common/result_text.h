// What a card API result means, in the words of the programs: "read positions from udp:127.0.0.5: no reply
// (50 ms)".
#pragma once

#include <string>

#include "sarnel_card.h"

namespace sarnel_common {

// --reply-timeout and --retries: how many milliseconds a reply is awaited (0: the link's default)
// and how often a request that got none is sent again.
struct ReplyWait {
    int timeout_ms = 0;
    int retries = 0;
};

// The link's own reply wait in milliseconds, as sarnel_timeout shows it: 50 over UDP, 105 over RS485.
int default_timeout_ms(int link);

// "from" for the readings, "to" for the writes and settings, "on" for the actions.
const char* command_preposition(sarnel_command command);

// The result's text from sarnel_strerror, with the wait for a time-out: "no reply (50 ms, 2 retries)".
// A wait of 0 ms says nothing of the time: give the card's (sarnel_timeout) or default_timeout_ms.
std::string result_text(int result, ReplyWait wait);

// "read positions from URI: TEXT".
std::string command_message(sarnel_command command, const std::string& uri, int result, ReplyWait wait);

// "open URI: TEXT", with the link's default wait when `wait` has none, and the OS's reason when there
// is one: `os_error` is sarnel_open_errno() taken right after the failed open ("open rs485:/dev/x:
// cannot open the link: No such file or directory"); 0 for none.
std::string open_message(const std::string& uri, int result, ReplyWait wait, int os_error);

} // namespace sarnel_common
