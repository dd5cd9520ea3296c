// The allocation counter: replacements that count and hand on to glibc.
#include "tests/support/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replacements below pair operator new with free through malloc, which gcc cannot see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::atomic<std::uint64_t> processCount{0};
// Initial-exec: reading it never allocates, as a lazily set up thread-local block could.
__attribute__((tls_model("initial-exec"))) thread_local std::uint64_t threadCount = 0;

void Note() {
    processCount.fetch_add(1, std::memory_order_relaxed);
    ++threadCount;
}

} // namespace

namespace sarnel_test {

std::uint64_t ProcessAllocations() {
    return processCount.load();
}

std::uint64_t ThreadAllocations() {
    return threadCount;
}

} // namespace sarnel_test

#ifdef SARNEL_COUNT_MALLOC
extern "C" {
// glibc's own allocators, under the names glibc gives them.
void* __libc_malloc(std::size_t size);                    // NOLINT(readability-identifier-naming)
void* __libc_calloc(std::size_t count, std::size_t size); // NOLINT(readability-identifier-naming)
void* __libc_realloc(void* p, std::size_t size);          // NOLINT(readability-identifier-naming)

void* malloc(std::size_t size) {
    Note();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    Note();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    Note();
    return __libc_realloc(p, size);
}
}
#endif

// operator new hands on to malloc, which counts it where malloc is replaced.
namespace {
void* Allocate(std::size_t size) noexcept {
#ifndef SARNEL_COUNT_MALLOC
    Note();
#endif
    return std::malloc(size != 0 ? size : 1);
}
} // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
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
