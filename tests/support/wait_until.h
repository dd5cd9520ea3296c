// Waiting, bounded, for a condition that another thread or process makes true.
#pragma once

#include <chrono>
#include <functional>

namespace sarnel_test {

// Looks at `condition` every millisecond until it holds (true) or `timeout` has passed (false).
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(2));

} // namespace sarnel_test
