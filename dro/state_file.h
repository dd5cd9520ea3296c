// The readout's state on disk: JSON in DIR/state.json, written atomically after every change.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "readout.h"

namespace sarnel_dro {

nlohmann::json state_json(const Readout& r);
// Restores from `j`; "" or what is wrong (then `r` is left as it was).
std::string restore_state(Readout& r, const nlohmann::json& j);

// Writes `text` to `path` so that a crash or power cut leaves the old file or the new one, never a
// part: a temporary file beside it, fsync, rename over, fsync of the folder. "" or the reason.
std::string write_atomically(const std::string& path, const std::string& text, unsigned mode = 0600);

struct Loaded {
    bool found = false;
    std::string text;
    std::string error;
};
Loaded read_file(const std::string& path);

// Makes DIR (and its parents) if missing, mode 0700. "" or the reason.
std::string make_state_dir(const std::string& dir);

// The token for changes from other addresses: DIR/token, made at first start (128 random bits as
// hex). "" in `error` or the reason.
std::string load_or_make_token(const std::string& dir, std::string& error);

} // namespace sarnel_dro
