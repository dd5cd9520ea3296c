// The inside of a CaptureFile: its file, buffer, interfaces and the trace callback they share.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "capture_file.h"
#include "card_interface.h"

namespace sarnel_common {

// What a card's trace callback gets as its user pointer.
struct TracedCard {
    CaptureFile::State* owner = nullptr;
    std::uint32_t id = 0;
    CardInterface card;
    std::vector<std::uint8_t> declaration; // its interface block, written again after each rotation
};

struct CaptureFile::State {
    mutable std::mutex mutex;
    int fd = -1;
    std::string path;
    std::string rotated_path; // path.1
    std::uint64_t max_bytes = 0;
    std::uint64_t file_bytes = 0;   // written to the current file, the buffer included
    std::uint64_t header_bytes = 0; // the section header and every interface declaration
    std::vector<std::uint8_t> buffer;
    std::chrono::steady_clock::time_point last_flush{};
    std::deque<TracedCard> cards; // stable addresses: they are the callbacks' user pointers
    std::string first_error;
    Log* log = nullptr;

    TracedCard& add_card(const std::string& uri);
    void frame(TracedCard& card, const sarnel_frame& frame);
    // The rest runs under the lock.
    bool start_file(std::string& error); // creates the file and writes the header
    bool rotate();                       // path -> path.1, then a new path
    void flush();
    bool restart_if_deleted(); // a file unlinked under us: a new one at the path, said through the log
    void fail(const std::string& what, int error_number); // keeps the first error, stops the capture
    void close_file();
};

// The sarnel_trace_fn of every attached card.
void trace_frame(void* user, const sarnel_card* card, const sarnel_frame* frame);

} // namespace sarnel_common
