// Reads a tty's settings with TCGETS2, so custom rates show as the numbers they are.
#include "line_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace rs485_test {

// Reads and changes tty settings through termios2, which holds each speed as a plain number. A
// failed ioctl leaves `ok` false and the other fields zero.
LineSettings ReadLineSettings(int fd) {
    termios2 t{};
    LineSettings s;
    if (ioctl(fd, TCGETS2, &t) != 0) {
        return s;
    }
    s.ok = true;
    s.ispeed = t.c_ispeed;
    s.ospeed = t.c_ospeed;
    s.iflag = t.c_iflag;
    s.oflag = t.c_oflag;
    s.cflag = t.c_cflag;
    s.lflag = t.c_lflag;
    s.vmin = t.c_cc[VMIN];
    s.vtime = t.c_cc[VTIME];
    return s;
}

bool SetInputRate(int fd, std::uint32_t baud) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) {
        return false;
    }
    // BOTHER in the input-rate bits makes the kernel use c_ispeed; the output-rate bits keep their
    // value.
    t.c_cflag = (t.c_cflag & ~(CBAUD << IBSHIFT)) | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    return ioctl(fd, TCSETS2, &t) == 0;
}

LineFlags Flags() {
    // The order must match the members of LineFlags, because they are filled by position.
    return {CSIZE, CS8,   CSTOPB, PARENB, CLOCAL, CREAD, ICANON, ECHO,
            ISIG,  ICRNL, INLCR,  IGNCR,  IXON,   IXOFF, OPOST};
}

} // namespace rs485_test
