// Saving the settings screen's cards and axes.
#include "config_edit.h"

#include <sys/stat.h>

#include "axis_config.h"
#include "card_choice.h"
#include "exit_status.h"
#include "state_file.h"

namespace sarnel_dro {

// Checks the cards and axes sent by the settings screen and writes them out as a new configuration
// file. save_config tests the path, the shape of the request, the cards and then the axes, and
// returns at the first problem before anything is written. config_text makes the text, one "card =
// " line per card and a single "axes = " line.
std::string config_text(const std::vector<std::string>& cards, const std::string& axes) {
    std::string text = "# sarnel-dro's configuration (see sarnel-dro(1)); written by its settings screen.\n";
    for (const std::string& c : cards)
        text += "card = " + c + "\n";
    return text + "axes = " + axes + "\n";
}

std::string save_config(const ConfigFile& config, const nlohmann::json& q) {
    if (config.path.empty())
        return "there is no configuration file to write (give --config FILE)";
    // Only a file is replaced: never a device or a link given as --config (/dev/null).
    struct stat st {};
    // lstat looks at a link itself, not at its target. When it fails, as for a file not there yet,
    // the save goes on.
    if (::lstat(config.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return config.path + " is not a plain file: it is not replaced";
    const auto cards = q.find("cards");
    const auto axes = q.find("axes");
    if (cards == q.end() || !cards->is_array() || axes == q.end() || !axes->is_string())
        return "'cards' (a list of texts) and 'axes' (a text) are needed";
    std::vector<std::string> texts;
    for (const auto& c : *cards) {
        if (!c.is_string())
            return "'cards' (a list of texts) and 'axes' (a text) are needed";
        const std::string t = c.get<std::string>();
        // A line break inside a card would become a further line in the file, read as a setting of
        // its own.
        if (t.find_first_of("\r\n") != std::string::npos)
            return "a card is one line";
        if (!t.empty())
            texts.push_back(t);
    }
    const std::string axes_text = axes->get<std::string>();
    if (axes_text.find_first_of("\r\n") != std::string::npos)
        return "the axes are one line";
    std::vector<std::string> names;
    try {
        for (const auto& c : sarnel_common::parse_cards(texts, sarnel_common::numbered_names(), "card"))
            names.push_back(c.name);
    } catch (const sarnel_common::UsageError& e) {
        return e.what();
    }
    if (names.empty())
        return "at least one card is needed";
    // Checked against the cards in this request, not the running ones, so dropping a card that an
    // axis still uses is refused.
    const ParsedAxes p = parse_axes(axes_text, names);
    if (!p.error.empty())
        return "axes: " + p.error;
    return write_atomically(config.path, config_text(texts, axes_text), 0644);
}

} // namespace sarnel_dro
