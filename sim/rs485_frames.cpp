// RS485 frame checks, reply building and the request stream's resynchronisation.
#include "rs485_frames.h"

#include <algorithm>

#include "event_loop.h"

namespace cardsim {

namespace {
constexpr std::size_t kBufferLimit = 4096; // a flood of garbage keeps only its newest bytes
} // namespace

std::uint8_t Xor_Check(const std::uint8_t* bytes, std::size_t first, std::size_t last) {
    std::uint8_t x = 0;
    for (std::size_t i = first; i < last; ++i) {
        x ^= bytes[i];
    }
    return x;
}

bool Request_Check_Ok(const std::uint8_t* frame) {
    return Xor_Check(frame, 1, 7) == frame[7];
}

// The check covers bytes 1-13, so it must come after the code and payload are in place. With code
// 0xA1 and a zero payload it is 0xA1.
ReplyFrame Make_Reply(std::uint8_t code, const Payload& payload) {
    ReplyFrame f{};
    f[0] = kHead;
    f[1] = code;
    std::copy(payload.begin(), payload.end(), f.begin() + 2);
    f[14] = Xor_Check(f.data(), 1, 14);
    f[15] = kTail;
    return f;
}

void RequestStream::Feed(const std::uint8_t* data, std::size_t length, Millis now) {
    // An empty read must not restart the gap timer, or a partial frame would wait longer.
    if (length == 0) {
        return;
    }
    buffer.insert(buffer.end(), data, data + length);
    if (buffer.size() > kBufferLimit) {
        // With 4000 bytes held and 256 added, the oldest 160 go. The cut may fall inside a frame;
        // Next then finds its way back to a head byte.
        buffer.erase(buffer.begin(), buffer.end() - kBufferLimit);
    }
    lastInput = now;
}

Millis RequestStream::Deadline() const {
    return buffer.empty() ? kNoDeadline : lastInput + kFrameGap;
}

// Call until it returns false. Each true removes at least one byte from the buffer, so such a loop
// ends.
bool RequestStream::Next(StreamItem& item, Millis now) {
    if (buffer.empty()) {
        return false;
    }
    auto skip = [&](std::size_t n) {
        item.kind = StreamItem::kSkipped;
        item.skip.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        return true;
    };
    if (buffer[0] != kHead) {
        const auto head = std::find(buffer.begin(), buffer.end(), kHead);
        // Without any head byte, find returns the end and the whole buffer is skipped as one item.
        return skip(static_cast<std::size_t>(head - buffer.begin()));
    }
    if (buffer.size() < kRequestSize) {
        // Only the head byte goes. The next call then looks for a later head: an expired AA 01 02
        // gives AA, then 01 02.
        return Expired(now) ? skip(1) : false;
    }
    if (Request_Check_Ok(buffer.data())) {
        item.kind = StreamItem::kFrame;
        std::copy_n(buffer.begin(), kRequestSize, item.frame.begin());
        buffer.erase(buffer.begin(), buffer.begin() + kRequestSize);
        return true;
    }
    // A wrong check byte: maybe the head byte was stray and a frame starts later on.
    for (std::size_t k = 1; k < kRequestSize; ++k) {
        if (buffer[k] != kHead) {
            continue;
        }
        // A stray AA right before a frame puts the candidate at k = 1, which needs nine bytes.
        // With eight held, the verdict waits for the ninth or for the gap to run out.
        if (buffer.size() >= k + kRequestSize) {
            if (Request_Check_Ok(buffer.data() + k)) {
                return skip(k);
            }
        } else if (!Expired(now)) {
            return false; // wait for the rest of that candidate before judging
        }
    }
    // No later candidate checked, so all eight bytes go as one item and cause one error notice.
    item.kind = StreamItem::kBadCheck;
    std::copy_n(buffer.begin(), kRequestSize, item.frame.begin());
    buffer.erase(buffer.begin(), buffer.begin() + kRequestSize);
    return true;
}

} // namespace cardsim
