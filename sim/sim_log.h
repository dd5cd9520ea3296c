// The simulator's log on standard error: notable events always, decoded requests when verbose.
#pragma once

#include <cstdio>

namespace cardsim {

class Log {
public:
    explicit Log(bool verboseOn, std::FILE* stream = stderr) : verbose(verboseOn), out(stream) {}

    bool Verbose() const { return verbose; }
    void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Debug(const char* format, ...) __attribute__((format(printf, 2, 3))); // only when verbose

private:
    bool verbose;
    std::FILE* out;
};

} // namespace cardsim
