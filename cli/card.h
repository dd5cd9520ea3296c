// The card over the chosen link: opening it, each command on either link, and what a failure means.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "link_choice.h"

namespace sarnel_cli {

enum class Outcome { kOk, kNotSent, kNoReply, kCheckError, kRefused };

// A usage error (nothing sent) when `command` has no counterpart over RS485.
void require_udp(const LinkChoice& link, const char* command);

class Card {
public:
    enum class Silence { kFails, kTolerated };
    // Opens the link. Over UDP the card must answer the init request unless silence is tolerated;
    // throws Failure when it does not or the serial device cannot be opened.
    explicit Card(const LinkChoice& link, Silence silence = Silence::kFails);
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    bool over_rs485() const { return link_.kind == LinkChoice::kRs485; }
    const std::string& where() const { return link_.where; }

    // Readings; outputs are written only on kOk.
    Outcome get_encoder(std::int32_t counts[3]);
    Outcome read_status(std::uint32_t& status);
    Outcome get_latch(std::int32_t values[6]); // X, Y, Z, then the three further values
    Outcome read_outputs(std::uint8_t& bits);
    Outcome read_inputs(std::uint16_t& bits);
    Outcome read_light(std::uint8_t levels[5]);
    Outcome firmware(std::uint8_t& arm, std::uint8_t& fpga); // UDP only

    // Commands. Axis 3 means all three where the card has that (UDP only).
    Outcome preset(int axis, std::int32_t count);
    Outcome reset_latch();
    Outcome search(int axis);
    Outcome cancel(int axis); // UDP only
    Outcome write_output(int output, bool on);
    Outcome write_outputs(std::uint8_t bits);
    Outcome set_light(const std::uint8_t levels[5]);
    Outcome set_led(int mode);
    Outcome set_probe_logic(int logic);
    Outcome set_ez_logic(int axis, int logic); // UDP only
    Outcome set_debounce(int milliseconds);
    Outcome set_trigger_mode(int mode);
    Outcome change_ip(const std::array<std::uint8_t, 4>& ip, const std::array<std::uint8_t, 4>& mask,
                      const std::array<std::uint8_t, 4>& gateway); // UDP only
    Outcome reset_card();                                          // UDP only

    // A serial port that failed (a USB adapter pulled) is opened again; true when it is open.
    bool reopen();

    // Throws the Failure for a failed outcome of `what` (e.g. "preset"); does nothing on kOk.
    void check(Outcome outcome, const char* what) const;
    // One line on a failed outcome, e.g. "no reply from 127.0.0.5 (50 ms)".
    std::string describe(Outcome outcome, const char* what) const;

private:
    Outcome reply(int result) const; // a request-reply result of either family
    Outcome sent(int result) const;  // a send-only Net_ result, or an RS485 result

    LinkChoice link_;
};

} // namespace sarnel_cli
