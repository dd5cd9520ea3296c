// RS485 request handling without the line: decoding, command dispatch, refusals and faults.
#include "rs485_responder.h"

#include <algorithm>

#include "rs485_commands.h"
#include "text.h"

namespace cardsim {

namespace {

// None of these is the head byte, so the stream hands them over as skipped bytes. The match
// affects the log text alone, and needs all eight in a single item.
constexpr std::uint8_t kOpening[] = {1, 2, 3, 4, 5, 6, 7, 8};

std::string Hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += Format(i ? " %02X" : "%02X", p[i]);
    }
    return s;
}

ReplyFrame Reply(std::uint8_t code, const Payload& payload, Faults& faults, Log& log) {
    ReplyFrame f = Make_Reply(code, payload);
    if (faults.Corrupt()) {
        // XOR with a nonzero value changes the byte whatever it was, so the check is sure to be
        // wrong: 0xA1 becomes 0xFB. Notices and refusals are built here too and can be hit as
        // well.
        f[14] ^= 0x5A;
        log.Debug("rs485: reply 0x%02X sent with a wrong check byte (fault)", code);
    }
    return f;
}

// An unknown code is answered before the drop, notice and refusal faults are asked. Those three
// return before the handler runs, so the card keeps its state, and the first that strikes decides
// the outcome.
std::optional<ReplyFrame> Answer(const RequestFrame& frame, CardModel& card, Faults& faults, Log& log) {
    const Rs485Command* command = Find_Rs485_Command(frame[1]);
    if (!command) {
        log.Debug("rs485: unknown code 0x%02X, error notice", frame[1]);
        return Reply(kErrorNotice, Payload{}, faults, log);
    }
    if (faults.Drop()) {
        log.Debug("rs485: 0x%02X %s dropped (fault)", command->code, command->name);
        return std::nullopt;
    }
    if (faults.Notice()) {
        log.Debug("rs485: 0x%02X %s answered with an error notice (fault)", command->code, command->name);
        return Reply(kErrorNotice, Payload{}, faults, log);
    }
    if (command->refusable && faults.Refuse()) {
        log.Debug("rs485: 0x%02X %s refused (fault)", command->code, command->name);
        return Reply(kRefusal, Payload{}, faults, log);
    }
    Rs485Exchange x;
    // Points into the frame, past head and code, so the exchange must not outlive the frame.
    x.params = frame.data() + 2;
    const bool done = command->act(card, x, log);
    log.Debug("rs485: 0x%02X %s%s%s%s", command->code, command->name, x.detail.empty() ? "" : ": ",
              x.detail.c_str(), done ? "" : " (refused)");
    // A refusal sends a fresh zero payload, so nothing the handler wrote before failing goes out.
    return Reply(done ? command->code : kRefusal, done ? x.payload : Payload{}, faults, log);
}

} // namespace

std::optional<ReplyFrame> Respond_Rs485(const StreamItem& item, CardModel& card, Faults& faults, Log& log) {
    switch (item.kind) {
    case StreamItem::kSkipped:
        if (item.skip.size() == sizeof kOpening && std::equal(item.skip.begin(), item.skip.end(), kOpening)) {
            log.Debug("rs485: opening sequence, ignored");
        } else {
            // One item can hold up to 4096 bytes, so the dump stops at 16 while the count gives
            // the full number.
            log.Debug("rs485: %zu stray byte(s) skipped: %s", item.skip.size(),
                      Hex(item.skip.data(), std::min<std::size_t>(item.skip.size(), 16)).c_str());
        }
        return std::nullopt;
    case StreamItem::kBadCheck:
        log.Debug("rs485: %s: wrong check byte, error notice", Hex(item.frame.data(), kRequestSize).c_str());
        // The code byte may be damaged, so no command is looked up and the card is not touched.
        return Reply(kErrorNotice, Payload{}, faults, log);
    case StreamItem::kFrame:
        return Answer(item.frame, card, faults, log);
    }
    // Reached only if kind holds none of the three values.
    return std::nullopt;
}

} // namespace cardsim
