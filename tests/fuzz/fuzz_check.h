// Invariant checks for the fuzz targets: a failed check prints where and aborts, so libFuzzer
// keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void Fuzz_Check_Failed(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

#define Require(condition) ((condition) ? void() : Fuzz_Check_Failed(__FILE__, __LINE__, #condition))
