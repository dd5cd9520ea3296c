// What the server pushes to its pages, as JSON texts.
#pragma once

#include <cstdint>
#include <string>

#include "config_edit.h"
#include "readout.h"

namespace sarnel_dro {

// Everything kept: settings, axes, workspaces and points, the probe's task and last result.
std::string state_message(const Readout& r);
// What the axes show now; `sample_ns` is the newest sample's time (CLOCK_REALTIME).
std::string readout_message(const Readout& r, std::int64_t sample_ns);
std::string hello_message(bool may_change, const std::string& version);
std::string error_message(const std::string& text);
// The configuration file's cards and axes; `saved`: just written, taking effect at the next start.
std::string config_message(const ConfigFile& config, bool saved = false);

} // namespace sarnel_dro
