// Answers one Modbus request from the poll cache, or turns a write into a job for the card.
#pragma once

#include <array>
#include <cstdint>

#include <modbus.h>

#include "card_shared.h"
#include "register_map.h"
#include "write_job.h"

namespace sarnel_modbus {

// The cards by unit id; null for a unit that is not served.
using CardTable = std::array<CardShared*, 256>;

enum class Handled {
    kAnswered, // the answer went out
    kDeferred, // `job` holds a write for the card: submit it, then finish() answers
    kIgnored,  // nothing to answer (a function code of an exception answer)
    kSendFailed
};

class RequestHandler {
public:
    RequestHandler(const CardTable& cards, bool allow_writes, WordOrder order);
    ~RequestHandler();
    RequestHandler(const RequestHandler&) = delete;
    RequestHandler& operator=(const RequestHandler&) = delete;

    bool ready() const { return ctx_ != nullptr && mapping_ != nullptr; }

    // `frame` is one whole request as frame_length() found it; answers go to socket `fd`.
    Handled handle(int fd, const std::uint8_t* frame, int length, WriteJob& job);
    // Answers the write of a job the card carried out; false when the answer could not be sent.
    bool finish(int fd, const WriteJob& job);

private:
    Handled answer_read(int fd, const std::uint8_t* frame, int length, const CardView& card);
    Handled decode_write(const std::uint8_t* frame, int length, const CardView& card, WriteJob& job);
    Handled exception(int fd, const std::uint8_t* frame, int code);
    Handled reply(int fd, const std::uint8_t* frame, int length);

    const CardTable& cards_;
    const bool allow_writes_;
    const WordOrder order_;
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* mapping_ = nullptr;
    std::int32_t presets_[256][3] = {}; // the presets last written, as holding registers show them
    int pending_exception_ = 0;
};

} // namespace sarnel_modbus
