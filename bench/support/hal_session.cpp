// halrun started on a HAL file of its own, fed through a pipe, and the components it lists.
#include "hal_session.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "monotonic_clock.h"
#include "spawning.h"

namespace sarnel_bench {

namespace {

// The pid of the user-space HAL component `name`, from halcmd; 0 when not (yet) there.
pid_t Component_Pid(const char* name) {
    FILE* p = popen("halcmd show comp 2>/dev/null", "r");
    if (!p) {
        return 0;
    }
    char line[256];
    pid_t pid = 0;
    while (std::fgets(line, sizeof line, p)) {
        char type[16];
        char comp[64];
        int id = 0;
        int found = 0;
        // A row starting "12 User name 4321" gives 4321. A heading fails at the first number, and
        // a row with no pid in fourth place converts fewer than four items. The widths leave room
        // for the closing zero in each buffer.
        if (std::sscanf(line, "%d %15s %63s %d", &id, type, comp, &found) == 4 &&
            std::strcmp(type, "User") == 0 && std::strcmp(comp, name) == 0) {
            pid = found;
        }
    }
    pclose(p);
    return pid;
}

} // namespace

// Each early return leaves halrun_ at -1, so Started() is false, while the destructor still
// removes the folder if it was made.
HalSession::HalSession(const std::string& hal_text) {
    char folder[] = "/tmp/sarnel-bench-hal-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return;
    }
    folder_ = folder;
    // mkdtemp gives the folder mode 0700, so as root it must be handed to nobody, or a process of
    // that user could not create its FIFO there. The group id of -1 leaves the group as it is.
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || chown(folder, nobody->pw_uid, static_cast<gid_t>(-1)) != 0) {
            std::fprintf(stderr, "no user nobody for rtapi_app\n");
            return;
        }
        // Set in this process, before Spawn, because the child gets its environment from here.
        setenv("RTAPI_UID", std::to_string(nobody->pw_uid).c_str(), 1);
        setenv("RTAPI_FIFO_PATH", (folder_ + "/rtapi_fifo").c_str(), 1);
    }
    file_ = folder_ + "/session.hal";
    FILE* f = std::fopen(file_.c_str(), "w");
    if (!f) {
        std::perror(file_.c_str());
        return;
    }
    std::fputs(hal_text.c_str(), f);
    std::fclose(f);
    chmod(file_.c_str(), 0644);
    // Close-on-exec keeps the write end out of halrun. A copy held there would stop the pipe from
    // ever reaching end of file when the destructor closes input_.
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        std::perror("pipe");
        return;
    }
    halrun_ = Spawn({"halrun", "-I", file_}, {input[0]});
    close(input[0]);
    input_ = input[1];
}

// The input is closed first, since its end is what makes halrun finish; the folder goes last
// because the session uses it until then.
HalSession::~HalSession() {
    if (input_ >= 0) {
        close(input_);
    }
    if (halrun_ > 0) {
        bool ended = false;
        for (int i = 0; i < 300 && !ended; ++i) {
            ended = waitpid(halrun_, nullptr, WNOHANG) == halrun_;
            if (!ended) {
                Sleep_Seconds(0.1);
            }
        }
        if (!ended) {
            kill(halrun_, SIGKILL);
            waitpid(halrun_, nullptr, 0);
        }
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

// Only the sleeps count towards `seconds`, so the time taken by each halcmd run comes on top.
// Without a started halrun the answer is 0 at once.
pid_t HalSession::Wait_Component(const char* name, double seconds) const {
    for (double waited = 0; halrun_ > 0 && waited < seconds; waited += 0.1) {
        if (const pid_t pid = Component_Pid(name)) {
            return pid;
        }
        Sleep_Seconds(0.1);
    }
    return 0;
}

} // namespace sarnel_bench
