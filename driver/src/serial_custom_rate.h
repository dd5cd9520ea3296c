// Any line rate through termios2/BOTHER, and a save/restore of the port's full settings with it.
#pragma once

#include <cstdint>

namespace sarnel {

// Room for the kernel's struct termios2 without including its header (it clashes with <termios.h>).
struct Termios2Copy {
    alignas(4) unsigned char bytes[64];
};

// Sets input and output rate to exactly `baud` bits per second; false when the device refuses it.
bool Serial_Set_Custom_Rate(int fd, std::uint32_t baud);

// Reads the port's settings, custom rates included; false when the device has none (not a tty).
bool Serial_Save_Termios2(int fd, Termios2Copy& copy);

// The rate the port receives at, in bits per second; 0 when the device cannot tell.
std::uint32_t Serial_Line_Rate(int fd);

// Writes back settings read by Serial_Save_Termios2, at once.
bool Serial_Restore_Termios2(int fd, const Termios2Copy& copy);

} // namespace sarnel
