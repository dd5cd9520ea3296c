// The program's log: sarnel_common's, lines starting "sarnel-mqtt: ".
#pragma once

#include "program_log.h"

namespace sarnel_mqtt {

using Log = sarnel_common::Log;
inline constexpr const char* kProgram = "sarnel-mqtt";

} // namespace sarnel_mqtt
