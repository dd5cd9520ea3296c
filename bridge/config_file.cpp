// The settings file: `key = value` lines, `#` comments and `[card NAME]` sections, read with the
// file name and line number of every setting kept for its error messages.
#include "config_file.h"

#include <algorithm>

#include "bounded_file.h"

namespace sarnel_mqtt {

namespace {

// 1 << 20 is 1048576 bytes, the bound handed to read_bounded_file().
constexpr std::size_t kLongestFile = 1 << 20;

// '\r' counts as a blank because the parser splits lines at '\n' only: a file with CRLF line ends
// leaves a '\r' on each line, which goes here.
std::string strip(const std::string& s) {
    const char* blanks = " \t\r";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    // Since a non-blank was found, find_last_not_of() finds one too: " a b " has first 1 and last
    // 3, so 3 characters are kept.
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// A comment starts at a '#' at the start of the value or after a blank, outside quotes.
bool take_value(const std::string& raw, std::string& value, std::string& error) {
    const std::string s = strip(raw);
    if (!s.empty() && s[0] == '"') {
        // The next quote closes the value, and a backslash has no special meaning. `"a # b" #
        // note` gives `a # b`, as a '#' between the quotes is plain text.
        const std::size_t close = s.find('"', 1);
        if (close == std::string::npos) {
            error = "a quoted value without its closing quote";
            return false;
        }
        const std::string rest = strip(s.substr(close + 1));
        if (!rest.empty() && rest[0] != '#') {
            error = "text after the closing quote";
            return false;
        }
        // `close` counts the opening quote as well, hence the - 1: `""` has close 1 and gives an
        // empty value, which is accepted.
        value = s.substr(1, close - 1);
        return true;
    }
    std::size_t end = s.size();
    for (std::size_t i = 0; i < s.size(); ++i) {
        // `a#b` stays whole while `a #b` ends after the a. Testing i == 0 first keeps s[i - 1]
        // from being read before the start.
        if (s[i] == '#' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) {
            end = i;
            break;
        }
    }
    value = strip(s.substr(0, end));
    return true;
}

// Checks the form only. A well-formed key that no setting uses still lands in the result.
bool valid_key(const std::string& key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

} // namespace

bool parse_config_text(const std::string& path, const std::string& text, ConfigFile& out,
                       std::string& error) {
    // Filled apart from `out` and moved there at the very end, so a failed parse leaves the
    // caller's ConfigFile as it was.
    ConfigFile file;
    std::string section;
    std::size_t line_number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = strip(text.substr(start, end - start));
        // For a last line without '\n' this becomes text.size() + 1, which ends the loop as well.
        start = end + 1;
        ++line_number;
        const std::string where = path + ":" + std::to_string(line_number);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.find('\0') != std::string::npos) {
            error = where + ": a NUL byte";
            return false;
        }
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            const std::string inner = close == std::string::npos ? "" : strip(line.substr(1, close - 1));
            std::string rest = close == std::string::npos ? "" : strip(line.substr(close + 1));
            // The order of these tests matters: inner.substr(5) would throw on a shorter string,
            // and the compare before it has by then proved five characters.
            if (close == std::string::npos || (!rest.empty() && rest[0] != '#') ||
                inner.compare(0, 5, "card ") != 0 || strip(inner.substr(5)).empty()) {
                error = where + ": a section is [card NAME]";
                return false;
            }
            section = strip(inner.substr(5));
            if (std::find(file.sections.begin(), file.sections.end(), section) != file.sections.end()) {
                error = where + ": the card " + section + " has a section already";
                return false;
            }
            // Both vectors grow together, so the same index in each means the same section.
            file.sections.push_back(section);
            file.section_where.push_back(where);
            continue;
        }
        // The first '=' splits the line: `a = b=c` is the key a with the value b=c.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            error = where + ": not a `key = value` line";
            return false;
        }
        ConfigSetting s;
        s.section = section;
        s.key = strip(line.substr(0, equals));
        s.where = where;
        if (!valid_key(s.key)) {
            error = where + ": '" + s.key + "' is not a setting name";
            return false;
        }
        std::string why;
        if (!take_value(line.substr(equals + 1), s.value, why)) {
            error = where + ": " + s.key + ": " + why;
            return false;
        }
        // A key given twice is kept twice, in file order.
        file.settings.push_back(std::move(s));
    }
    out = std::move(file);
    return true;
}

bool read_config_file(const std::string& path, ConfigFile& out, std::string& error) {
    std::string text;
    std::string problem;
    if (!sarnel_common::read_bounded_file(path, kLongestFile, text, problem)) {
        error = "cannot read the config file " + problem;
        return false;
    }
    return parse_config_text(path, text, out, error);
}

} // namespace sarnel_mqtt
