// Counts heap allocations of the whole process: the library's operator new and malloc calls
// resolve to these definitions, which count and hand on to glibc.
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Replaces the process's allocation entry points with versions that add one to a shared counter
// and then let glibc do the work. Both forms of operator new come down to the malloc defined here,
// so a new expression counts once and not twice. Frees leave the counter alone: it is a running
// total, and a caller compares two readings of it.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* p, std::size_t size);

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}

std::uint64_t Allocations() {
    return g_allocations.load();
}

extern "C" void* malloc(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

void* operator new(std::size_t size) {
    // malloc(0) may return null, which would be taken for exhausted memory and throw, so a request
    // for 0 bytes asks for 1.
    if (void* p = malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
