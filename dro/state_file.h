// The readout's state on disk: JSON in DIR/state.json, written atomically after every change.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "readout.h"

namespace sarnel_dro {

nlohmann::json state_json(const Readout& r);
// The workspaces and their points as the state file and the pages both hold them.
nlohmann::json workspaces_json(const Readout& r);
// Restores from `j`; "" or what is wrong (then `r` is left as it was).
std::string restore_state(Readout& r, const nlohmann::json& j);

// Writes `text` to `path` so that a crash or power cut leaves the old file or the new one, never a
// part: a temporary file beside it, fsync, rename over, fsync of the folder. "" or the reason.
std::string write_atomically(const std::string& path, const std::string& text, unsigned mode = 0600);

// Bounds of the files read whole.
constexpr std::size_t kConfigFileLimit = 1u << 20;
constexpr std::size_t kStateFileLimit = 16u << 20;
constexpr std::size_t kTokenFileLimit = 4096;
constexpr std::size_t kWebFileLimit = 16u << 20;

struct Loaded {
    bool found = false; // false: no such file (not an error)
    std::string text;
    std::string error;
};
// Reads the regular file at `path` whole, at most `limit` bytes; a FIFO, a device or a folder is
// refused without blocking on it ("cannot read PATH: not a regular file"). The null device reads
// as an empty file.
Loaded read_file(const std::string& path, std::size_t limit);

// Makes DIR (and its parents) if missing, mode 0700. "" or the reason.
std::string make_state_dir(const std::string& dir);

// The token for changes from other addresses: DIR/token, made at first start (128 random bits as
// hex). "" in `error` or the reason.
std::string load_or_make_token(const std::string& dir, std::string& error);

} // namespace sarnel_dro
