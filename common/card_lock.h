// The advisory lock of a card, so that two programs never both write to it or split its probe events.
#pragma once

#include <string>
#include <sys/types.h>

#include "program_log.h"

namespace sarnel_common {

// A file per card in $XDG_RUNTIME_DIR/sarnel, else /run/sarnel (the units' RuntimeDirectory=),
// named by the card's resolved address and port ("udp-127.0.0.1-4000.lock") or its device's real
// path ("rs485-dev-ttyUSB0.lock"), held with flock and holding the holder's pid. The lock is
// advisory: it keeps our programs apart, it does not stop others. It ends with the holder's
// process, however that ends (the file stays, unlocked). Programs that write outputs or take
// probe events take it (CardKeeper does); with --shared they take none and only read.
class CardLock {
public:
    CardLock() = default;
    ~CardLock(); // releases
    CardLock(CardLock&& other) noexcept;
    CardLock& operator=(CardLock&& other) noexcept;
    CardLock(const CardLock&) = delete;
    CardLock& operator=(const CardLock&) = delete;

    enum class Outcome {
        kTaken,  // held now
        kHeld,   // another holds it: `problem` names its pid
        kNoLock, // no lock could be made (no directory, a host that does not resolve): `problem` says why
    };
    // Takes the lock of the card `uri` without waiting. `problem` is set for kHeld ("udp:... is in
    // use by process 1234 (it holds /run/user/1000/sarnel/udp-....lock); give --shared to only read
    // it") and kNoLock.
    Outcome take(const std::string& uri, std::string& problem);
    // Lets it go; nothing when not held.
    void release();
    bool held() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // The directory of the locks: $XDG_RUNTIME_DIR/sarnel when that variable is set, else /run/sarnel.
    static std::string directory();
    // The lock file's name for `uri` (no directory), "" for a text that is no card or does not resolve.
    static std::string file_name(const std::string& uri);

private:
    int fd_ = -1;
    std::string path_;
};

// The lock of the card `uri` for a program that writes to it or takes its probe events: the lock
// held; Failure (kExitFailed) with CardLock's text when another program holds it; when no lock can
// be made at all (no runtime directory), a warning through `log`, "warning: ...; going on without
// the card's lock", and no lock.
CardLock lock_card(const std::string& uri, Log& log);

} // namespace sarnel_common
