// Initialisation-file reader and writer with the Windows semantics the demo relies on.
#include "toolkit/dialog/profile_file.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/dialog/profile_file_io.h"

namespace {

constexpr std::string_view kBlanks = " \t";

std::string NativePath(const char* fileName) {
    std::string path = fileName ? fileName : "";
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Lines keep the CR of a CR LF ending, so that a write gives every line back its own ending.
struct ProfileText {
    std::vector<std::string> lines;
    bool crlf = false;    // the file's first line ends in CR LF: new lines do too
    bool finalEol = true; // the last line had a line ending
};

bool EndsInCr(std::string_view line) {
    return !line.empty() && line.back() == '\r';
}

// A line without the CR of its ending.
std::string_view Body(std::string_view line) {
    return EndsInCr(line) ? line.substr(0, line.size() - 1) : line;
}

// Gives the last line a line ending (the file's own) before lines are added after it.
void EndLastLine(ProfileText& p) {
    if (!p.finalEol && !p.lines.empty() && p.crlf && !EndsInCr(p.lines.back()))
        p.lines.back() += '\r';
    p.finalEol = true;
}

// Splits a file's contents into lines.
ProfileText ParseProfile(const std::string& text) {
    ProfileText profile;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool hasEol = end != std::string::npos;
        if (!hasEol)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (first)
            profile.crlf = EndsInCr(line);
        first = false;
        profile.lines.push_back(std::move(line));
        profile.finalEol = hasEol;
        start = end + 1;
    }
    return profile;
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(Body(line));
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

// Key and value of a "key=value" line, or nullopt for a line without '=' or a comment.
std::optional<std::pair<std::string_view, std::string_view>> KeyValue(std::string_view line) {
    line = Body(line);
    const auto trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';')
        return std::nullopt;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return std::pair{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

// Line range [begin, end) of a section's body; begin is the header line itself. nullopt when missing.
std::optional<std::pair<std::size_t, std::size_t>> FindSection(const ProfileText& p,
                                                               std::string_view section) {
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
        const auto name = SectionName(p.lines[i]);
        if (!name || !SameName(*name, section))
            continue;
        std::size_t end = i + 1;
        while (end < p.lines.size() && !SectionName(p.lines[end]))
            ++end;
        return std::pair{i, end};
    }
    return std::nullopt;
}

std::size_t CopyOut(std::string_view value, char* returned, std::size_t size) {
    if (!returned || size == 0)
        return 0;
    const std::size_t n = std::min(value.size(), size - 1);
    if (n > 0)
        std::memcpy(returned, value.data(), n);
    returned[n] = '\0';
    return n;
}

bool WriteProfile(CFileRewrite& file, const ProfileText& p) {
    std::string text;
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
        text += p.lines[i];
        if (i + 1 < p.lines.size() || p.finalEol)
            text += '\n';
    }
    return file.Commit(text);
}

// A line break would start a line of its own (a key or a section the caller never wrote).
bool HasLineBreak(const char* s) {
    return s && std::strpbrk(s, "\r\n");
}

} // namespace

std::size_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                     char* returned, std::size_t size, const char* fileName) {
    const std::string_view fallback = defaultValue ? Trim(defaultValue) : std::string_view{};
    if (!section || !key)
        return CopyOut(fallback, returned, size);
    const auto text = ReadRegularFile(NativePath(fileName));
    if (!text)
        return CopyOut(fallback, returned, size);
    const auto profile = ParseProfile(*text);
    const auto range = FindSection(profile, section);
    if (!range)
        return CopyOut(fallback, returned, size);
    for (std::size_t i = range->first + 1; i < range->second; ++i) {
        const auto kv = KeyValue(profile.lines[i]);
        if (kv && SameName(kv->first, key))
            return CopyOut(kv->second, returned, size);
    }
    return CopyOut(fallback, returned, size);
}

bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) {
    if (!section || !fileName || !*fileName)
        return false;
    if (HasLineBreak(section) || std::strchr(section, ']') || HasLineBreak(key) || HasLineBreak(value))
        return false;
    CFileRewrite file;
    if (!file.Open(NativePath(fileName)))
        return false;
    auto profile = ParseProfile(file.Text());
    auto& lines = profile.lines;
    const auto range = FindSection(profile, section);

    if (!key) { // remove the section with its keys
        if (!range)
            return true;
        if (range->second == lines.size())
            profile.finalEol = true; // the line before the section keeps its ending
        lines.erase(lines.begin() + std::ptrdiff_t(range->first),
                    lines.begin() + std::ptrdiff_t(range->second));
        return WriteProfile(file, profile);
    }

    const std::string cr = profile.crlf ? "\r" : "";
    const std::string newLine = std::string(key) + "=" + (value ? value : "");
    if (!range) {
        if (!value)
            return true;
        EndLastLine(profile);
        // Appended piecewise: g++ 12 at -O3 sees a false overlap in "[" + std::string(...).
        std::string header = "[";
        header.append(section).append("]").append(cr);
        lines.push_back(std::move(header));
        lines.push_back(newLine + cr);
        return WriteProfile(file, profile);
    }

    std::size_t lastEntry = range->first; // last non-blank line of the section
    for (std::size_t i = range->first + 1; i < range->second; ++i) {
        const auto kv = KeyValue(lines[i]);
        if (kv && SameName(kv->first, key)) {
            if (value) {
                lines[i] = newLine + (EndsInCr(lines[i]) ? "\r" : "");
            } else {
                if (i + 1 == lines.size())
                    profile.finalEol = true; // the line before it keeps its ending
                lines.erase(lines.begin() + std::ptrdiff_t(i));
            }
            return WriteProfile(file, profile);
        }
        if (!Trim(Body(lines[i])).empty())
            lastEntry = i;
    }
    if (!value)
        return true;
    if (lastEntry + 1 == lines.size())
        EndLastLine(profile);
    lines.insert(lines.begin() + std::ptrdiff_t(lastEntry + 1), newLine + cr);
    return WriteProfile(file, profile);
}
