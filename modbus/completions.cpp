// The finished writes' ring and its eventfd.
#include "completions.h"

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace sarnel_modbus {

Completions::Completions(int capacity)
    : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), jobs_(static_cast<std::size_t>(capacity), nullptr) {}

Completions::~Completions() {
    if (fd_ >= 0)
        close(fd_);
}

void Completions::push(WriteJob* job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each slot has one job at most under way, so the ring never overflows.
        jobs_[(head_ + count_) % jobs_.size()] = job;
        ++count_;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
}

WriteJob* Completions::pop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) {
        std::uint64_t drained = 0;
        [[maybe_unused]] const ssize_t n = read(fd_, &drained, sizeof drained);
        return nullptr;
    }
    WriteJob* job = jobs_[head_];
    head_ = (head_ + 1) % jobs_.size();
    --count_;
    return job;
}

} // namespace sarnel_modbus
