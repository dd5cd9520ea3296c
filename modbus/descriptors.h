// The file descriptors the process may open (RLIMIT_NOFILE), and how many clients fit in them.
#pragma once

#include <string>

namespace sarnel_modbus {

// Descriptors kept free beside the clients: a card re-opened, a name resolved, a newcomer taken
// while the one it replaces is closed.
constexpr int kSpareDescriptors = 16;

struct ClientRoom {
    long limit = 0; // RLIMIT_NOFILE's soft limit, after raising it (at most 1 << 20)
    long fit = 0;   // clients that fit, at most the number wanted; below 1 when none does
};

// Raises the soft limit on open files (never past the hard one) far enough for `wanted` clients
// beside the descriptors open now, `reserved` more and kSpareDescriptors, and says how many fit.
ClientRoom make_room_for_clients(long wanted, long reserved);

} // namespace sarnel_modbus
