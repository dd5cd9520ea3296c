// RS485 request handling without the line: decoding, command dispatch, refusals and faults.
#include "rs485_responder.h"

#include <algorithm>

#include "rs485_commands.h"
#include "text.h"

namespace cardsim {

namespace {

constexpr std::uint8_t kOpening[] = {1, 2, 3, 4, 5, 6, 7, 8};

std::string hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += format(i ? " %02X" : "%02X", p[i]);
    }
    return s;
}

ReplyFrame reply(std::uint8_t code, const Payload& payload, Faults& faults, Log& log) {
    ReplyFrame f = make_reply(code, payload);
    if (faults.corrupt()) {
        f[14] ^= 0x5A;
        log.debug("rs485: reply 0x%02X sent with a wrong check byte (fault)", code);
    }
    return f;
}

std::optional<ReplyFrame> answer(const RequestFrame& frame, CardModel& card, Faults& faults, Log& log) {
    const Rs485Command* command = find_rs485_command(frame[1]);
    if (!command) {
        log.debug("rs485: unknown code 0x%02X, error notice", frame[1]);
        return reply(kErrorNotice, Payload{}, faults, log);
    }
    if (faults.drop()) {
        log.debug("rs485: 0x%02X %s dropped (fault)", command->code, command->name);
        return std::nullopt;
    }
    if (faults.notice()) {
        log.debug("rs485: 0x%02X %s answered with an error notice (fault)", command->code, command->name);
        return reply(kErrorNotice, Payload{}, faults, log);
    }
    if (command->refusable && faults.refuse()) {
        log.debug("rs485: 0x%02X %s refused (fault)", command->code, command->name);
        return reply(kRefusal, Payload{}, faults, log);
    }
    Rs485Exchange x;
    x.params = frame.data() + 2;
    const bool done = command->act(card, x, log);
    log.debug("rs485: 0x%02X %s%s%s%s", command->code, command->name, x.detail.empty() ? "" : ": ",
              x.detail.c_str(), done ? "" : " (refused)");
    return reply(done ? command->code : kRefusal, done ? x.payload : Payload{}, faults, log);
}

} // namespace

std::optional<ReplyFrame> respond_rs485(const StreamItem& item, CardModel& card, Faults& faults, Log& log) {
    switch (item.kind) {
    case StreamItem::Skipped:
        if (item.skip.size() == sizeof kOpening && std::equal(item.skip.begin(), item.skip.end(), kOpening)) {
            log.debug("rs485: opening sequence, ignored");
        } else {
            log.debug("rs485: %zu stray byte(s) skipped: %s", item.skip.size(),
                      hex(item.skip.data(), std::min<std::size_t>(item.skip.size(), 16)).c_str());
        }
        return std::nullopt;
    case StreamItem::BadCheck:
        log.debug("rs485: %s: wrong check byte, error notice", hex(item.frame.data(), kRequestSize).c_str());
        return reply(kErrorNotice, Payload{}, faults, log);
    case StreamItem::Frame:
        return answer(item.frame, card, faults, log);
    }
    return std::nullopt;
}

} // namespace cardsim
