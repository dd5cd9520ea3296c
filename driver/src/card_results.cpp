// Results and their texts, what each link has, the commands' names and the links' rates.
#include <arpa/inet.h>

#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>

#include "card.h"
#include "card_uri.h"
#include "sarnel.h"

using namespace sarnel;

namespace {

// Answers questions that need no exchange with a card: the text of a result, the commands a link
// has, the highest rate it can keep and what a uri holds. One table, checked at compile time,
// serves sarnel_has and sarnel_command_name, both of which go through Command_Row to get a valid
// index. The uri functions first tell the links apart by scheme, and those that need more than the
// scheme pass the rest to Parse_Udp or Parse_Rs485. Card_Result translates the RS-485 layer's
// results into the library's own, as the opening and command code expects.
struct CommandInfo {
    sarnel_command command;
    const char* name;
    bool udp;
    bool rs485;
};

// One row per sarnel_command, in its order: sarnel_has and sarnel_command_name index it.
constexpr CommandInfo kCommands[] = {
    {SARNEL_CMD_READ_POSITIONS, "read positions", true, true},
    {SARNEL_CMD_PRESET, "preset", true, true},
    {SARNEL_CMD_READ_LATCH, "read latch", true, true},
    {SARNEL_CMD_READ_STATUS, "read status", true, true},
    {SARNEL_CMD_RESET_LATCH, "reset latch", true, true},
    {SARNEL_CMD_SEARCH, "search", true, true},
    {SARNEL_CMD_CANCEL_SEARCH, "cancel search", true, false},
    {SARNEL_CMD_READ_INPUTS, "read inputs", true, true},
    {SARNEL_CMD_READ_OUTPUTS, "read outputs", true, true},
    {SARNEL_CMD_WRITE_OUTPUT, "write output", true, true},
    {SARNEL_CMD_WRITE_OUTPUTS, "write outputs", true, true},
    {SARNEL_CMD_READ_LIGHTS, "read lights", true, true},
    {SARNEL_CMD_SET_LIGHTS, "set lights", true, true},
    {SARNEL_CMD_SET_PROBE_LOGIC, "set probe logic", true, true},
    {SARNEL_CMD_SET_DEBOUNCE, "set debounce", true, true},
    {SARNEL_CMD_SET_TRIGGER_MODE, "set trigger mode", true, true},
    {SARNEL_CMD_SET_LED, "set LED", true, true},
    {SARNEL_CMD_SET_EZ_LOGIC, "set EZ logic", true, false},
    {SARNEL_CMD_SET_EZ_SETTINGS, "set EZ settings", false, true},
    {SARNEL_CMD_READ_FIRMWARE, "read firmware", true, false},
    {SARNEL_CMD_SET_NETWORK, "set network", true, false},
    {SARNEL_CMD_RESET_CARD, "reset card", true, false},
    {SARNEL_CMD_INIT, "init", true, true},
    {SARNEL_CMD_SET_BAUD_CODE, "set baud code", false, true},
    {SARNEL_CMD_READ_MULTI, "read multi", false, true},
};

// A row out of place would answer for another command.
constexpr bool Commands_In_Order() {
    // The count is compared first: with a row missing at the end, the rows that remain would still
    // be in order.
    if (std::size(kCommands) != static_cast<std::size_t>(SARNEL_CMD_COUNT)) {
        return false;
    }
    for (std::size_t i = 0; i < std::size(kCommands); ++i) {
        if (kCommands[i].command != static_cast<sarnel_command>(i)) {
            return false;
        }
    }
    return true;
}
static_assert(Commands_In_Order(), "kCommands must hold one row per sarnel_command, in its order");

// Start bit, 8 data bits, stop bit.
constexpr double kBitsPerByte = 10.0;
// At 10 bits a byte, these 24 bytes take 240 bits on the line.
constexpr double kBytesPerExchange = 8.0 + 16.0;
// The pause before each request and about half a look at the slot.
constexpr double kExchangeOverheadMs = 3.5;
constexpr int kUdpMaxRate = 2000;

// Two exchanges of 24 bytes on the line, each with its pause.
int Rs485_Max_Rate(std::uint32_t baud) {
    // A baud of 0 stands for the default rate, which also keeps the division below away from zero.
    const double rate = baud > 0 ? baud : SARNEL_DEFAULT_BAUD;
    const double exchangeMs = kExchangeOverheadMs + kBytesPerExchange * kBitsPerByte * 1000.0 / rate;
    // The cast rounds down. At 9600 baud an exchange takes 3.5 + 25 = 28.5 ms, two take 57 ms, and
    // 17.5 becomes 17 samples a second.
    const int samples = static_cast<int>(1000.0 / (2.0 * exchangeMs));
    // A very slow line would round down to 0: at 300 baud two exchanges take 1607 ms. The result
    // is kept at 1 or more.
    return samples > 0 ? samples : 1;
}

} // namespace

