// Each card command over UDP (Net_) or RS485 (RS485_), and the meaning of their results.
#include "card.h"

#include "failure.h"
#include "sarnel.h"
#include "serial_diagnosis.h"

namespace sarnel_cli {

namespace {

// Picks the RS485_ or Net_ function for the chosen link and turns its int result into an Outcome,
// so that callers need not know which family ran. Results pass through reply() where the UDP call
// waits for an answer and through sent() where it only sends. check() then turns a failed Outcome
// into a thrown Failure carrying the text of describe(). The library calls take no handle, so the
// object keeps just the link choice, which also decides how the destructor closes.
constexpr int kDataBits = 8;
constexpr int kOneStopBit = 0;

// Narrows without a range check, so the caller must pass an axis that fits.
std::int8_t axis8(int axis) {
    return static_cast<std::int8_t>(axis);
}
// Keeps the low eight bits: 256 would become 0, so ranges must be checked before.
std::uint8_t byte(int value) {
    return static_cast<std::uint8_t>(value);
}

} // namespace

// Takes the link choice and not a Card, so it can run before anything is opened. The methods that
// call Net_ on either link depend on it.
void require_udp(const LinkChoice& link, const char* command) {
    if (link.kind == LinkChoice::kRs485)
        throw UsageError(std::string(command) + " is not available over RS485");
}

Card::Card(const LinkChoice& link, Silence silence) : link_(link) {
    if (over_rs485()) {
        if (RS485_ComOpen(link_.where.c_str(), link_.baud, kDataBits, kOneStopBit) != 1)
            throw Failure(kExitFailed,
                          "cannot open " + link_.where + ": " + serial_open_problem(link_.where));
        return;
    }
    // With kTolerated a failed init is passed over and the Card is still built, so later calls may
    // each report their own failure.
    if (Net_Init(link_.where.c_str()) != 1 && silence == Silence::kFails) {
        // A constructor that throws gets no destructor call, so the link has to be closed here.
        Net_Close();
        throw Failure(kExitFailed, describe(Outcome::kNoReply, "init"));
    }
}

Card::~Card() {
    if (over_rs485())
        RS485_ComClose();
    else
        Net_Close();
}

bool Card::reopen() {
    // UDP has no device to open again, so this reports true without having tested the card.
    if (!over_rs485())
        return true;
    return RS485_ComOpen(link_.where.c_str(), link_.baud, kDataBits, kOneStopBit) == 1;
}

// The two families number their results differently: for Net_ 1 is success and all else counts as
// silence, while RS485_ results are told apart by code.
Outcome Card::reply(int result) const {
    if (!over_rs485())
        return result == 1 ? Outcome::kOk : Outcome::kNoReply;
    switch (result) {
    case SARNEL_RS485_OK:
        return Outcome::kOk;
    case SARNEL_RS485_NO_REPLY:
        return Outcome::kNoReply;
    case SARNEL_RS485_CHECK_ERROR:
        return Outcome::kCheckError;
    case SARNEL_RS485_REFUSED:
        return Outcome::kRefused;
    // Any code not listed above counts as a request that never went out.
    default:
        return Outcome::kNotSent;
    }
}

// Over UDP, kOk says only that the request was sent, not that the card received it or acted on it.
// Over RS485 the result has the same codes as a reading, hence the call to reply().
Outcome Card::sent(int result) const {
    if (!over_rs485())
        return result == 1 ? Outcome::kOk : Outcome::kNotSent;
    return reply(result);
}

Outcome Card::get_encoder(std::int32_t counts[3]) {
    return reply(over_rs485() ? RS485_Get_Encoder(counts) : Net_Get_Encoder(counts));
}

Outcome Card::read_status(std::uint32_t& status) {
    return reply(over_rs485() ? RS485_Read_Latch_Status(&status) : Net_Read_Latch_Status(&status));
}

Outcome Card::get_latch(std::int32_t values[6]) {
    if (!over_rs485())
        return reply(Net_Get_Latch_Value(values));
    // RS485 needs two requests for what UDP fetches in one. Both go into local arrays, so values
    // stays untouched when the second fails after the first succeeded. With latched 10, 20, 30 and
    // extra 40, 50, 60, values ends as 10 to 60 in that order.
    std::int32_t latched[3];
    std::int32_t extra[3];
    Outcome o = reply(RS485_Get_Latch_Value(latched));
    if (o == Outcome::kOk)
        o = reply(RS485_Get_Latch_Value_Ext(extra));
    if (o == Outcome::kOk) {
        for (int i = 0; i < 3; ++i) {
            values[i] = latched[i];
            values[3 + i] = extra[i];
        }
    }
    return o;
}

Outcome Card::read_outputs(std::uint8_t& bits) {
    return reply(over_rs485() ? RS485_Read_OutPort(&bits) : Net_Read_OutPort(&bits));
}

Outcome Card::read_inputs(std::uint16_t& bits) {
    return reply(over_rs485() ? RS485_Read_InPort(&bits) : Net_Read_InPort(&bits));
}

Outcome Card::read_light(std::uint8_t levels[5]) {
    return reply(over_rs485() ? RS485_Read_Light(levels) : Net_Read_Light(levels));
}

// Calls Net_ whatever the link is, so RS485 must be ruled out beforehand with require_udp().
Outcome Card::firmware(std::uint8_t& arm, std::uint8_t& fpga) {
    return reply(Net_Firmware_Ver(&arm, &fpga));
}

Outcome Card::preset(int axis, std::int32_t count) {
    return sent(over_rs485() ? RS485_Set_Encoder(axis, count) : Net_Set_Encoder(axis8(axis), count));
}

Outcome Card::reset_latch() {
    return sent(over_rs485() ? RS485_Reset_Latch_Flag() : Net_Reset_Latch_Flag());
}

Outcome Card::search(int axis) {
    // RS485 gets the axis as it is; 3 stands for all axes only in the UDP branch below.
    if (over_rs485())
        return sent(RS485_Search_Axis_Ref(axis));
    return sent(axis == 3 ? Net_Search_All_Ref() : Net_Search_Axis_Ref(axis8(axis)));
}

Outcome Card::cancel(int axis) {
    return sent(axis == 3 ? Net_Cancel_All_Ref() : Net_Cancel_Axis_Ref(axis8(axis)));
}

Outcome Card::write_output(int output, bool on) {
    return sent(over_rs485() ? RS485_Write_OutBit(output, on ? 1 : 0)
                             : Net_Write_OutBit(byte(output), on ? 1 : 0));
}

Outcome Card::write_outputs(std::uint8_t bits) {
    return sent(over_rs485() ? RS485_Write_OutPort(bits) : Net_Write_OutPort(bits));
}

Outcome Card::set_light(const std::uint8_t levels[5]) {
    return sent(over_rs485() ? RS485_Set_Light(levels) : Net_Set_Light(levels));
}

Outcome Card::set_led(int mode) {
    return sent(over_rs485() ? RS485_Set_Led(mode) : Net_Set_Led(byte(mode)));
}

Outcome Card::set_probe_logic(int logic) {
    return sent(over_rs485() ? RS485_Set_Triger_Logic(logic) : Net_Set_Triger_Logic(byte(logic)));
}

Outcome Card::set_ez_logic(int axis, int logic) {
    return sent(Net_Set_EZ_Logic(axis8(axis), byte(logic)));
}

Outcome Card::set_debounce(int milliseconds) {
    // Only the UDP call narrows to 16 bits: 40000 would turn into -25536, so the caller must stay
    // within 32767.
    return sent(over_rs485() ? RS485_Set_Triger_Time(milliseconds)
                             : Net_Set_Triger_Time(static_cast<std::int16_t>(milliseconds)));
}

Outcome Card::set_trigger_mode(int mode) {
    return sent(over_rs485() ? RS485_Set_Triger_Mode(mode) : Net_Set_Triger_Mode(byte(mode)));
}

Outcome Card::change_ip(const std::array<std::uint8_t, 4>& ip, const std::array<std::uint8_t, 4>& mask,
                        const std::array<std::uint8_t, 4>& gateway) {
    return sent(Net_Change_IP(ip.data(), mask.data(), gateway.data()));
}

Outcome Card::reset_card() {
    return sent(Net_ResetCard());
}

// `what` appears only in the texts for a bad reply and a refusal; the others name the link
// instead.
std::string Card::describe(Outcome outcome, const char* what) const {
    switch (outcome) {
    case Outcome::kOk:
        return "";
    case Outcome::kNotSent:
        return over_rs485() ? "cannot write to " + link_.where : "cannot send to " + link_.where;
    case Outcome::kNoReply:
        // The times are fixed text for each link kind, not measured.
        return "no reply from " + link_.where + (over_rs485() ? " (105 ms)" : " (50 ms)");
    case Outcome::kCheckError:
        return "bad reply from " + link_.where + " to the " + what + " (check error or error notice)";
    case Outcome::kRefused:
        return "the card refused the " + std::string(what);
    }
    return "";
}

void Card::check(Outcome outcome, const char* what) const {
    switch (outcome) {
    case Outcome::kOk:
        return;
    case Outcome::kCheckError:
        throw Failure(kExitCheckError, describe(outcome, what));
    case Outcome::kRefused:
        throw Failure(kExitRefused, describe(outcome, what));
    // kNotSent and kNoReply share one exit code, so only the message tells them apart.
    default:
        throw Failure(kExitFailed, describe(outcome, what));
    }
}

} // namespace sarnel_cli
