// The RS485 link record (the process-wide one, or a card's own): port, receiver thread, reply
// slots; and its writers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "rs485_frame.h"
#include "serial_port.h"
#include "trace_hook.h"

namespace sarnel {

// Reply slots are numbered by their bit in the flag words: bits 0 to 18, 21 and 22 are in use (the
// command table tells why 19 and 20 are not).
inline constexpr int kSlotCount = 23;

// Frames a card's receiver took in, kept for the trace until the next call hands them over.
struct Rs485TraceRing {
    static constexpr int kFrames = 32;
    struct Entry {
        std::int64_t timeNs;
        std::uint8_t bytes[kReplySize];
        bool filed;
    };
    std::mutex lock;
    Entry entries[kFrames]{};
    int first = 0;
    int count = 0;
};

// Keeps one received frame (the oldest goes when the ring is full).
void Rx_Trace_Push(Rs485TraceRing& ring, const std::uint8_t frame[kReplySize], bool filed);

// Shared by the receiver (sets bits, fills stores) and the exchange (reads stores, clears bits).
// A store is written before its received bit is set (release) and read only after the bit was
// seen set (acquire); while the bit is set the receiver leaves the store alone.
struct Rs485Slots {
    std::atomic<std::uint32_t> received{0};
    std::atomic<std::uint32_t> checkErrors{0};
    std::atomic<std::uint32_t> refusal{0};
    std::atomic<std::uint32_t> errorNotice{0};
    std::uint8_t stores[kSlotCount][kPayloadSize]{};
    std::int64_t times[kSlotCount]{}; // CLOCK_REALTIME when the store was filed
    // Set while a card's trace is on: every frame goes here before any flag of it is set.
    std::atomic<Rs485TraceRing*> traceRing{nullptr};
};

struct Rs485Link {
    SerialPort port;
    int wakeFd = -1;                     // signalled by RS485_ComClose so the receiver's wait ends at once
    std::atomic<std::uint32_t> run{0};   // 1 while the receiver is to keep going
    std::chrono::microseconds silence{}; // after this long without a follower, bytes short of a frame go
    std::thread receiver;
    Rs485Slots slots; // not touched by open or close: flags and stores carry over

    // A card's rules; the process-wide link keeps these defaults.
    bool cardRules = false;
    int filedFd = -1;                     // signalled by the receiver after each frame it took in
    std::atomic<bool> failed{false};      // the port went away: the card opens it again at its next call
    std::chrono::milliseconds timeout{0}; // 0: the 100 looks
    int retries = 0;
    std::string device; // for opening again
    std::uint32_t baud = 0;
    TraceHook trace;
    Rs485TraceRing traced;
    std::int64_t sentNs = 0;      // with card rules: when the last frame went out
    std::int64_t firstSendNs = 0; // when the first try of the last command went out
    std::int64_t replyNs = 0;     // when its reply was filed
};

// The process-wide record lives for the whole process and is never destroyed (no work at unload).
Rs485Link& Rs485();

// Opens `device` on the link: the port exclusively, its line, low latency, both queues emptied,
// the opening sequence, the receiver. The link must be closed. SerialOpen::kOk, or why not (also
// kNoWakeUp when the wake-up descriptor cannot be made); nothing stays open on failure.
SerialOpen Rs485_Open(Rs485Link& link, const char* device, std::uint32_t baud, int dataBits, int stopBits);

// Stops the receiver and closes the port, putting its settings back; true when a port was closed.
bool Rs485_Close(Rs485Link& link);

// After fork: forgets the parent's port and thread without touching either.
void Rs485_Abandon(Rs485Link& link);

// Writes the bytes to the open port; the number that left (0 with no port open).
std::uint32_t Com_Write(Rs485Link& link, const std::uint8_t* bytes, std::uint32_t count);

// Sends AA, code, the parameters padded with zeros to 5 bytes, check byte; the bytes written.
std::uint32_t Send_Frame(Rs485Link& link, std::uint8_t code, const std::uint8_t* params, std::size_t count);

} // namespace sarnel
