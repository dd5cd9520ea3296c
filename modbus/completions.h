// Writes the poll threads finished, handed back to the server thread, which an eventfd wakes.
#pragma once

#include <mutex>
#include <vector>

#include "write_job.h"

namespace sarnel_modbus {

class Completions {
public:
    explicit Completions(int capacity); // at most this many jobs under way at once
    ~Completions();
    Completions(const Completions&) = delete;
    Completions& operator=(const Completions&) = delete;

    bool ready() const { return fd_ >= 0; }
    int fd() const { return fd_; } // readable while jobs wait

    void push(WriteJob* job); // any thread
    WriteJob* pop();          // the server thread; null when none is left

private:
    int fd_ = -1;
    std::mutex mutex_;
    std::vector<WriteJob*> jobs_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

} // namespace sarnel_modbus
