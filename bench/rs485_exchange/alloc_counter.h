// Counts heap allocations of the whole process (operator new and malloc) for the benchmark.
#pragma once

#include <cstdint>

std::uint64_t Allocations();
