// The configuration file as the settings screen edits it: the cards and axes, checked, then written
// whole. They take effect at the next start.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sarnel_dro {

struct ConfigFile {
    std::string path;               // "" when there is none to write (no --config, no HOME)
    std::vector<std::string> cards; // "NAME=URI", as running
    std::string axes;               // as running
};

// The file's text for `cards` and `axes`.
std::string config_text(const std::vector<std::string>& cards, const std::string& axes);

// Checks a {"cards": [...], "axes": "..."} request as the options would and writes the file; "" or
// what is wrong (nothing written then).
std::string save_config(const ConfigFile& config, const nlohmann::json& request);

} // namespace sarnel_dro
