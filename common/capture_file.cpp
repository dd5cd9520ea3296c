// The capture file: buffered pcapng output, rotation at the size bound, first write error kept.
#include "capture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "capture_state.h"
#include "pcapng_blocks.h"

namespace sarnel_common {

namespace {

// Gathers the frames that the cards' trace callbacks deliver into one memory buffer as pcapng
// blocks and writes them out in batches. A frame goes from trace_frame to State::frame, which
// takes the mutex, makes room in the file and the buffer, appends the packet and flushes when it
// is due. A negative fd means no capture is running: frames are then dropped, and a write error
// leads to that same state. file_bytes counts what is buffered as well as written, so the size
// bound is tested before a block is added.
constexpr std::size_t kBufferSize = 64 * 1024;
// Lies 16 KiB below the buffer's capacity, so a usual packet still fits behind what is waiting and
// append_packet need not grow the vector.
constexpr std::size_t kFlushAt = 48 * 1024;
constexpr auto kFlushEvery = std::chrono::milliseconds(200);
constexpr std::string_view kApplication = "Sarnel " SARNEL_VERSION;

// Measures the header by building it. It has to use the same application text as start_file, or
// header_bytes would not match what a new file really begins with.
std::size_t section_header_size() {
    std::vector<std::uint8_t> block;
    pcapng::append_section_header(block, kApplication);
    return block.size();
}

} // namespace

CaptureFile::CaptureFile() : state_(std::make_unique<State>()) {
    state_->buffer.reserve(kBufferSize);
    state_->header_bytes = section_header_size();
}

CaptureFile::~CaptureFile() {
    close();
}

bool CaptureFile::open(const std::string& path, std::uint64_t max_bytes, std::string& error) {
    std::lock_guard lock(state_->mutex);
    // The previous capture ends here even if the new bound is refused just below.
    state_->close_file();
    state_->first_error.clear();
    if (max_bytes != 0 && max_bytes < kMinimumBound) {
        error = "a capture size bound under " + std::to_string(kMinimumBound) + " bytes holds no capture";
        return false;
    }
    state_->path = path;
    state_->rotated_path = path + ".1";
    state_->max_bytes = max_bytes;
    return state_->start_file(error);
}

void CaptureFile::attach(const std::string& uri, sarnel_options& options) {
    TracedCard& card = state_->add_card(uri);
    options.trace = trace_frame;
    options.trace_user = &card;
}

void CaptureFile::close() {
    std::lock_guard lock(state_->mutex);
    state_->close_file();
}

void CaptureFile::set_log(Log* log) {
    std::lock_guard lock(state_->mutex);
    state_->log = log;
}

std::string CaptureFile::error() const {
    std::lock_guard lock(state_->mutex);
    return state_->first_error;
}

TracedCard& CaptureFile::State::add_card(const std::string& uri) {
    // A host name is looked up outside the lock: the other cards' frames go on meanwhile.
    CardInterface described = describe_card(uri, 0);
    std::lock_guard lock(mutex);
    TracedCard& c = cards.emplace_back();
    c.owner = this;
    // The id is the card's position in the deque. Packets refer to interfaces by the order of
    // their declarations, and start_file writes these in deque order, so cards may be neither
    // removed nor reordered.
    c.id = static_cast<std::uint32_t>(cards.size() - 1);
    c.card = std::move(described);
    // Gives each card its own host port so that their made-up UDP flows can be told apart: card 3
    // gets the base port plus 3, and card 16384 starts again at the base.
    c.card.host_port = static_cast<std::uint16_t>(c.card.host_port + c.id % 16384);
    pcapng::append_interface(c.declaration, c.card.link_type, c.card.name, c.card.description);
    // Counted even while no file is open, because every later file begins with this declaration
    // too.
    header_bytes += c.declaration.size();
    if (fd < 0) {
        return c; // declared when the file is opened
    }
    if (max_bytes != 0 && file_bytes + c.declaration.size() > max_bytes) {
        rotate(); // the new file declares this card with the others
        return c;
    }
    buffer.insert(buffer.end(), c.declaration.begin(), c.declaration.end());
    file_bytes += c.declaration.size();
    // If this finds the file deleted, start_file declares the card in the new one, since it is
    // already in the deque.
    flush();
    return c;
}

bool CaptureFile::State::start_file(std::string& error) {
    // Tested before the open, whose O_TRUNC would empty an existing file for a capture that cannot
    // start.
    if (max_bytes != 0 && header_bytes > max_bytes) {
        error = "the capture size bound cannot hold the declaration of " + std::to_string(cards.size()) +
                " cards";
        return false;
    }
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // After a deletion the buffer still holds blocks meant for the old file; they are dropped here
    // so that the section header comes first.
    buffer.clear();
    pcapng::append_section_header(buffer, kApplication);
    for (const TracedCard& c : cards) {
        buffer.insert(buffer.end(), c.declaration.begin(), c.declaration.end());
    }
    file_bytes = buffer.size();
    flush(); // a capture that gets no frame is still a valid file
    // flush() returns nothing; a failed write shows as the fd that fail() has closed.
    if (fd < 0) {
        error = first_error;
        return false;
    }
    return true;
}

bool CaptureFile::State::rotate() {
    // What is buffered belongs to the old file, so it must be written before the rename.
    flush();
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    fd = -1;
    if (std::rename(path.c_str(), rotated_path.c_str()) != 0 && errno != ENOENT) { // deleted: start anew
        fail("cannot rotate " + path + " to " + rotated_path, errno);
        return false;
    }
    std::string error;
    if (!start_file(error)) {
        // start_file can fail without passing through fail(), for instance when the open is
        // refused, so the reason is kept here.
        if (first_error.empty()) {
            first_error = error;
        }
        return false;
    }
    return true;
}

bool CaptureFile::State::restart_if_deleted() {
    struct stat info {};
    // A link count of 0 means the name is gone while the descriptor keeps the data alive. A file
    // that was merely renamed still has its link, and the capture goes on in it.
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_nlink > 0) {
        return false;
    }
    ::close(fd);
    fd = -1;
    std::string error;
    const bool started = start_file(error);
    if (log != nullptr) {
        log->warn(started ? "warning: the trace " + path + " was deleted; capturing into a new " + path
                          : "warning: the trace " + path + " was deleted, and " + error);
    }
    if (!started && first_error.empty()) {
        first_error = error;
    }
    return started;
}

