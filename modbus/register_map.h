// The register map: where each value of a card lies, and how a card's state fills the four tables.
#pragma once

#include <cstdint>

namespace sarnel_modbus {

// The map's version, in input register kMapVersion; changed only with the program's major version.
constexpr std::uint16_t kMapVersionValue = 1;

// How a 32-bit value lies in its two registers.
enum class WordOrder { kBig, kLittle }; // kBig: high word first

// Input registers (function 4). 32-bit values take two registers.
namespace input_register {
constexpr int kCounts = 0;         // X, Y, Z: signed 32-bit
constexpr int kLatched = 6;        // the last probe event: latched X, Y, Z and three further values
constexpr int kStatus = 18;        // the status word, 32-bit
constexpr int kInputs = 20;        // input k+1 in bit k
constexpr int kOutputs = 21;       // output k+1 in bit k
constexpr int kLights = 22;        // five light levels, channel 1 first
constexpr int kFirmwareArm = 27;   // 0x12 is V1.2; 0 where the link has none
constexpr int kFirmwareFpga = 28;  //
constexpr int kCardOk = 29;        // 1 when the last poll was answered
constexpr int kDataAge = 30;       // milliseconds since the last answered poll, 32-bit
constexpr int kReadErrors = 32;    // failed polls so far, 32-bit
constexpr int kEventsWaiting = 34; // probe events in the queue
constexpr int kEventSequence = 35; // the oldest event's sequence number, 32-bit (0: none)
constexpr int kEventValues = 37;   // its six values, as kLatched
constexpr int kMapVersion = 49;
constexpr int kCount = 50;
constexpr int kHealthFirst = kCardOk; // card ok, data age, failed polls: answered while lost
constexpr int kHealthEnd = kEventsWaiting;
} // namespace input_register

// Discrete inputs (function 2).
namespace discrete_input {
constexpr int kInputs = 0;     // inputs 1 to 16
constexpr int kProbe = 16;     //
constexpr int kLatched = 17;   // X, Y, Z
constexpr int kSearching = 20; // X, Y, Z
constexpr int kFound = 23;     // X, Y, Z
constexpr int kCardOk = 26;
constexpr int kCount = 27;
constexpr int kHealthFirst = kCardOk; // answered while lost
constexpr int kHealthEnd = kCount;
} // namespace discrete_input

// Coils (functions 1, 5, 15).
namespace coil {
constexpr int kOutputs = 0; // outputs 1 to 8
constexpr int kCount = 8;
} // namespace coil

// Holding registers (functions 3, 6, 16).
namespace holding_register {
constexpr int kLights = 0;      // five light levels, 0 to 255
constexpr int kPresets = 5;     // X, Y, Z: signed 32-bit, written whole
constexpr int kResetLatch = 11; // write 1: re-arm the probe latch
constexpr int kSearch = 12;     // X, Y, Z: write 1 to start the reference search
constexpr int kCancel = 15;     // X, Y, Z: write 1 to cancel it
constexpr int kTakeEvent = 18;  // write the oldest event's sequence number (low 16 bits) to take it
constexpr int kCount = 19;
} // namespace holding_register

constexpr int kEventValueCount = 6;

struct ProbeEvent {
    std::uint32_t sequence = 0;
    std::int32_t values[kEventValueCount] = {};
};

// What the server knows of one card when it answers.
struct CardView {
    bool lost = true;        // no card, or no answer to the last polls: exception 0x0B
    bool can_cancel = false; // the link has a cancel of the reference search
    bool ok = false;
    std::int32_t counts[3] = {};
    std::int32_t latched[kEventValueCount] = {};
    std::uint32_t status = 0;
    std::uint16_t inputs = 0;
    std::uint8_t outputs = 0;
    std::uint8_t lights[5] = {};
    std::uint8_t firmware_arm = 0;
    std::uint8_t firmware_fpga = 0;
    std::uint32_t age_ms = 0;
    std::uint32_t read_errors = 0;
    std::uint16_t events_waiting = 0;
    ProbeEvent oldest; // when events_waiting > 0
};

// True for a read (function 2 or 4) of the card's health only: what a lost card still answers.
bool reads_health_only(int function, int address, int quantity);

void put_u32(std::uint16_t* registers, std::uint32_t value, WordOrder order);
std::uint32_t get_u32(const std::uint16_t* registers, WordOrder order);

// Each fills the whole table: input_register::kCount registers, discrete_input::kCount bits (one
// byte each, 0 or 1), coil::kCount bits, holding_register::kCount registers.
void fill_input_registers(const CardView& card, WordOrder order, std::uint16_t* registers);
void fill_discrete_inputs(const CardView& card, std::uint8_t* bits);
void fill_coils(const CardView& card, std::uint8_t* bits);
void fill_holding_registers(const CardView& card, const std::int32_t presets[3], WordOrder order,
                            std::uint16_t* registers);

} // namespace sarnel_modbus
