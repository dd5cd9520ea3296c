// One-line messages on standard error, "sarnel-modbus: ..."; the detailed ones only with --verbose.
#pragma once

#include <mutex>
#include <string>

namespace sarnel_modbus {

class Log {
public:
    explicit Log(bool verbose) : verbose_(verbose) {}

    void warn(const std::string& line);   // always
    void detail(const std::string& line); // with --verbose only
    bool verbose() const { return verbose_; }

private:
    bool verbose_;
    std::mutex mutex_;
};

} // namespace sarnel_modbus
