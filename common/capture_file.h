// pcapng capture of the frames of one or more cards, fed by the card API's trace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "program_log.h"
#include "sarnel_card.h"

namespace sarnel_common {

// One file for every card attached to it, one interface per card: an Ethernet card's frames with
// made-up IPv4 and UDP headers (LINKTYPE_IPV4), an RS485 card's frames as they are on the line
// (LINKTYPE_USER0, the device as the interface name), time stamps in nanoseconds, the direction in
// each packet's flags. Frames are buffered and written at least every 200 ms while they flow, and
// all of them on close(). Thread-safe. The object must outlive every card attached to it (or the
// cards' traces must be turned off first).
class CaptureFile {
public:
    CaptureFile();
    ~CaptureFile(); // closes
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Creates or truncates `path` as a pcapng capture. max_bytes 0: unbounded. With a bound, a file that
    // would pass it is rotated (path -> path.1, the older path.1 removed, a new path started with every
    // interface declared again), so no file ever grows past max_bytes. False with a reason in `error`.
    // A bound under kMinimumBound is refused. Interfaces attached before stay and are declared in it.
    bool open(const std::string& path, std::uint64_t max_bytes, std::string& error);
    // One interface for the card about to be opened as `uri`: sets options.trace and options.trace_user
    // so the open's own init exchange is captured (a failed open too). Call before sarnel_open_with.
    void attach(const std::string& uri, sarnel_options& options);
    // The same for a card already open (sets its trace with sarnel_set_trace).
    void attach(sarnel_card* card);
    // Flushes and closes; further frames are dropped.
    void close();
    // The first write error (disk full, ...) as text, empty when none; the program reports it.
    std::string error() const;
    // Where the capture says at once what the program should know while it runs: a capture file
    // deleted under it ("warning: the trace FILE was deleted; capturing into a new FILE"), found
    // at the next write, after which the capture goes on in a new file at the path. Null: nobody
    // is told (the new file is started all the same). `log` must outlive the capture.
    void set_log(Log* log);

    static constexpr std::uint64_t kMinimumBound = 1024;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace sarnel_common
