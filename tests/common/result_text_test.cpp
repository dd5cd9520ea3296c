// What a result means in the programs' words: what was done, to which card, and the wait behind a
// time-out, always with its milliseconds.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "result_text.h"

using namespace sarnel_common;

TEST(ResultText, MessagesSayWhatWasDoneAndHowLongWasWaited) {
    EXPECT_EQ(command_message(SARNEL_CMD_READ_POSITIONS, "udp:127.0.0.5", SARNEL_E_TIMEOUT, {50, 0}),
              "read positions from udp:127.0.0.5: no reply (50 ms)");
    EXPECT_EQ(command_message(SARNEL_CMD_WRITE_OUTPUT, "udp:a", SARNEL_E_UNCONFIRMED, {50, 2}),
              std::string("write output to udp:a: ") + sarnel_strerror(SARNEL_E_UNCONFIRMED));
    EXPECT_EQ(command_message(SARNEL_CMD_SEARCH, "rs485:/dev/x", SARNEL_E_TIMEOUT, {105, 1}),
              "search on rs485:/dev/x: no reply (105 ms, 1 retry)");
    // Without --reply-timeout the open says the link's own wait; a failed open of a device says the
    // OS's reason too.
    struct Case {
        const char* uri;
        int result;
        ReplyWait wait;
        int osError;
        std::string expected;
    };
    const Case cases[] = {
        {"udp:b", SARNEL_E_TIMEOUT, {0, 3}, 0, "open udp:b: no reply (50 ms, 3 retries)"},
        {"rs485:/dev/x", SARNEL_E_TIMEOUT, {0, 0}, 0, "open rs485:/dev/x: no reply (105 ms)"},
        {"udp:b", SARNEL_E_TIMEOUT, {20, 3}, 0, "open udp:b: no reply (20 ms, 3 retries)"},
        {"udp:b",
         SARNEL_E_INVALID,
         {0, 0},
         0,
         std::string("open udp:b: ") + sarnel_strerror(SARNEL_E_INVALID)},
        {"rs485:/dev/x",
         SARNEL_E_OPEN,
         {0, 0},
         ENOENT,
         "open rs485:/dev/x: cannot open the link: No such file or directory"},
        {"rs485:/dev/x",
         SARNEL_E_OPEN,
         {0, 0},
         EACCES,
         "open rs485:/dev/x: cannot open the link: Permission denied"},
        {"rs485:/dev/null",
         SARNEL_E_NOT_SERIAL,
         {0, 0},
         ENOTTY,
         "open rs485:/dev/null: not a serial port: Inappropriate ioctl for device"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(open_message(c.uri, c.result, c.wait, c.osError), c.expected);
    }
    for (int c = 0; c < SARNEL_CMD_COUNT; ++c) {
        EXPECT_NE(std::string(sarnel_command_name(static_cast<sarnel_command>(c))), "") << c;
    }
}
