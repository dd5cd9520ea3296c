// Line settings of the serial port: raw binary mode, rate, data bits, stop bits, low latency.
#include <termios.h>

#include <linux/serial.h>
#include <sys/ioctl.h>

#include "serial_port.h"

namespace sarnel {

namespace {

struct StandardRate {
    std::uint32_t baud;
    speed_t code;
};

constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool Standard_Code(std::uint32_t baud, speed_t& code) {
    for (const auto& rate : kStandardRates) {
        if (rate.baud == baud) {
            code = rate.code;
            return true;
        }
    }
    return false;
}

bool Size_Flag(int dataBits, tcflag_t& flag) {
    switch (dataBits) {
    case 5:
        flag = CS5;
        return true;
    case 6:
        flag = CS6;
        return true;
    case 7:
        flag = CS7;
        return true;
    case 8:
        flag = CS8;
        return true;
    default:
        return false;
    }
}

// Stop-bit codes: 0 one, 1 one and a half (Linux has none; two is the nearest), 2 two.
bool Two_Stop_Bits(int stopCode, bool& two) {
    switch (stopCode) {
    case 0:
        two = false;
        return true;
    case 1:
    case 2:
        two = true;
        return true;
    default:
        return false;
    }
}

} // namespace

bool Serial_Set_Line(const SerialPort& port, std::uint32_t baud, int dataBits, int stopCode) {
    termios settings{};
    if (tcgetattr(port.fd, &settings) != 0) {
        return false;
    }
    // Binary as a Windows port: no echo, no CR/LF translation, no software flow control either
    // way. cfmakeraw leaves CRTSCTS alone, so hardware flow control stays as the port had it.
    cfmakeraw(&settings);
    settings.c_iflag &= ~(IXOFF | IXANY | INPCK);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;

    // A rate of 0 would hang the line up; like a size or stop code outside the table, the device
    // refuses it and keeps the line it had, still in raw mode.
    tcflag_t size = 0;
    bool twoStop = false;
    speed_t code = B0;
    const bool lineValid = baud != 0 && Size_Flag(dataBits, size) && Two_Stop_Bits(stopCode, twoStop);
    const bool standard = lineValid && Standard_Code(baud, code);
    if (lineValid) {
        settings.c_cflag = (settings.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | size;
        if (twoStop) {
            settings.c_cflag |= CSTOPB;
        }
        if (standard) {
            // cfsetispeed leaves a separate input rate the port was left with (CIBAUD) in place;
            // cleared, the input follows the output rate, as on a Windows port's one BaudRate.
            settings.c_cflag &= ~CIBAUD;
            cfsetispeed(&settings, code);
            cfsetospeed(&settings, code);
        }
    }
    if (tcsetattr(port.fd, TCSANOW, &settings) != 0) {
        return false;
    }
    if (!lineValid) {
        return false;
    }
    return standard || Serial_Set_Custom_Rate(port.fd, baud);
}

void Serial_Set_Low_Latency(SerialPort& port) {
    serial_struct serial{};
    if (ioctl(port.fd, TIOCGSERIAL, &serial) != 0) {
        return;
    }
    port.serialFlagsSaved = true;
    port.savedSerialFlags = serial.flags;
    if ((serial.flags & ASYNC_LOW_LATENCY) != 0) {
        return;
    }
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(port.fd, TIOCSSERIAL, &serial);
}

void Serial_Restore(const SerialPort& port) {
    if (port.settingsSaved) {
        Serial_Restore_Termios2(port.fd, port.savedSettings);
    }
    if (port.serialFlagsSaved && (port.savedSerialFlags & ASYNC_LOW_LATENCY) == 0) {
        serial_struct serial{};
        if (ioctl(port.fd, TIOCGSERIAL, &serial) == 0) {
            serial.flags = port.savedSerialFlags;
            ioctl(port.fd, TIOCSSERIAL, &serial);
        }
    }
}

} // namespace sarnel
