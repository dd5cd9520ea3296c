// The serial port layer: exclusive open, line settings, bounded writes, non-blocking reads, purge.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serial_custom_rate.h"

namespace sarnel {

struct SerialPort {
    int fd = -1;
    bool settingsSaved = false;
    Termios2Copy savedSettings{};
    bool serialFlagsSaved = false;
    int savedSerialFlags = 0;
};

// Why a port did or did not open.
enum class SerialOpen {
    kOk,
    kMissing,   // no such device, no permission, or another open failure
    kNotSerial, // not a terminal: a regular file, /dev/null, a FIFO
    kBusy,      // held by another opener (its lock or TIOCEXCL)
    kNoWakeUp,  // the receiver's wake-up descriptor could not be made
};

// Opens the named device for reading and writing, exclusively: flock first, then TIOCEXCL.
// Saves the port's settings for Serial_Close. Anything but kOk when the device is missing, held,
// or not a terminal (nothing is written then).
SerialOpen Serial_Open(SerialPort& port, const char* path);

// Raw binary mode with the given line: rate in bits per second (any rate), data bits 5 to 8,
// no parity, stop-bit code 0 (one), 1 (one and a half: two here) or 2 (two). Flow control stays
// as the port had it. False when the device refused the settings (the port stays usable).
bool Serial_Set_Line(const SerialPort& port, std::uint32_t baud, int dataBits, int stopCode);

// Asks the driver for low latency where it offers it (USB adapters' latency timer off).
void Serial_Set_Low_Latency(SerialPort& port);

// Puts back the settings saved at open and the low-latency flag.
void Serial_Restore(const SerialPort& port);

// Drops unsent output, restores the settings, lifts the exclusive flag and closes the device.
// True when the descriptor closed without error.
bool Serial_Close(SerialPort& port);

// Writes the bytes, waiting at most 2 * count + 5 ms; returns the number of bytes that left.
std::size_t Serial_Write(const SerialPort& port, const std::uint8_t* bytes, std::size_t count);

// Reads what is queued, up to `count` bytes, never waiting; -1 on failure.
long Serial_Read(const SerialPort& port, std::uint8_t* buffer, std::size_t count);

// Discards queued input and unsent output.
void Serial_Purge(const SerialPort& port);

// Discards queued input only.
void Serial_Purge_Input(const SerialPort& port);

// Number of bytes waiting in the input queue; -1 when the device cannot tell (gone, not a tty).
int Serial_Queued(const SerialPort& port);

} // namespace sarnel