namespace sarnel {

int Card_Result(int rs485Result) {
    switch (rs485Result) {
    case SARNEL_RS485_OK:
        return SARNEL_OK;
    case SARNEL_RS485_NOT_SENT:
        return SARNEL_E_SEND;
    case SARNEL_RS485_NO_REPLY:
        return SARNEL_E_TIMEOUT;
    case SARNEL_RS485_CHECK_ERROR:
        return SARNEL_E_CHECK;
    case SARNEL_RS485_REFUSED:
        return SARNEL_E_REFUSED;
    // A result outside the list counts as a bad reply, so it can never pass for success.
    default:
        return SARNEL_E_CHECK;
    }
}

} // namespace sarnel

extern "C" {

// Returns string literals, also for an unknown result, so the caller gets no null and has nothing
// to free.
const char* sarnel_strerror(int result) {
    switch (result) {
    case SARNEL_OK:
        return "success";
    case SARNEL_E_INVALID:
        return "invalid argument";
    case SARNEL_E_SEND:
        return "request not sent";
    case SARNEL_E_TIMEOUT:
        return "no reply";
    case SARNEL_E_CHECK:
        return "reply failed its check";
    case SARNEL_E_REFUSED:
        return "refused by the card";
    case SARNEL_E_UNSUPPORTED:
        return "not available over this link";
    case SARNEL_E_BUSY:
        return "device busy";
    case SARNEL_E_OPEN:
        return "cannot open the link";
    case SARNEL_E_UNCONFIRMED:
        return "write not confirmed by the card";
    case SARNEL_E_NOT_SERIAL:
        return "not a serial port";
    case SARNEL_E_FORKED:
        return "card opened by the parent process";
    case SARNEL_E_PENDING:
        return "reply not yet in";
    default:
        return "unknown result";
    }
}

int sarnel_version_text(uint8_t version, char* buffer, size_t size) {
    if (buffer == nullptr || size < SARNEL_VERSION_TEXT_SIZE) {
        // A buffer that is too small still gets an empty string if it has room for the terminator.
        if (buffer != nullptr && size > 0) {
            buffer[0] = '\0';
        }
        return SARNEL_E_INVALID;
    }
    char* at = buffer;
    const unsigned byte = version;
    // The high half is written first, each half in decimal: 0x2C gives "2.12". The longest text,
    // "15.15", needs six bytes with its terminator.
    for (const unsigned nibble : {byte >> 4u, byte & 0x0Fu}) {
        if (at != buffer) {
            *at++ = '.';
        }
        // A nibble is at most 15, so a tens digit can only be 1.
        if (nibble >= 10) {
            *at++ = '1';
        }
        *at++ = static_cast<char>('0' + nibble % 10);
    }
    *at = '\0';
    return SARNEL_OK;
}

// The table row of a command a caller passed, -1 for none. A C caller may pass any int: its bytes
// are read as the enumeration's underlying type, since loading a value outside the enumeration's
// range through the enumeration type is undefined in C++.
namespace {

// Taken by reference so that the bytes can be copied without reading the value as an enumeration.
// The static_assert on kCommands makes each row returned from 0 up a valid index.
long long Command_Row(const sarnel_command& command) {
    std::underlying_type_t<sarnel_command> value;
    std::memcpy(&value, &command, sizeof value);
    const auto row = static_cast<long long>(value);
    return row >= 0 && row < SARNEL_CMD_COUNT ? row : -1;
}

} // namespace

int sarnel_has(const sarnel_card* card, sarnel_command command) {
    const long long row = Command_Row(command);
    if (card == nullptr || row < 0) {
        return 0;
    }
    const CommandInfo& info = kCommands[row];
    // A link other than UDP is answered from the rs485 column. "cancel search", for example, gives
    // 1 over UDP and 0 over RS-485.
    return (card->link == SARNEL_LINK_UDP ? info.udp : info.rs485) ? 1 : 0;
}

const char* sarnel_command_name(sarnel_command command) {
    const long long row = Command_Row(command);
    if (row < 0) {
        return "";
    }
    return kCommands[row].name;
}

int sarnel_max_rate(const sarnel_card* card) {
    if (card == nullptr) {
        return 0;
    }
    // Relies on rs being set for a card that is not UDP, which sarnel_open_with sees to before it
    // opens the link.
    return card->link == SARNEL_LINK_UDP ? kUdpMaxRate : Rs485_Max_Rate(card->rs->baud);
}

int sarnel_uri_max_rate(const char* uri) {
    if (uri == nullptr) {
        return SARNEL_E_INVALID;
    }
    // For UDP the scheme settles the answer and the address is not parsed; RS-485 needs the parse
    // because its rate depends on the baud.
    if (Uri_Is(uri, kUdpScheme)) {
        return kUdpMaxRate;
    }
    std::string device;
    std::uint32_t baud = 0;
    if (!Uri_Is(uri, kRs485Scheme) ||
        Parse_Rs485(uri + std::strlen(kRs485Scheme), device, baud) != SARNEL_OK) {
        return SARNEL_E_INVALID;
    }
    return Rs485_Max_Rate(baud);
}

int sarnel_resolution_valid(int resolution) {
    switch (resolution) {
    case 50:
    case 20:
    case 10:
    case 5:
    case 1:
        return 1;
    default:
        return 0;
    }
}

// An invalid resolution gives 0.0, the same as a true zero position, so callers who must tell them
// apart check sarnel_resolution_valid first.
double sarnel_counts_to_mm(int32_t counts, int resolution) {
    if (sarnel_resolution_valid(resolution) == 0) {
        return 0.0;
    }
    // Multiplied in 64 bits, since a large count times 50 does not fit in 32. For example, 12345
    // counts at resolution 5 give 61725 / 10000 = 6.1725 mm.
    return static_cast<double>(static_cast<std::int64_t>(counts) * resolution) / 10000.0;
}

// The parsed values are thrown away; only the parser's result is passed on.
int sarnel_uri_check(const char* uri) {
    if (uri == nullptr) {
        return SARNEL_E_INVALID;
    }
    if (Uri_Is(uri, kUdpScheme)) {
        sockaddr_in peer{};
        return Parse_Udp(uri + std::strlen(kUdpScheme), peer);
    }
    std::string device;
    std::uint32_t baud = 0;
    return Uri_Is(uri, kRs485Scheme) ? Parse_Rs485(uri + std::strlen(kRs485Scheme), device, baud)
                                     : SARNEL_E_INVALID;
}

// Looks at the scheme only, so a link here does not mean that the rest of the uri is valid.
int sarnel_uri_link(const char* uri) {
    if (uri == nullptr) {
        return 0;
    }
    if (Uri_Is(uri, kUdpScheme)) {
        return SARNEL_LINK_UDP;
    }
    return Uri_Is(uri, kRs485Scheme) ? SARNEL_LINK_RS485 : 0;
}

int sarnel_uri_peer(const char* uri, uint8_t address[4], uint16_t* port) {
    sockaddr_in peer{};
    // The null tests must come first, as the later ones read the uri. The outputs are written only
    // after the parse succeeds.
    if (uri == nullptr || address == nullptr || port == nullptr || !Uri_Is(uri, kUdpScheme) ||
        Parse_Udp(uri + std::strlen(kUdpScheme), peer) != SARNEL_OK) {
        return SARNEL_E_INVALID;
    }
    std::memcpy(address, &peer.sin_addr.s_addr, 4);
    *port = ntohs(peer.sin_port);
    return SARNEL_OK;
}

int sarnel_uri_device(const char* uri, char* device, size_t size, uint32_t* baud) {
    std::string path;
    std::uint32_t rate = 0;
    // The size must cover the terminator: "/dev/ttyUSB0" has 12 characters and needs 13 bytes.
    // With a null device the size is ignored, so a caller can ask for the baud alone.
    if (uri == nullptr || !Uri_Is(uri, kRs485Scheme) ||
        Parse_Rs485(uri + std::strlen(kRs485Scheme), path, rate) != SARNEL_OK ||
        (device != nullptr && path.size() + 1 > size)) {
        return SARNEL_E_INVALID;
    }
    if (device != nullptr) {
        std::memcpy(device, path.c_str(), path.size() + 1);
    }
    if (baud != nullptr) {
        *baud = rate;
    }
    return SARNEL_OK;
}

} // extern "C"
