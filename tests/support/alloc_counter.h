// Counts heap allocations: linking alloc_counter.cpp replaces operator new (always) and malloc,
// calloc and realloc (where SARNEL_COUNT_MALLOC is defined: not under the sanitizers, whose
// allocators those are), so the library's allocations are counted too.
#pragma once

#include <cstdint>

namespace sarnel_test {

// Allocations made by every thread of the process so far.
std::uint64_t ProcessAllocations();
// Allocations made by the calling thread so far (other threads' allocations do not count).
std::uint64_t ThreadAllocations();

} // namespace sarnel_test
