// The card behind the bridge, over either link of sarnel.h; one mutex serialises every library call.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "command.h"
#include "payloads.h"

namespace sarnel_mqtt {

// One poll's readings. The counts decide whether the card answered; a further read that fails
// leaves its field empty for this poll.
struct Reading {
    double t = 0; // Unix seconds when the counts arrived
    Counts counts{};
    std::optional<std::uint32_t> status;
    std::optional<std::uint16_t> inputs;
    std::optional<std::uint8_t> outputs;
};

struct Firmware {
    unsigned arm = 0;
    unsigned fpga = 0;
};

class Card {
public:
    virtual ~Card() = default;

    // Before the threads start: opens what must be there from the start (the serial port); false
    // with a reason when it cannot be opened.
    bool open(std::string& error);
    // Greets the card, opening its link again first when it had stopped answering; true when the
    // card answered.
    bool connect();
    bool poll(Reading& reading);
    // The latched counts and the three further values; true when read.
    bool read_latch(Counts& counts, Counts& extra);
    bool reset_latch();
    std::optional<Firmware> firmware(); // empty when unread or when the link has no such request
    // Runs a checked command; empty on success, else why the card did not take it.
    std::string run(const Command& command);
    void close();

    virtual const char* link_name() const = 0;

protected:
    // Each is called with the mutex held.
    virtual bool do_open(std::string& error) = 0;
    virtual bool do_connect() = 0;
    virtual bool do_poll(Reading& reading) = 0;
    virtual bool do_read_latch(Counts& counts, Counts& extra) = 0;
    virtual bool do_reset_latch() = 0;
    virtual std::optional<Firmware> do_firmware() = 0;
    virtual std::string do_run(const Command& command) = 0;
    virtual void do_close() = 0;

private:
    std::mutex mutex_;
};

std::unique_ptr<Card> make_udp_card(const std::string& address);
std::unique_ptr<Card> make_rs485_card(const std::string& device, std::uint32_t baud);

} // namespace sarnel_mqtt
