// The page's files, read once at start from the folder installed with the server.
#pragma once

#include <map>
#include <string>

namespace sarnel_dro {

struct WebFile {
    std::string type; // its Content-Type
    std::string body;
};

// The fixed set of the page's files in `dir` by their URL path ("/" is index.html); nothing else is
// ever served. "" in `error` or which file is missing.
std::map<std::string, WebFile> load_web_files(const std::string& dir, std::string& error);

} // namespace sarnel_dro
