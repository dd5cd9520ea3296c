// Reads a configuration or password file whole, within a size bound, refusing what is no regular file.
#pragma once

#include <cstddef>
#include <string>

namespace sarnel_common {

// Reads the file at `path` into `text`: a regular file (a FIFO, a device or a directory is refused
// without blocking on it) of at most `limit` bytes. False with `problem` set on anything else
// ("/etc/x.conf: larger than 65536 bytes", "...: not a regular file", "...: No such file or
// directory"); `text` is then empty. A file that grows while read is cut at the bound and refused
// the same way.
bool read_bounded_file(const std::string& path, std::size_t limit, std::string& text, std::string& problem);

} // namespace sarnel_common
