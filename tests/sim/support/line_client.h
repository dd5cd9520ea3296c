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

    void Write_Bytes(const Bytes& bytes);
    // Reads until count bytes have come or timeoutMs passed; returns what came.
    Bytes Read_Bytes(std::size_t count, int timeoutMs);
    int Fd() const { return fd; }

private:
    int fd = -1;
};

} // namespace cardsim_test
