// JSON of the readout's state, the atomic write, the token.
#include "state_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "bounded_file.h"

namespace sarnel_dro {

using nlohmann::json;

namespace {

std::string os_error(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Gives the folder whose entry write_atomically must sync: "/a/b/token" gives "/a/b", "/token"
// gives "/", and a bare "token" gives ".".
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// Keeps the order of workspaces and points, because the active workspace and the selected point
// are saved as indexes into these arrays. Each point's "at" becomes an object keyed by axis name.
json workspaces_json(const Readout& r) {
    json ws = json::array();
    for (const Workspace& w : r.workspaces()) {
        json points = json::array();
        for (const NamedPoint& p : w.points)
            points.push_back({{"name", p.name}, {"at", p.at}});
        ws.push_back({{"name", w.name}, {"points", points}});
    }
    return ws;
}

// Writes the layout restore_state reads back; a key renamed here must be renamed there too, since
// its at() calls throw on a missing key.
json state_json(const Readout& r) {
    json j;
    const Settings& s = r.settings();
    j["version"] = 1;
    j["settings"] = {{"units", units_name(s.units)},
                     {"mode", mode_name(s.mode)},
                     {"mm_decimals", s.mm_decimals},
                     {"inch_decimals", s.inch_decimals},
                     {"probe_diameter", s.probe_diameter}};
    json axes = json::object();
    for (const auto& [name, st] : r.axis_states())
        axes[name] = {{"abs_origin", st.abs_origin},
                      {"inc_origin", st.inc_origin},
                      {"compensation", st.compensation},
                      {"diameter", st.diameter}};
    j["axes"] = axes;
    j["workspaces"] = workspaces_json(r);
    j["active_workspace"] = r.active_workspace();
    // Null stands for no selection, so it stays distinct from index 0, the first point.
    j["selected_point"] = r.selected_point() ? json(*r.selected_point()) : json(nullptr);
    return j;
}

// Everything is parsed and checked into locals, and the readout is touched only by the restore
// call at the end. A refusal or a JSON exception before that leaves it unchanged.
std::string restore_state(Readout& r, const json& j) {
    try {
        // A missing version counts as 0 and is refused like a wrong one.
        if (!j.is_object() || j.value("version", 0) != 1)
            return "not a state of this version";
        Settings s;
        const json& js = j.at("settings");
        const std::string units = js.at("units").get<std::string>();
        const std::string mode = js.at("mode").get<std::string>();
        if ((units != "mm" && units != "inch") || (mode != "abs" && mode != "inc"))
            return "units or mode unknown";
        s.units = units == "mm" ? Units::kMm : Units::kInch;
        s.mode = mode == "abs" ? Mode::kAbs : Mode::kInc;
        s.mm_decimals = js.at("mm_decimals").get<int>();
        s.inch_decimals = js.at("inch_decimals").get<int>();
        s.probe_diameter = js.at("probe_diameter").get<double>();
        // The diameter test is written as a negated "inside the range", so a NaN, which fails
        // every comparison, would be refused too.
        if (s.mm_decimals < 0 || s.mm_decimals > 4 || s.inch_decimals < 0 || s.inch_decimals > 5 ||
            !(s.probe_diameter >= 0 && s.probe_diameter <= 100))
            return "settings out of range";
        std::map<std::string, AxisState> states;
        for (const auto& [name, ja] : j.at("axes").items()) {
            AxisState st;
            st.abs_origin = ja.at("abs_origin").get<double>();
            st.inc_origin = ja.at("inc_origin").get<double>();
            st.compensation = ja.at("compensation").get<double>();
            st.diameter = ja.at("diameter").get<bool>();
            // Both bounds are exclusive: 0.984 passes, while 0 or 1.11 refuses the whole state,
            // not just this axis.
            if (!(st.compensation > 0.89 && st.compensation < 1.11))
                return "axis " + name + ": compensation out of range";
            states[name] = st;
        }
        std::vector<Workspace> ws;
        for (const json& jw : j.at("workspaces")) {
            Workspace w;
            w.name = jw.at("name").get<std::string>();
            for (const json& jp : jw.at("points"))
                w.points.push_back(
                    {jp.at("name").get<std::string>(), jp.at("at").get<std::map<std::string, double>>()});
            ws.push_back(std::move(w));
        }
        const std::size_t active = j.at("active_workspace").get<std::size_t>();
        std::optional<std::size_t> selected;
        if (!j.at("selected_point").is_null())
            selected = j.at("selected_point").get<std::size_t>();
        r.restore(s, std::move(states), std::move(ws), active, selected);
    } catch (const json::exception& e) {
        // Catches missing keys and wrong types from the at() and get() calls above.
        return std::string("malformed: ") + e.what();
    }
    return "";
}

std::string write_atomically(const std::string& path, const std::string& text, unsigned mode) {
    // The temporary file sits in the same folder as the target, so the rename stays within one
    // file system, where it replaces the target in one step.
    const std::string temp = path + ".new";
    // O_TRUNC clears what an interrupted earlier write may have left under this name.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return os_error("cannot create", temp);
    std::size_t done = 0;
    // write may take only part of the data: if 4096 of 5000 bytes go first, done is 4096 and the
    // next call offers the remaining 904.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too; otherwise the loop could spin without progress.
        if (n <= 0) {
            // The message is built before close and unlink, as either can overwrite errno.
            const std::string why = os_error("cannot write", temp);
            ::close(fd);
            ::unlink(temp.c_str());
            return why;
        }
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a power cut could leave the final
    // name on an incomplete file.
    if (::fsync(fd) != 0) {
        const std::string why = os_error("cannot sync", temp);
        ::close(fd);
        ::unlink(temp.c_str());
        return why;
    }
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = os_error("cannot rename over", path);
        ::unlink(temp.c_str());
        return why;
    }
    // The rename is a change to the folder, so the folder needs its own fsync to make it durable.
    // An error from here on is reported with the new file already in place under its final name.
    const std::string folder = folder_of(path);
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return os_error("cannot open the folder", folder);
    const int synced = ::fsync(dfd);
    ::close(dfd);
    return synced == 0 ? "" : os_error("cannot sync the folder", folder);
}

Loaded read_file(const std::string& path, std::size_t limit) {
    Loaded l;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Only a missing file is no error; for other failures found is also false, so callers must
        // look at error before found.
        if (errno != ENOENT)
            l.error = os_error("cannot read", path);
        return l;
    }
    l.found = true;
    // The null device stands for an empty file (--config /dev/null: no configuration).
    if (S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3))
        return l;
    std::string problem;
    if (!sarnel_common::read_bounded_file(path, limit, l.text, problem))
        l.error = "cannot read " + problem;
    return l;
}

