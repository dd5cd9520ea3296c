// The program's log: sarnel_common's, lines starting "sarnel-modbus: ".
#pragma once

#include "program_log.h"

namespace sarnel_modbus {

using Log = sarnel_common::Log;
inline constexpr const char* kProgram = "sarnel-modbus";

} // namespace sarnel_modbus
