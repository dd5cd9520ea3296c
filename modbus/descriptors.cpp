// Counts the open descriptors and raises the soft limit on them as far as the clients need.
#include "descriptors.h"

#include <algorithm>

#include <dirent.h>
#include <sys/resource.h>

namespace sarnel_modbus {

namespace {

constexpr long kUnlimited = 1L << 20;

// The descriptors open now.
long open_descriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return 3;
    long count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(dir);
    return count - 1; // the directory's own
}

// Raises the soft limit towards `wanted` within the hard limit; returns the limit in force.
long raise_limit(long wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnlimited;
    if (static_cast<long>(limit.rlim_cur) < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY || static_cast<long>(limit.rlim_max) > wanted
                              ? static_cast<rlim_t>(wanted)
                              : limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return std::min(static_cast<long>(limit.rlim_cur), kUnlimited);
}

} // namespace

ClientRoom make_room_for_clients(long wanted, long reserved) {
    const long others = open_descriptors() + reserved + kSpareDescriptors;
    ClientRoom room;
    room.limit = raise_limit(others + wanted);
    room.fit = std::min(wanted, room.limit - others);
    return room;
}

} // namespace sarnel_modbus
