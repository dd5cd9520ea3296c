// The legacy Tolvik_ interface, mapped onto the Net_ commands, with its 1 ms pauses.
#include <chrono>
#include <thread>

#include "net_exchange.h"
#include "net_link.h"
#include "sarnel.h"

using namespace sarnel;

namespace {

// Calls are passed on to Net_ commands, or sent as raw requests on Net_Link_Record() for the three
// commands numbered here. Calls that change something on the card pause for 1 ms, while reads do
// not. A failed encoder or latch read gives 0, the same value as a true zero count.
constexpr std::uint8_t kCountConfig = 0x14;
constexpr std::uint8_t kSetEzLogicSecond = 0x15;
constexpr std::uint8_t kResetClsFlag = 0x16;
constexpr std::uint16_t kChannels = 4;

void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Compares instead of casting, because a cast to 8 bits would turn 256 into 0 and so reverse the
// caller's meaning.
std::uint8_t Flag(std::uint16_t value) {
    return value != 0 ? 1 : 0;
}

// Packs the card's status word into the older interface's layout (low 16 bits only).
int Legacy_Status(std::uint32_t status) {
    std::uint32_t word = 0;
    if ((status & SARNEL_STATUS_PROBE) != 0) {
        word |= 0x7u; // probe active
    }
    // Bits 16 to 18 land in bits 4 to 6: 0x00050000 gives 0x50.
    word |= ((status >> 16) & 0x7u) << 4;
    word |= (status & 0xFu) << 8;          // latch flags and bit 3
    word |= ((status >> 12) & 0xFu) << 12; // reference found and bit 15
    return static_cast<int>(word);
}

} // namespace

int Tolvik_Init(void) {
    return Net_Init(SARNEL_DEFAULT_CARD_ADDRESS);
}

int Tolvik_Close(void) {
    return Net_Close();
}

int Tolvik_Get_Encoder(uint16_t channel) {
    if (channel >= kChannels) {
        return 0;
    }
    int32_t counts[3];
    if (!Net_Get_Encoder(counts)) {
        return 0;
    }
    // Channel 3 passes the check above but has no count of its own, so it gives 0 instead of
    // reading past the array.
    return channel < 3 ? counts[channel] : 0;
}

void Tolvik_Set_Encoder(int8_t axis, int32_t count) {
    Net_Set_Encoder(axis, count);
    Pause();
}

int Tolvik_Get_LatchValue(uint16_t channel) {
    // Six values are read, but only the first four can be asked for here; higher channels give 0
    // with no request sent.
    if (channel >= kChannels) {
        return 0;
    }
    int32_t values[6];
    if (!Net_Get_Latch_Value(values)) {
        return 0;
    }
    return values[channel];
}

void Tolvik_Set_Triger_Logic(uint8_t logic) {
    Net_Set_Triger_Logic(logic);
    Pause();
}

void Tolvik_Set_EZ_Logic(uint8_t axis, uint8_t second, uint8_t logic) {
    Net_Set_EZ_Logic(static_cast<int8_t>(axis), logic);
    // The second setting travels in a request of its own, after the logic; one pause covers both.
    Send_Request(Net_Link_Record(), {kSetEzLogicSecond, axis, second});
    Pause();
}

int Tolvik_Read_Latch_Status(int32_t) {
    uint32_t status = 0;
    if (!Net_Read_Latch_Status(&status)) {
        // Cleared again so that a failure gives 0, whatever the call left in status.
        status = 0;
    }
    return Legacy_Status(status);
}

void Tolvik_Reset_Latch_Flag(int32_t) {
    Net_Reset_Latch_Flag();
    Pause();
}

int Tolvik_Led_Logic(int32_t, uint16_t on) {
    const int result = Net_Set_Led(Flag(on));
    Pause();
    return result;
}

int Tolvik_Write_OutBit(uint8_t output, uint16_t level) {
    // The pause comes before the write here, which still keeps successive calls 1 ms apart.
    Pause();
    return Net_Write_OutBit(output, Flag(level));
}

void Tolvik_Write_OutPort(int32_t, uint8_t bits) {
    Net_Write_OutPort(bits);
    Pause();
}

int Tolvik_Read_OutPort(int32_t) {
    uint8_t bits = 0;
    Net_Read_OutPort(&bits);
    return bits;
}

void Tolvik_Triger_Chunnel(int32_t, int32_t) {}

void Tolvik_Reset_Cls_Flag(int32_t) {
    Send_Request(Net_Link_Record(), {kResetClsFlag});
    Pause();
}

int Tolvik_Read_InPort(int32_t) {
    uint16_t bits = 0;
    Net_Read_InPort(&bits);
    return bits;
}

void Tolvik_Count_Config(uint8_t first, uint8_t second) {
    Send_Request(Net_Link_Record(), {kCountConfig, first, second});
    Pause();
}
