// Loads the page's files named in one table.
#include "web_files.h"

#include "state_file.h"

namespace sarnel_dro {

namespace {

// Reads a fixed table of files into a map keyed by URL path, stopping with an empty map at the
// first one that cannot be read, so that a caller gets the whole set or none.
struct Entry {
    const char* file;
    const char* type;
};

constexpr Entry kFiles[] = {
    {"index.html", "text/html; charset=utf-8"},
    {"dro.css", "text/css; charset=utf-8"},
    {"dro.js", "text/javascript; charset=utf-8"},
    {"texts.js", "text/javascript; charset=utf-8"},
    {"icon.svg", "image/svg+xml"},
};

} // namespace

std::map<std::string, WebFile> load_web_files(const std::string& dir, std::string& error) {
    std::map<std::string, WebFile> files;
    for (const Entry& e : kFiles) {
        const std::string path = dir + "/" + e.file;
        Loaded l = read_file(path, kWebFileLimit);
        if (!l.found || !l.error.empty()) {
            error = l.error.empty() ? "the page's file " + path + " is missing" : l.error;
            return {};
        }
        files[std::string("/").append(e.file)] = {e.type, std::move(l.text)};
    }
    // The body is held twice, under both paths. The table has to keep index.html, or operator[]
    // would put empty entries here.
    files["/"] = files["/index.html"];
    return files;
}

} // namespace sarnel_dro
