// The settings file: `key = value` lines, `#` comments and `[card NAME]` sections, read with the
// file name and line number of every setting kept for its error messages.
#pragma once

#include <string>
#include <vector>

namespace sarnel_mqtt {

struct ConfigSetting {
    std::string section; // "" at the top, else the NAME of its `[card NAME]` section
    std::string key;
    std::string value; // the whole value: inner blanks kept, quotes removed
    std::string where; // "FILE:LINE"
};

struct ConfigFile {
    std::vector<ConfigSetting> settings;
    std::vector<std::string> sections;      // the card names in their order, each once
    std::vector<std::string> section_where; // "FILE:LINE" of each section's header
};

// Reads `path`, a regular file (opened without blocking, so that a FIFO is refused at once, not
// waited on). False with "FILE: reason" or "FILE:LINE: reason" in `error`.
bool read_config_file(const std::string& path, ConfigFile& out, std::string& error);

// Parses the text of a settings file named `path` (for the messages).
bool parse_config_text(const std::string& path, const std::string& text, ConfigFile& out, std::string& error);

} // namespace sarnel_mqtt