std::string make_state_dir(const std::string& dir) {
    if (dir.empty())
        return "no state folder";
    std::string part;
    std::size_t pos = 0;
    // Makes the folders from the outermost inwards: "/a/b" gives "/a", then "/a/b". The search
    // starts one past the last slash, so a leading "/" is never tried alone.
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        part = dir.substr(0, pos);
        if (part.empty())
            continue;
        // EEXIST is also returned when a plain file has the name; the stat after the loop catches
        // that for the last part.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return os_error("cannot make the folder", part);
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return dir + " is not a folder";
    return "";
}

std::string load_or_make_token(const std::string& dir, std::string& error) {
    const std::string path = dir + "/token";
    Loaded l = read_file(path, kTokenFileLimit);
    // A token file that cannot be read stops here, so it is not replaced by a new token.
    if (!l.error.empty()) {
        error = l.error;
        return "";
    }
    if (l.found) {
        std::string t = l.text;
        // Drops the newline written after the token when it was made, and trailing blanks from
        // editing by hand.
        while (!t.empty() && (t.back() == '\n' || t.back() == ' '))
            t.pop_back();
        if (t.size() >= 16 && t.find_first_not_of("0123456789abcdef") == std::string::npos)
            return t;
        error = path + " holds no token (delete it to make a new one)";
        return "";
    }
    unsigned char bytes[16];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        error = std::string("no random bytes for a token: ") + std::strerror(errno);
        return "";
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string t;
    for (unsigned char b : bytes) {
        // High half first: byte 0xa7 gives "a" then "7", so 16 bytes make 32 digits, in the
        // lowercase the check above accepts.
        t += kHex[b >> 4];
        t += kHex[b & 15];
    }
    // The new token is returned only once it is stored; one that was not saved would be lost at
    // the next start.
    error = write_atomically(path, t + "\n", 0600);
    return error.empty() ? t : "";
}

} // namespace sarnel_dro
