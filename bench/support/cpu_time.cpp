// CPU time from /proc/PID/stat and the CPU-time clocks.
#include "cpu_time.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace sarnel_bench {

// Adds up the user and system ticks in the process's stat line and divides by the tick rate. A
// file that cannot be opened leaves the text empty, so no parenthesis is found and the result is
// -1.
double Process_Cpu_Seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')'); // the command name may hold spaces and parentheses
    if (close == std::string::npos) {
        return -1;
    }
    // Skipping the parenthesis and the space after it makes the first word read field 3, so i
    // matches the field's number in the stat line.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14 || i == 15) { // utime, stime
            ticks += std::stoull(field);
        }
    }
    // At 100 ticks a second, 150 user and 50 system ticks give 2.0 s.
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

namespace {

double Clock_Seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

double Own_Cpu_Seconds() {
    return Clock_Seconds(CLOCK_PROCESS_CPUTIME_ID);
}

double Thread_Cpu_Seconds() {
    return Clock_Seconds(CLOCK_THREAD_CPUTIME_ID);
}

} // namespace sarnel_bench
