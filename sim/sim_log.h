// The simulator's log on standard error: notable events always, decoded requests when verbose.
#pragma once

#include <cstdio>

namespace cardsim {

class Log {
public:
    explicit Log(bool verbose, std::FILE* out = stderr) : verbose_(verbose), out_(out) {}

    bool verbose() const { return verbose_; }
    void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void debug(const char* format, ...) __attribute__((format(printf, 2, 3))); // only when verbose

private:
    bool verbose_;
    std::FILE* out_;
};

} // namespace cardsim
