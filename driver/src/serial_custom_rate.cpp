// termios2/BOTHER: rates outside the standard table, kept apart because <asm/termbits.h>
// clashes with <termios.h>.
#include "serial_custom_rate.h"

#include <cstring>

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sarnel {

// Settings pass through a local kernel struct, so a rate change keeps every other setting it read.
// The assert keeps both memcpy calls inside Termios2Copy.
static_assert(sizeof(termios2) <= sizeof(Termios2Copy::bytes));

bool Serial_Set_Custom_Rate(int fd, std::uint32_t baud) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return false;
    }
    // Output and input rate codes sit IBSHIFT bits apart; old bits left in either would mix with
    // BOTHER.
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = baud;
    settings.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &settings) == 0;
}

bool Serial_Save_Termios2(int fd, Termios2Copy& copy) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return false;
    }
    std::memcpy(copy.bytes, &settings, sizeof settings);
    return true;
}

std::uint32_t Serial_Line_Rate(int fd) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return 0;
    }
    // Rx_Silence turns the 0 of a failed read into its 20 ms floor.
    return settings.c_ispeed;
}

// Needs a copy from a successful save; Serial_Restore checks settingsSaved first.
bool Serial_Restore_Termios2(int fd, const Termios2Copy& copy) {
    termios2 settings{};
    std::memcpy(&settings, copy.bytes, sizeof settings);
    return ioctl(fd, TCSETS2, &settings) == 0;
}

} // namespace sarnel
