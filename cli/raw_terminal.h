// Single key presses from the terminal for the live view, with its settings put back at the end.
#pragma once

#include <termios.h>

namespace sarnel_cli {

// When standard input is a terminal: no line buffering, no echo, and Ctrl-C read as a key (so the
// view ends through its own path and restores everything). The destructor restores the settings.
class RawTerminal {
public:
    RawTerminal();
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    bool active() const { return active_; } // keys can be read from standard input
    // Reads the keys waiting; true when one of them asks to quit (q, Q, Ctrl-C) or input ended.
    bool quit_pressed();

private:
    termios saved_{};
    bool active_ = false;
};

} // namespace sarnel_cli
