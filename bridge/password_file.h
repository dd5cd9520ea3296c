// Reads the broker password from its file, refusing a file that other users can read.
#pragma once

#include <string>

namespace sarnel_mqtt {

// Opens `path` without blocking (a FIFO is refused, not waited on), then fills `password` with the file's
// first line (its line ending removed) and returns true; on a refusal returns false with a one-line reason in
// `error` that never holds the password.
bool read_password_file(const std::string& path, std::string& password, std::string& error);

} // namespace sarnel_mqtt
