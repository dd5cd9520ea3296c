// RS485 frame checks, reply building and the request stream's resynchronisation.
#include "rs485_frames.h"

#include <algorithm>

#include "event_loop.h"

namespace cardsim {

namespace {
constexpr std::size_t kBufferLimit = 4096; // a flood of garbage keeps only its newest bytes
} // namespace

std::uint8_t xor_check(const std::uint8_t* bytes, std::size_t first, std::size_t last) {
    std::uint8_t x = 0;
    for (std::size_t i = first; i < last; ++i) {
        x ^= bytes[i];
    }
    return x;
}

bool request_check_ok(const std::uint8_t* frame) {
    return xor_check(frame, 1, 7) == frame[7];
}

ReplyFrame make_reply(std::uint8_t code, const Payload& payload) {
    ReplyFrame f{};
    f[0] = kHead;
    f[1] = code;
    std::copy(payload.begin(), payload.end(), f.begin() + 2);
    f[14] = xor_check(f.data(), 1, 14);
    f[15] = kTail;
    return f;
}

void RequestStream::feed(const std::uint8_t* data, std::size_t length, Millis now) {
    if (length == 0) {
        return;
    }
    buffer_.insert(buffer_.end(), data, data + length);
    if (buffer_.size() > kBufferLimit) {
        buffer_.erase(buffer_.begin(), buffer_.end() - kBufferLimit);
    }
    last_input_ = now;
}

Millis RequestStream::deadline() const {
    return buffer_.empty() ? kNoDeadline : last_input_ + kFrameGap;
}

bool RequestStream::next(StreamItem& item, Millis now) {
    if (buffer_.empty()) {
        return false;
    }
    auto skip = [&](std::size_t n) {
        item.kind = StreamItem::Skipped;
        item.skip.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
        return true;
    };
    if (buffer_[0] != kHead) {
        const auto head = std::find(buffer_.begin(), buffer_.end(), kHead);
        return skip(static_cast<std::size_t>(head - buffer_.begin()));
    }
    if (buffer_.size() < kRequestSize) {
        return expired(now) ? skip(1) : false;
    }
    if (request_check_ok(buffer_.data())) {
        item.kind = StreamItem::Frame;
        std::copy_n(buffer_.begin(), kRequestSize, item.frame.begin());
        buffer_.erase(buffer_.begin(), buffer_.begin() + kRequestSize);
        return true;
    }
    // A wrong check byte: maybe the head byte was stray and a frame starts later on.
    for (std::size_t k = 1; k < kRequestSize; ++k) {
        if (buffer_[k] != kHead) {
            continue;
        }
        if (buffer_.size() >= k + kRequestSize) {
            if (request_check_ok(buffer_.data() + k)) {
                return skip(k);
            }
        } else if (!expired(now)) {
            return false; // wait for the rest of that candidate before judging
        }
    }
    item.kind = StreamItem::BadCheck;
    std::copy_n(buffer_.begin(), kRequestSize, item.frame.begin());
    buffer_.erase(buffer_.begin(), buffer_.begin() + kRequestSize);
    return true;
}

} // namespace cardsim
