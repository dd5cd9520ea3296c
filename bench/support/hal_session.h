// A halrun session for a benchmark: a HAL file run by halrun, which then reads halcmd commands
// from a pipe until the session ends; the pid of a user-space component in it.
#pragma once

#include <sys/types.h>

#include <string>

namespace sarnel_bench {

class HalSession {
public:
    // Writes `hal_text` into a HAL file of a scratch folder and starts `halrun -I` on it. As root,
    // rtapi_app runs as the user nobody (RTAPI_UID) with its FIFO in that folder.
    explicit HalSession(const std::string& hal_text);
    // Ends halcmd's input: halrun unloads everything and stops the realtime environment
    // (SIGKILL after 30 s); removes the folder.
    ~HalSession();
    HalSession(const HalSession&) = delete;
    HalSession& operator=(const HalSession&) = delete;

    bool Started() const { return halrun_ > 0; }
    // The pid of the user-space component `name` once `halcmd show comp` lists it; 0 when it has
    // not come within `seconds`.
    pid_t Wait_Component(const char* name, double seconds) const;

private:
    std::string folder_;
    std::string file_;
    int input_ = -1; // halcmd's input
    pid_t halrun_ = -1;
};

} // namespace sarnel_bench
