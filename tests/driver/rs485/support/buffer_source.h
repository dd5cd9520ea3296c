// A receiver byte source over a buffer: the input queue of a port without the port.
#pragma once

#include <algorithm>
#include <cstring>

#include "fake_card.h"
#include "rs485_receiver.h"

namespace rs485_test {

class BufferSource final : public sarnel::RxSource {
public:
    void Arrive(const Bytes& bytes) { queue.insert(queue.end(), bytes.begin(), bytes.end()); }
    int Queued() override { return static_cast<int>(queue.size()); }
    long Read(std::uint8_t* buffer, std::size_t count) override {
        const std::size_t n = std::min(count, queue.size());
        std::memcpy(buffer, queue.data(), n);
        queue.erase(queue.begin(), queue.begin() + static_cast<long>(n));
        return static_cast<long>(n);
    }
    void Purge() override { queue.clear(); }

    Bytes queue;
};

} // namespace rs485_test
