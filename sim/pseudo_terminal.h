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

    int Master() const { return master; }
    // An inotify descriptor that becomes readable when someone opens or closes the slave end.
    int Watch() const { return watch; }
    const std::string& Slave() const { return slave; }
    const std::string& Link() const { return link; }

private:
    void Close_All();

    int master = -1;
    int watch = -1;
    std::string slave;
    std::string link;
    bool linked = false;
};

} // namespace cardsim
