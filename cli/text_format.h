// Text for people: positions, the decoded status word, input and output bits, versions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sarnel_cli {

// A count in millimetres at `resolution` (units of 0.0001 mm), four decimals: "0.6150".
std::string mm_text(std::int32_t count, int resolution);
// "X 123  Y -4  Z 0"; with a resolution "X 123 (0.6150 mm)  Y ..".
std::string counts_text(const std::int32_t counts[3], std::optional<int> resolution);
// "status 0x00001017  latched X Y Z  probe on  searching -  found X"
std::string status_text(std::uint32_t status);
// The axes whose bit is set: "X Z", or "-" for none. `bit` is SARNEL_STATUS_LATCHED and its kin.
std::string axes_text(std::uint32_t status, std::uint32_t (*bit)(int axis));
// "1 ON 2 OFF 3 ON ..." for bits first..last (numbered from 1).
std::string bits_text(unsigned bits, int first, int last);
std::string outputs_text(std::uint8_t bits);                    // "outputs 0x05: 1 ON 2 OFF ..."
std::string inputs_text(std::uint16_t bits);                    // "inputs 0x0005: 1 ON 2 OFF ..."
std::string firmware_text(std::uint8_t arm, std::uint8_t fpga); // "ARM V1.2  FPGA V2.1"
// A version byte as sarnel_version_text gives it: "1.2" for 0x12, "1.10" for 0x1A.
std::string version_text(std::uint8_t version);
std::string levels_text(const std::uint8_t levels[5]); // "levels 10 20 30 40 50"

// Status bit helpers, usable as `bit` above.
std::uint32_t latched_bit(int axis);
std::uint32_t searching_bit(int axis);
std::uint32_t found_bit(int axis);

} // namespace sarnel_cli
