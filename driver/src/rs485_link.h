// The RS485 link's one process-wide record: port, receiver thread, reply slots; and its writers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "rs485_frame.h"
#include "serial_port.h"

namespace sarnel {

// Reply slots are numbered by their bit in the flag words: bits 0 to 18, 21 and 22 are in use (the
// command table tells why 19 and 20 are not).
inline constexpr int kSlotCount = 23;

// Shared by the receiver (sets bits, fills stores) and the exchange (reads stores, clears bits).
// A store is written before its received bit is set (release) and read only after the bit was
// seen set (acquire); while the bit is set the receiver leaves the store alone.
struct Rs485Slots {
    std::atomic<std::uint32_t> received{0};
    std::atomic<std::uint32_t> checkErrors{0};
    std::atomic<std::uint32_t> refusal{0};
    std::atomic<std::uint32_t> errorNotice{0};
    std::uint8_t stores[kSlotCount][kPayloadSize]{};
};

struct Rs485Link {
    SerialPort port;
    int wakeFd = -1;                     // signalled by RS485_ComClose so the receiver's wait ends at once
    std::atomic<std::uint32_t> run{0};   // 1 while the receiver is to keep going
    std::chrono::microseconds silence{}; // after this long without a follower, bytes short of a frame go
    std::thread receiver;
    Rs485Slots slots; // not touched by open or close: flags and stores carry over
};

// The record lives for the whole process and is never destroyed (no work at unload).
Rs485Link& Rs485();

// Writes the bytes to the open port; the number that left (0 with no port open).
std::uint32_t Com_Write(const std::uint8_t* bytes, std::uint32_t count);

// Sends AA, code, the parameters padded with zeros to 5 bytes, check byte; the bytes written.
std::uint32_t Send_Frame(std::uint8_t code, const std::uint8_t* params, std::size_t count);

} // namespace sarnel
