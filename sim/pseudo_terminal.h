// The simulator's end of the RS485 line: a raw pseudo-terminal and a symbolic link to its slave.
#pragma once

#include <string>

namespace cardsim {

class PseudoTerminal {
public:
    // Creates the terminal in raw mode and makes link a symbolic link to its slave end. An existing
    // symbolic link is replaced only when it is dangling; one that points to a device (another
    // simulator's live terminal) or a file, and any other existing file, is left alone and refused.
    // Throws std::runtime_error with the reason.
    explicit PseudoTerminal(const std::string& link);
    ~PseudoTerminal(); // removes the link if it still points at this terminal
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    // An inotify descriptor that becomes readable when someone opens or closes the slave end.
    int watch() const { return watch_; }
    const std::string& slave() const { return slave_; }
    const std::string& link() const { return link_; }

private:
    void close_all();

    int master_ = -1;
    int watch_ = -1;
    std::string slave_;
    std::string link_;
    bool linked_ = false;
};

} // namespace cardsim
