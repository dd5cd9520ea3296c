// Why a serial device could not be opened, for the error message.
#pragma once

#include <string>

namespace sarnel_cli {

// The reason as strerror gives it ("No such file or directory", "Device or resource busy").
std::string serial_open_problem(const std::string& device);

} // namespace sarnel_cli
