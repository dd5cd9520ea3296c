// Puts the terminal into a raw key mode and back.
#include "raw_terminal.h"

#include <unistd.h>

namespace sarnel_cli {

namespace {
constexpr char kCtrlC = 0x03;
}

RawTerminal::RawTerminal() {
    // When input is a pipe or file, or its settings cannot be read, active_ stays false and the
    // destructor changes nothing.
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0)
        return;
    termios raw = saved_;
    // Without ISIG, Ctrl-C arrives as the byte 0x03 instead of raising SIGINT, which would skip
    // the destructor by default.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

RawTerminal::~RawTerminal() {
    if (active_)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

bool RawTerminal::quit_pressed() {
    char keys[64];
    const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
    if (n == 0)
        return true; // the terminal has gone
    // A failed read gives -1, so the loop does not run and no quit is reported.
    for (ssize_t i = 0; i < n; ++i) {
        if (keys[i] == 'q' || keys[i] == 'Q' || keys[i] == kCtrlC)
            return true;
    }
    return false;
}

} // namespace sarnel_cli