void CaptureFile::State::flush() {
    last_flush = std::chrono::steady_clock::now();
    if (!buffer.empty() && restart_if_deleted()) {
        return; // the new file holds the header; what was buffered went to the deleted one's place
    }
    std::size_t done = 0;
    // A write may take only part of the buffer: if 20000 of 48000 bytes go out, the next turn
    // starts at offset 20000.
    while (fd >= 0 && done < buffer.size()) {
        const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 sets no errno, so it is reported as a full disk.
        if (n <= 0) {
            fail("cannot write " + path, n < 0 ? errno : ENOSPC);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    buffer.clear();
}

void CaptureFile::State::fail(const std::string& what, int error_number) {
    if (first_error.empty()) {
        first_error = error_number != 0 ? what + ": " + std::strerror(error_number) : what;
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    buffer.clear();
}

void CaptureFile::State::close_file() {
    if (fd < 0) {
        return;
    }
    flush();
    // flush() may have failed and closed the descriptor already, hence the second test of fd.
    if (fd >= 0 && ::close(fd) != 0) {
        // Cleared before fail(), which would otherwise close the same descriptor number a second
        // time.
        fd = -1;
        fail("cannot write " + path, errno);
    }
    fd = -1;
}

void CaptureFile::State::frame(TracedCard& card, const sarnel_frame& f) {
    std::lock_guard lock(mutex);
    if (fd < 0) {
        return;
    }
    // The packet only points to these bytes, so they must live until append_packet has run.
    std::array<std::uint8_t, kIpv4UdpHeaderSize> head{};
    pcapng::Packet p;
    p.interface = card.id;
    p.time_ns = f.time_ns;
    p.sent = f.sent != 0;
    p.discarded = f.discarded != 0;
    p.data = f.bytes;
    p.length = f.bytes != nullptr ? f.length : 0;
    if (card.card.link_type == pcapng::kLinkTypeIpv4) {
        make_ipv4_udp_header(card.card, p.sent, p.length, head);
        p.head = head.data();
        p.head_length = head.size();
    }
    const std::size_t size = pcapng::packet_size(p);
    if (max_bytes != 0 && file_bytes + size > max_bytes) {
        // Rotation is pointless if the frame does not fit behind a bare header: with a bound of
        // 1024 and 200 header bytes, a 900-byte packet would need 1100, so it is dropped and the
        // current file stays.
        if (header_bytes + size > max_bytes || !rotate()) {
            return; // a frame no file under the bound can hold is left out
        }
    }
    if (buffer.size() + size > buffer.capacity()) {
        flush();
        if (size > buffer.capacity()) {
            buffer.reserve(size); // a frame larger than the buffer: once, not per frame
        }
    }
    pcapng::append_packet(buffer, p);
    file_bytes += size;
    // The time is looked at only when a frame arrives. After the last frame of a burst, the rest
    // waits in the buffer for the next frame or for close().
    if (buffer.size() >= kFlushAt || std::chrono::steady_clock::now() - last_flush >= kFlushEvery) {
        flush();
    }
}

void trace_frame(void* user, const sarnel_card*, const sarnel_frame* frame) {
    if (user != nullptr && frame != nullptr) {
        auto* card = static_cast<TracedCard*>(user);
        card->owner->frame(*card, *frame);
    }
}

} // namespace sarnel_common
