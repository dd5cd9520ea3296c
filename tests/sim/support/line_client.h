// The tests' end of an RS485 line: opens a terminal device raw, writes bytes, reads with a bound.
#pragma once

#include <string>

#include "tests/support/hex.h"

namespace cardsim_test {

using sarnel_test::Bytes;

class LineClient {
public:
    explicit LineClient(const std::string& path); // throws when it cannot be opened
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    void write_bytes(const Bytes& bytes);
    // Reads until count bytes have come or timeout_ms passed; returns what came.
    Bytes read_bytes(std::size_t count, int timeout_ms);
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

} // namespace cardsim_test
