// The line settings of a pseudo-terminal's slave as its master end reads them (rates included).
#pragma once

#include <cstdint>

namespace rs485_test {

struct LineSettings {
    bool ok = false;
    std::uint32_t ispeed = 0;
    std::uint32_t ospeed = 0;
    unsigned iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    unsigned char vmin = 0, vtime = 0;
};

LineSettings ReadLineSettings(int fd);

// Gives the tty an input rate of its own (split from the output rate), as a port may be left.
bool SetInputRate(int fd, std::uint32_t baud);

// Flag masks as the kernel defines them (this header cannot include <termios.h> alongside).
struct LineFlags {
    unsigned csize, cs8, cstopb, parenb, clocal, cread;
    unsigned icanon, echo, isig, icrnl, inlcr, igncr, ixon, ixoff, opost;
};
LineFlags Flags();

} // namespace rs485_test
