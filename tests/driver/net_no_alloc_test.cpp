// No command allocates: operator new (and, without sanitizers, malloc) counted over many calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "fake_card.h"
#include "sarnel.h"

// The replacements below pair operator new with free through malloc, which gcc cannot see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

using namespace sarnel_test;

namespace {
thread_local bool t_counting = false; // only the calling thread's allocations count
std::atomic<long> g_allocations{0};

void Note() {
    if (t_counting) {
        ++g_allocations;
    }
}
} // namespace

#ifdef SARNEL_COUNT_MALLOC
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t n) {
    Note();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    Note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
    Note();
    return __libc_realloc(p, n);
}
}
#endif

void* operator new(std::size_t n) {
    Note();
    if (void* p = std::malloc(n ? n : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    Note();
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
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

namespace {

void One_Round() {
    int32_t counts[3];
    int32_t latch[6];
    uint32_t status;
    uint16_t inputs;
    uint8_t outputs, arm, fpga;
    uint8_t levels[5] = {1, 2, 3, 4, 5};
    Net_Get_Encoder(counts);
    Net_Read_Latch_Status(&status);
    Net_Get_Latch_Value(latch);
    Net_Read_InPort(&inputs);
    Net_Read_OutPort(&outputs);
    Net_Firmware_Ver(&arm, &fpga);
    Net_Read_Light(levels);
    Net_Set_Light(levels);
    Net_Set_Encoder(1, 100);
    Net_Write_OutBit(2, 1);
    Net_Set_Triger_Time(20);
    Net_Set_Triger_Mode(1);
    Tolvik_Get_Encoder(0);
    Tolvik_Read_Latch_Status(0);
    Tolvik_Set_EZ_Logic(0, 1, 1);
}

} // namespace

TEST(NetNoAlloc, CommandsAllocateNothing) {
    FakeCard card("127.0.0.50");
    for (const std::uint8_t code : {0x01, 0x03, 0x07, 0x0F, 0x12, 0x13, 0x1F, 0xF0}) {
        auto reply = Hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18", 32);
        reply[0] = code;
        card.Answer(code, reply);
    }
    ASSERT_EQ(Net_Init("127.0.0.50"), 1);
    One_Round(); // anything lazily set up on first use is set up now

    t_counting = true;
    for (int i = 0; i < 300; ++i) {
        One_Round();
    }
    t_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(Net_Close(), 0);
}
